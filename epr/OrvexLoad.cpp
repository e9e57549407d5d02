// The record loader of the data module: identifies the patient in the EPR's
// database and turns the rows of the template queries (or Infodoc's own
// files) into entries of the patient's record.
//
// Columns are counted from 1 in the comments, as the templates' column
// conventions count them; the data sets count from 0.
#include <cmath>
#include <stdexcept>

#include "epr/ClassInfodocJournal.h"
#include "epr/ClassInfodocParser.h"
#include "epr/ClassInfodocPersonalia.h"
#include "epr/OrvexDM.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqTranslate.h"
#include "general/HqUtils.h"
#include "platform/TextEncoding.h"
#include "vmr/HqPatient.h"
#include "vmr/HqRegEx.h"
#include "vmr/HqVMR.h"

namespace orvex {

// ---- shared readers ----------------------------------------------------------------

TVarSet DefaultLabInterest() {
  // The default set of lab variable ids of interest, built from four ranges and seven single ids.
  TVarSet s = TVarSet::Range(3, 6) + TVarSet::Range(8, 16) + TVarSet::Range(34, 49) + TVarSet::Range(137, 140);
  for (int id : {18, 20, 51, 52, 143, 144, 156}) s.Include(id);
  return s;
}

// Only the first character decides. Empty text, "0" and any unlisted first character give 0; "1",
// "M" or "m" give 1; "2", "F", "K", "f" or "k" give 2.
std::uint8_t SexCodeOf(std::string_view text) {
  if (text.empty() || text == "0") return 0;
  switch (text.front()) {
    case '1':
    case 'M':
    case 'm': return 1;
    case '2':
    case 'F':
    case 'K':
    case 'f':
    case 'k': return 2;
    default: return 0;
  }
}

// Gives 0 for anything but six digits after trimming, and for an impossible month or day.
TDateTime YYMMDDToDate(std::string_view text) {
  const std::string t = Trim(text);
  if (t.size() != 6) return 0;
  for (char c : t)
    if (c < '0' || c > '9') return 0;
  const int yy = (t[0] - '0') * 10 + (t[1] - '0');
  const int mm = (t[2] - '0') * 10 + (t[3] - '0');
  const int dd = (t[4] - '0') * 10 + (t[5] - '0');
  TDateTime date;
  if (!TryEncodeDate(2000 + yy, mm, dd, date)) return 0;
  // The century is 2000 unless that date lies after now; for example, yy = 85 gives 2085 first,
  // which is ahead, so 1985 is used.
  if (date > Now() && !TryEncodeDate(1900 + yy, mm, dd, date)) return 0;
  return date;
}

// Takes a leading word of at most 10 characters made of digits and "-", "." or "/", with at least
// one digit.
bool CutLeadingDate(std::string& line, TDateTime& date) {
  std::size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  // A line that starts with a blank, or whose first word is longer than a date, keeps its text.
  if (end == 0 || end > 10) return false;
  std::string text = line.substr(0, end);
  bool digit = false;
  for (char& c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '-' || c == '.' || c == '/') {
      // Any of the three separators is turned into the locale's separator, so TryStrToDate parses
      // it the locale's way.
      c = FormatSettings().DateSeparator;
    } else {
      return false;
    }
  }
  TDateTime value;
  if (!digit || !TryStrToDate(text, value)) return false;
  date = value;
  // Removes the date together with the one blank after it; a line that is only a date becomes
  // empty.
  line.erase(0, end < line.size() ? end + 1 : end);
  return true;
}

// Pass n rewrites the first "JOURNAL\JOURNAL " table name as "JOURNAL\JOURNAL<n> ", so pass 3
// reads JOURNAL\JOURNAL3.
std::string JournalPassStatement(std::string_view sql, int pass) {
  static constexpr std::string_view kTable = "JOURNAL\\JOURNAL ";
  if (pass == 0) return std::string(sql);
  const std::size_t at = sql.find(kTable);
  // An empty result tells AddNoteBatch that no further pass can be built.
  if (at == std::string_view::npos) return {};
  std::string out(sql.substr(0, at));
  out += "JOURNAL\\JOURNAL" + std::to_string(pass) + " ";
  out += sql.substr(at + kTable.size());
  return out;
}

namespace {

constexpr std::string_view kPilcrow = "\xC2\xB6";  // "¶"
// Notes longer than this many UTF-8 characters are logged and skipped by HandleNewNote.
constexpr std::size_t kMaxNoteLength = 4096;

// Interest sets while a text cut out of a structured note is mined.
const TVarSet kInterestA = TVarSet::Range(8, 12) + TVarSet::Range(14, 16) + TVarSet::Range(131, 135) +
                           TVarSet::Range(137, 144) + TVarSet{156};
const TVarSet kInterestB{136, 139, 143, 144, 156};

// Puts the lab interest back when a loader ends, however it ends.
class TInterestKeeper {
 public:
  // Saves the classificator's interest at construction and writes it back in the destructor, even
  // when an exception unwinds the loader.
  TInterestKeeper() : saved_(LabClassificator().Interest()) {}
  ~TInterestKeeper() { LabClassificator().SetInterest(saved_); }
  TInterestKeeper(const TInterestKeeper&) = delete;
  TInterestKeeper& operator=(const TInterestKeeper&) = delete;

 private:
  TVarSet saved_;
};

// Closes a data set when a loader leaves, so the next statement finds its query free.
class TDatasetCloser {
 public:
  // A null data set is accepted and ignored, so callers can guard any result of DatasetBy*.
  explicit TDatasetCloser(TDataset* ds) : ds_(ds) {}
  ~TDatasetCloser() {
    if (ds_) ds_->Close();
  }
  TDatasetCloser(const TDatasetCloser&) = delete;
  TDatasetCloser& operator=(const TDatasetCloser&) = delete;

 private:
  TDataset* ds_;
};

// Turns the 1-based column numbers used in this file into the data set's 0-based index.
std::string Col(const TDataset& row, int column) { return row.AsString(column - 1); }
std::string TrimCol(const TDataset& row, int column) { return Trim(row.AsString(column - 1)); }

bool IsIntegerType(TFieldType type) { return type == TFieldType::ftInteger || type == TFieldType::ftLargeint; }

// A whole number of the column, -1 when it holds none.
int IntegerOrMinusOne(const TDataset& row, int column) {
  // Null gives -1. A float counts only when it is whole and below 1e9 in size, so 72.0 gives 72
  // and 72.5 gives -1. A text must parse as an integer after trimming.
  const int index = column - 1;
  if (row.IsNull(index)) return -1;
  const TVariant v = row.Value(index);
  switch (v.Kind()) {
    case TVariant::TKind::Integer: return static_cast<int>(v.AsInteger());
    case TVariant::TKind::Float: {
      const double d = v.AsFloat();
      return d == std::floor(d) && std::fabs(d) < 1e9 ? static_cast<int>(d) : -1;
    }
    case TVariant::TKind::Text: {
      int value;
      return TryStrToInt(Trim(v.AsText()), value) ? value : -1;
    }
    default: return -1;
  }
}

// Gives part's share of the total with one decimal: 1 skipped against 3 added gives "25.0". A
// total of 0 gives "0.0".
std::string PercentText(int part, int other) {
  const int all = part + other;
  return Format("%.1f", {all > 0 ? part * 100.0 / all : 0.0});
}

}  // namespace

// ---- the current patient ------------------------------------------------------------

void TdmOrvex::HandleSender(TPatient& patient) {
  // Every loader calls this first. The PERSONIDS macro set here is what the templates and
  // AddSemistructured use to limit rows to this patient.
  CurrentPatient = &patient;
  MacroSet("PERSONIDS", patient.ID());
}

bool TdmOrvex::SelectPatient(std::string_view key) {
  // Records the key in SeenKeys. Success depends only on whether a current patient is set, not on
  // the key.
  SeenKeys.Add(std::string(key));
  return CurrentPatient != nullptr;
}

// Dates of a row: a day number in an integer column, else a date-time; a text
// that reads as no date is taken as a day number.
TDateTime TdmOrvex::RowDate(const TDataset& row, int index) const {
  // A null date is 0, the day number origin, which is older than any now.
  if (row.IsNull(index)) return 0;
  const TFieldType type = row.DataType(index);
  // An integer column is taken as a day number.
  if (IsIntegerType(type)) return static_cast<TDateTime>(row.AsInteger(index));
  if (type == TFieldType::ftString || type == TFieldType::ftBlob) {
    const TVariant v = row.Value(index);
    try {
      return v.AsDate();
    } catch (const EConvertError&) {
      // A text or blob that does not convert as a date is read as a number instead, so "45000"
      // becomes day 45000.
      return v.AsFloat();
    }
  }
  return row.AsDateTime(index);
}

// Columns 1 to 7 hold, in order, the key, birth date, person number, sex, name or first name, last
// name, and doctor; the EPR decides how some of them are read.
TPatInfo TdmOrvex::RowToPatInfo(const TDataset& row) {
  const EPRId epr = EPR();
  TPatInfo info;
  info.ID = Col(row, 1);
  if (epr == eprGanglion) {
    // The key is the CPR number DDMMYY-NNNN; its 11th character tells the sex.
    info.DOB = LaxStrToDate(info.ID.substr(0, 6));
    info.Sex = 0;
    // The 11th character is the last digit of the number: odd gives 1 and even gives 2. Any other
    // length leaves the sex at 0.
    if (info.ID.size() == 11 && info.ID[10] >= '0' && info.ID[10] <= '9')
      info.Sex = (info.ID[10] - '0') % 2 == 1 ? 1 : 2;
  } else if (epr == eprProfdocJ3 || epr == eprIMxLege) {
    std::string text = TrimCol(row, 2);
    // A number column loses the leading zero of years 2000-2009.
    const TFieldType type = row.DataType(1);
    // A birth date column read as a number such as 50101 is padded back to six digits, giving
    // "050101", before YYMMDDToDate.
    if ((IsIntegerType(type) || type == TFieldType::ftFloat) && !text.empty() && text.size() < 6 &&
        text.find_first_not_of("0123456789") == std::string::npos)
      text.insert(0, 6 - text.size(), '0');
    info.DOB = YYMMDDToDate(text);
    info.Sex = SexCodeOf(TrimCol(row, 4));
  } else {
    info.DOB = row.IsNull(1) ? 0 : row.AsDateTime(1);
    info.Sex = SexCodeOf(TrimCol(row, 4));
  }
  info.PersonNumber = Col(row, 3);
  info.Doctor = TrimCol(row, 7);
  // Columns 5 and 6 are first and last name, unless the EPR is one of these three or column 5 is
  // null; then column 5 holds the full name.
  if (epr != eprProfdocJ3 && epr != eprIMxLege && epr != eprCross && !row.IsNull(5)) {
    info.FirstName = TrimCol(row, 5);
    info.LastName = TrimCol(row, 6);
    info.FullName = info.LastName + ", " + info.FirstName;
  } else {
    info.FullName = TrimCol(row, 5);
    std::vector<std::string> words;
    for (std::string& w : SplitString(info.FullName, ' '))
      if (!w.empty()) words.push_back(std::move(w));
    if (!words.empty()) {
      // Full name "A B C" gives last name "C" and first name "A B" for ProfdocJ3. For other EPRs
      // it gives last name "A" and first name "B C".
      const bool lastIsFamily = epr == eprProfdocJ3;
      info.LastName = lastIsFamily ? words.back() : words.front();
      if (lastIsFamily)
        words.pop_back();
      else
        words.erase(words.begin());
      for (const std::string& w : words) info.FirstName += (info.FirstName.empty() ? "" : " ") + w;
    }
    LogObject().AddFmt("First=\"%s\", Last=\"%s\"", {info.FirstName, info.LastName}, 1);
  }
  // ProfdocJ3's doctor column holds a key, which is replaced by its value in UserFastToSign.
  if (epr == eprProfdocJ3) info.Doctor = UserFastToSign.Values(info.Doctor);
  return info;
}

void TdmOrvex::PatInfoToPatient(const TPatInfo& info) {
  if (!CurrentPatient) return;
  TPatient& p = *CurrentPatient;
  p.SetID(info.ID);
  p.SetFullName(info.FullName);
  p.SetDOB(info.DOB);
  p.SetDoctor(info.Doctor);
  p.SetGenderId(info.Sex);
  p.NationalId.clear();
  // The national id is rebuilt only for ProfdocJ3, as yymmdd of the birth date plus "-" and the
  // person number when there is one; for other EPRs it stays empty.
  if (EPR() == eprProfdocJ3) {
    p.NationalId = FormatDateTime("yymmdd", info.DOB);
    if (!info.PersonNumber.empty()) p.NationalId += "-" + info.PersonNumber;
  }
}

// ---- identification -------------------------------------------------------------------

int TdmOrvex::AddIdentifications(TPatient& patient) {
  HandleSender(patient);
  // Infodoc 3 identifies through its own files with the register flag only; other connections run
  // the patient query.
  if (ConnectionType() == ctInfodoc3) return InfodocBuild(patient, bfRegister);
  return AddIdBatch(patient);
}

void TdmOrvex::ParsePersonNumber(std::string_view text) {
  LogObject().AddFmt("TdmOrvex.ParsePersonNumber:%s", {text}, 1);
  // Expects YYYYMMDD-NNNN, which the caller checks with IsDatedPersonNumber. The birth date comes
  // from the first 8 digits.
  const std::string key(text);
  const std::size_t dash = key.find('-');
  // Characters 2 to 12 give the key without its century, "YYMMDD-NNNN".
  Params[psNationalId] = TVariant(key.substr(2, 11));
  Params[psPersonNumber] = TVariant(dash == std::string::npos ? std::string() : key.substr(dash + 1));
  const TDateTime dob = EncodeDate(StrToInt(key.substr(0, 4)), StrToInt(key.substr(4, 2)), StrToInt(key.substr(6, 2)));
  Params[psDOB] = TVariant::FromDate(dob);
  // The birth date macro follows, or a search by it would use the previous patient's.
  MacroSet("DOBSWE", FormatDateTime("yymmdd", dob));
}

namespace {
// YYYYMMDD-NNNN: a Swedish-style key that names a person by birth date and number.
bool IsDatedPersonNumber(std::string_view key) {
  // At least 10 characters, a "-" at index 8, and digits at every other position.
  if (key.size() < 10 || key[8] != '-') return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (i != 8 && (key[i] < '0' || key[i] > '9')) return false;
  return true;
}
}  // namespace

// Times the open and the walk as two statistic phases, and records the row count that `walk`
// returns. Gives false when no data set could be opened.
bool TdmOrvex::WalkRows(TQueryInstance instance, long double start,
                        const std::function<std::int64_t(TDataset&)>& walk) {
  TDataset* ds = DatasetByType(instance);
  CountStatistics(instance, 0, 0, start);
  if (!ds) return false;
  // The data set is closed even when `walk` throws; the exception then passes on to the caller.
  TDatasetCloser closer(ds);
  const long double walkStart = HighResMilliseconds();
  CountStatistics(instance, 1, walk(*ds), walkStart);
  return true;
}

int TdmOrvex::AddIdBatch(TPatient& patient) {
  try {
    // The rows go to this patient, whoever was current before.
    HandleSender(patient);
    const std::string key = patient.ID();
    TQueryInstance instance = TQueryInstance::PatById;
    // "*" selects every patient. A dated person number uses the person-number query only when the
    // template defines one; any other key runs the search by ID.
    if (key == "*") {
      instance = TQueryInstance::PatAll;
    } else if (IsDatedPersonNumber(key) && Sql &&
               Sql->Filters[static_cast<std::size_t>(TQueryInstance::PatByPatNum)] != kNotUsed) {
      // Other keys that hold a "-" (CPR numbers) are searched for as they
      // are; so is this one where the EPR has no search by person number,
      // whose statement would list every patient.
      ParsePersonNumber(key);
      instance = TQueryInstance::PatByPatNum;
    }
    int processed = 0;
    WalkRows(instance, HighResMilliseconds(),
             [&](TDataset& rows) { return processed = ProcessPersonDatasetRows(rows); });
    return processed;
  } catch (const std::exception& e) {
    LogObject().AddFmt("TdmOrvex.AddIdBatch: %s ^r", {e.what()}, 1);
    return 0;
  }
}

// Every row is written into the one current patient, so with several rows the last one's data
// remains.
int TdmOrvex::ProcessPersonDatasetRows(TDataset& rows) {
  int processed = 0;
  for (; !rows.Eof(); rows.Next()) {
    const TPatInfo info = RowToPatInfo(rows);
    if (SelectPatient(info.ID)) {
      PatInfoToPatient(info);
      ++processed;
    } else {
      LogObject().AddFmt("TdmOrvex.ProcessPersonDatasetPreparePatient failed %s ^r", {info.ID}, 1);
    }
  }
  LogObject().AddFmt("TdmOrvex.ProcessPersonDatasetRows processed = %d ^g", {processed}, 1);
  return processed;
}

int TdmOrvex::BuildByPatInfo(const TPatInfo& info, TPatient& patient, int flags) {
  HandleSender(patient);
  if (ConnectionType() == ctInfodoc3) {
    const int found = InfodocSearch(info, patient);
    return found == 1 ? Build(patient, flags) : found;
  }
  if (!Sql) throw EDatabaseError("TdmOrvex.BuildByPatInfo: No query templates before Connect");
  const long double start = HighResMilliseconds();
  ParamSet(psDOB, TVariant::FromDate(info.DOB));
  ParamSet(psPersonNumber, TVariant(info.PersonNumber));
  // Sets both parameters before choosing the query, so either query finds its values.
  TQueryInstance instance = info.PersonNumber.empty() ? TQueryInstance::PatByDOB : TQueryInstance::PatByPatNum;
  // Templates without a person-number search would list every patient:
  // search by birth date and compare the numbers here.
  const bool numberHere = instance == TQueryInstance::PatByPatNum &&
                          Sql->Filters[static_cast<std::size_t>(instance)] == kNotUsed;
  // The person number is then matched row by row below instead of in SQL.
  if (numberHere) instance = TQueryInstance::PatByDOB;
  LogObject().Add("TdmOrvex.Build: " + Sql->SQL(instance), 1);
  int count = 0;
  WalkRows(instance, start, [&](TDataset& rows) {
    const EPRId epr = EPR();
    for (; !rows.Eof(); rows.Next()) {
      const TPatInfo row = RowToPatInfo(rows);
      if (numberHere && Trim(row.PersonNumber) != Trim(info.PersonNumber)) continue;
      // The query asked for this birth date; another one means the query is wrong.
      if (epr != eprProfdocJ3 && std::floor(row.DOB) != std::floor(info.DOB))
        throw EDatabaseError(Format("TdmOrvex.BuildByPatInfo: Patient %s was born %s, not %s as searched",
                                    {row.ID, DateToStr(row.DOB), DateToStr(info.DOB)}));
      PatInfoToPatient(row);
      ++count;
    }
    return count;
  });
  LogObject().AddFmt("TdmOrvex.Build: n=%d (%s)", {count, ElapsedText(3, start)}, 1);
  // Builds only for a unique match. Otherwise it returns the count, 0 for none and more than 1
  // when ambiguous.
  return count == 1 ? Build(patient, flags) : count;
}

// ---- the build ------------------------------------------------------------------------

int TdmOrvex::Build(TPatient& patient, int flags) {
  ++BuildCount;
  const long double start = HighResMilliseconds();
  // Returns -1 for these keys, 1 after a full build and 0 when a step throws.
  if (patient.ID().empty() || patient.ID().front() == '#') return -1;  // "#..." is a cleared patient's placeholder
  // `step` is logged on failure to show which stage threw.
  int step = 0;
  try {
    step = 1;
    HandleSender(patient);
    const EPRId epr = EPR();
    if (epr == eprInfodoc) {
      const int result = InfodocBuild(patient, flags);
      LogObject().AddFmt("TdmOrvex.Build: completed in %s for ID=[%s] ^b", {ElapsedText(3, start), patient.ID()}, 1);
      return result;
    }
    if (flags & bfDiagnoses) {
      step = 4;
      AddDxBatch(patient, TQueryInstance::DxByPat);
      step = 5;
    }
    if (flags & bfPrescriptions) {
      step = 6;
      AddRxBatch(patient, TQueryInstance::RxByPat);
      AddRxBatch(patient, TQueryInstance::CurrMedByPat);
    }
    if (flags & bfLabs) {
      TLabClassificator& lc = LabClassificator();
      // Lab queries run only when some lab name in the map belongs to a variable of interest.
      if (!lc.MatchedNames(lc.Interest()).empty()) {
        // For WinMed, INR is read from its own table ahead of the three lab queries when INR or
        // the thrombotest is of interest.
        if (epr == eprWinMed && (lc.Interest().Contains(kVarThrombotest) || lc.Interest().Contains(kVarInr))) {
          step = 11;
          AddINR(patient);
        }
        step = 7;
        AddBatches(patient, TQueryInstance::LabByPat1);
        step = 8;
        AddBatches(patient, TQueryInstance::LabByPat2);
        step = 9;
        AddBatches(patient, TQueryInstance::LabByPat3);
      }
    }
    if (flags & bfVitals) {
      step = 10;
      AddVitalsBatch(patient);
    }
    if (flags & bfNotes) {
      step = 12;
      AddNoteBatch(patient, TQueryInstance::NoteByPat1);
      step = 13;
      AddNoteBatch(patient, TQueryInstance::NoteByPat2);
      step = 15;
      AddNoteBatch(patient, TQueryInstance::NoteSumByPat);
    }
    if (epr == eprPlenario) AddSemistructured(patient, flags, "");
    LogObject().AddFmt("TdmOrvex.Build: completed in %s for ID=[%s] ^b", {ElapsedText(3, start), patient.ID()}, 1);
    return 1;
  } catch (const std::exception& e) {
    LogObject().AddFmt("TdmOrvex.Build: Failed for %s at %d: %s ^r", {patient.FullName(), step, e.what()}, 1);
    LogObject().Add("TdmOrvex.Build: Last query: " + LastQuery, 1);
    return 0;
  }
}

int TdmOrvex::AddPrescriptions(TPatient& patient) {
  // Gives the number of new entries in the record, not the rows read.
  const int before = patient.VMR().Count();
  AddBatches(patient, TQueryInstance::RxByPat);
  AddBatches(patient, TQueryInstance::CurrMedByPat);
  return patient.VMR().Count() - before;
}

void TdmOrvex::AddBatches(TPatient& patient, TQueryInstance instance) {
  // Any failure is logged and swallowed, so one failing batch does not stop the caller's others.
  try {
    MacroSet("PERSONIDS", patient.ID());
    AddBatch(patient, instance);
  } catch (const std::exception& e) {
    LogObject().Add("TdmOrvex.AddBatches: " + std::string(e.what()) + " ^r", 1);
  }
}

void TdmOrvex::AddBatch(TPatient& patient, TQueryInstance instance) {
  const EPRId epr = EPR();
  // The query's data set type decides the loader. Types without a loader fall out of the switch
  // and throw.
  switch (TOrvexSQL::DatasetTypeOf(instance)) {
    case eqcPatient: AddIdBatch(patient); return;
    case eqcDx: AddDxBatch(patient, instance); return;
    case eqcRx:
      AddRxBatch(patient, instance);
      if (epr == eprPlenario && instance == TQueryInstance::RxByPat) AddSemistructured(patient, bfPrescriptions, "");
      return;
    case eqcCurrMedic: AddRxBatch(patient, instance); return;
    case eqcVitals: AddVitalsBatch(patient); return;
    case eqcLab1:
    case eqcLab2:
    case eqcLab3:
      // Plenario keeps its lab values in journal chapters, read once per build.
      if (epr == eprPlenario && TOrvexSQL::DatasetTypeOf(instance) == eqcLab1)
        AddSemistructured(patient, bfLabs, "");
      else
        AddLabBatch(patient, instance);
      return;
    case eqcNote1:
    case eqcNote2:
    case eqcNoteSum: AddNoteBatch(patient, instance); return;
    default: break;
  }
  throw EDatabaseError(Format("TdmOrvex.AddBatch: Not supported for %s", {QueryInstanceName(instance)}));
}

// ---- diagnoses and prescriptions --------------------------------------------------------

std::uint8_t TdmOrvex::DxSystemGuess(std::string_view text, TDateTime date) {
  const EPRId epr = EPR();
  // These three EPRs store ICD-10 only, and such calls are not counted.
  if (epr == eprCinSoft || epr == eprProfdocJ3 || epr == eprCross) return dsICD10;
  int n = -1;
  if (!TryStrToInt(Trim(text), n)) n = -1;
  std::uint8_t result = dsICPC;
  bool counted = true;
  switch (n) {
    case 0:
      if (epr == eprWinMed) {
        // WinMed leaves the system open: follow what the practice has coded most.
        result = DxSystemCount[dsICPC] >= DxSystemCount[dsICD10] ? dsICPC : dsICD10;
        counted = false;
        LogObject().AddFmt("TdmOrvex.DxSystemGuess %s=%d based on freq(%d,%d) %s {y}",
                           {text, static_cast<int>(result), DxSystemCount[dsICPC], DxSystemCount[dsICD10],
                            DateToStr(date)},
                           1);
      } else if (epr == eprSystemX) {
        result = dsICD10;
      }
      break;
    case 2:
      if (epr == eprPlenario) result = dsICD10;
      break;
    case 3:
      if (epr == eprWinMed) result = dsICD10;
      if (epr == eprProfdocVision) result = dsICD9;
      break;
    case 4:
      if (epr == eprProfdocVision) result = dsICD9;
      break;
    case 5:
      if (epr == eprProfdocVision) result = dsICD10;
      break;
    // Text that is not a number gives n = -1, which keeps ICPC and is counted.
    case 9: result = dsICD9; break;
    case 10:
    case 7110: result = dsICD10; break;
    default: break;
  }
  // Counts the chosen system for WinMed's later open-system guesses.
  if (counted) ++DxSystemCount[result];
  return result;
}

void TdmOrvex::HandleNewDx(std::string_view code, std::string_view text, int source, int system, TDateTime date) {
  if (!CurrentPatient) return;
  // The diagnosis text is stored trimmed and in upper case.
  CurrentPatient->VMR().AddDx(code, AnsiUpperCase(Trim(text)), static_cast<std::uint8_t>(source),
                              static_cast<std::uint8_t>(system), date);
}

TDrugEntry* TdmOrvex::HandleNewDrug(std::string_view atc, std::string_view name, int source, bool fixed,
                                    TDateTime stopDate, TDateTime startDate, std::string_view strength,
                                    TDateTime date) {
  if (!CurrentPatient) return nullptr;
  // Remembers the entry in LastDrug and hands it to the caller. With no current patient, it
  // returns null and leaves LastDrug as it was.
  LastDrug = CurrentPatient->VMR().AddDrug(AnsiUpperCase(Trim(atc)), AnsiUpperCase(Trim(name)),
                                           static_cast<std::uint8_t>(source), fixed, stopDate, startDate,
                                           Trim(strength), date);
  return LastDrug;
}

int TdmOrvex::AddDxBatch(TPatient& patient, TQueryInstance instance) {
  if (AbortRequested) return -1;
  HandleSender(patient);
  const long double start = HighResMilliseconds();
  int added = 0, skipped = 0;
  try {
    WalkRows(instance, start, [&](TDataset& rows) {
      const TDateTime now = Now();
      for (; !rows.Eof(); rows.Next()) {
        if (!CurrentPatient) {
          ++skipped;
          continue;
        }
        std::string code, text;
        try {
          code = TrimCol(rows, 3);
          text = TrimCol(rows, 4);
          const TDateTime date = RowDate(rows, 1);
          // A date from today on is dropped without counting as skipped.
          if (date >= now) continue;
          HandleNewDx(code, text, esDxData, DxSystemGuess(TrimCol(rows, 5), date), date);
          ++added;
        } catch (const std::exception& e) {
          ++skipped;
          LogObject().AddFmt("TdmOrvex.AddDxBatch: %s %s Error: %s ^y", {code, text, e.what()}, 1);
        }
      }
      return rows.RecNo();
    });
  } catch (const std::exception& e) {
    LogObject().AddFmt("TdmOrvex.AddDxBatch: %s ^r", {e.what()}, 1);
  }
  // Clears the current patient, so later handlers do nothing until the next HandleSender.
  CurrentPatient = nullptr;
  if (added > 0)
    LogObject().Add(Format("TdmOrvex.AddDxBatch: Added %d diagnoses (total) ^g [skip=%d %s%%] ",
                           {added, skipped, PercentText(skipped, added)}) +
                        ElapsedText(3, start),
                    1);
  return added;
}

int TdmOrvex::AddRxBatch(TPatient& patient, TQueryInstance instance) {
  if (AbortRequested) return -1;
  HandleSender(patient);
  // Rows from the current medication queries are marked fixed.
  const bool fixed = instance == TQueryInstance::CurrMedByName || instance == TQueryInstance::CurrMedByPat;
  const long double start = HighResMilliseconds();
  int added = 0, skipped = 0;
  try {
    WalkRows(instance, start, [&](TDataset& rows) {
      const TDateTime now = Now();
      const int columns = rows.FieldCount();
      for (; !rows.Eof(); rows.Next()) {
        std::string atc, name;
        try {
          atc = Col(rows, 3);
          name = Col(rows, 4);
          const TDateTime date = RowDate(rows, 1);
          std::string strength = TrimCol(rows, 5);
          // A strength of "0" means none. Otherwise a unit from column 6, when present and not
          // "0", is appended: "500" and "mg" give "500 mg".
          if (strength == "0") {
            strength.clear();
          } else if (!strength.empty() && columns > 5) {
            const std::string unit = TrimCol(rows, 6);
            if (unit != "0") strength = Trim(strength + " " + unit);
          }
          // The stop date is read only when the query has a seventh column.
          const TDateTime stopDate = columns >= 7 ? RowDate(rows, 6) : 0;
          // Future-dated rows and rows without a patient count as skipped here.
          if (date < now && CurrentPatient) {
            HandleNewDrug(atc, name, esRxData, fixed, stopDate, date, strength, date);
            ++added;
          } else {
            ++skipped;
          }
        } catch (const std::exception& e) {
          ++skipped;
          LogObject().AddFmt("TdmOrvex.AddRxBatch: %s %s Error: %s ^y", {Trim(atc), Trim(name), e.what()}, 1);
        }
      }
      return rows.RecNo();
    });
  } catch (const std::exception& e) {
    LogObject().AddFmt("%s {r}", {e.what()}, 1);
  }
  LogObject().Add(Format("TdmOrvex.AddRxBatch: Added %d prescriptions (total) ^g [skip=%d %s%%] ",
                         {added, skipped, PercentText(skipped, added)}) +
                      ElapsedText(3, start),
                  1);
  return added;
}

// ---- lab values ---------------------------------------------------------------------------

void TdmOrvex::HandleDirtyLab(int varId, std::string_view name, std::string_view text, TDateTime date) {
  if (!CurrentPatient) return;
  bool found = false;
  double value = 0;
  // Takes the first run of digits with an optional "," or "." and at least one more digit. "ca
  // 5,2" yields "5,2".
  regEx_->SetPattern("\\d+[,\\.]?\\d+?");
  regEx_->SetSubject(text);
  if (regEx_->Match()) {
    value = LaxStrToFloat(regEx_->MatchedText(), false);
    found = true;
  } else if (varId == kVarUMicroalbumin && RegExMatches("neg|negativ", text)) {
    found = true;
  }
  const std::string id = CurrentPatient->ID();
  if (found) {
    CurrentPatient->VMR().AddLab(varId, name, -1, esLabdata, text, value, date);
    LogObject().AddFmt("TdmOrvex.HandleDirtyLab: Patient: %s, Lab %s=\"%s\" is unclean, parsed as %g ^y",
                       {id, name, text, value}, 1);
  } else {
    LogObject().AddFmt("TdmOrvex.HandleDirtyLab: Patient: %s, Lab %s=\"%s\" is unclean, skipped ^y", {id, name, text},
                       1);
  }
}

void TdmOrvex::AddWeightAndHeight(std::string_view labName, std::string_view text, TDateTime date) {
  TVMR& vmr = CurrentPatient->VMR();
  vmr.AddLab(kVarWeight, labName, -1, esLabdata, text, LaxStrToFloat(text, false), date);
  // The height is the number after the first "L", or if there is none, after "kg": "80 kg 180"
  // gives 180. A height of 0 is not recorded.
  std::string height = NthField(text, 2, "L");
  if (height.empty()) height = NthField(text, 2, "kg");
  const double value = LaxStrToFloat(height, false);
  if (value != 0) vmr.AddLab(kVarHeight, "HEIGHT#", -1, esLabdata, text, value, date);
}

// Cross's values from structured notes: pressures come as a systolic and a
// diastolic row of the same note time, other values one row each.
void TdmOrvex::AddNoteValues(TDataset& rows, int& added) {
  const TDateTime now = Now();
  int systolic = 0, diastolic = 0;
  TDateTime previous = -1;
  for (; !rows.Eof(); rows.Next()) {
    std::string field, value;
    try {
      field = Col(rows, 3);
      value = Col(rows, 4);
      const TDateTime date = RowDate(rows, 1);
      // A new note time discards half a pressure from the previous time.
      if (date != previous) systolic = diastolic = 0;
      previous = date;
      if (!CurrentPatient || date >= now) continue;
      // Column 5 gives the row's role: 1 is systolic and 2 is diastolic, both read from column 4;
      // any other role is a plain value.
      const int type = IntegerOrMinusOne(rows, 5);
      if (type == 1) {
        systolic = IntegerOrMinusOne(rows, 4);
      } else if (type == 2) {
        diastolic = IntegerOrMinusOne(rows, 4);
      } else {
        // The plain value's variable is found by the field name in column 3; its number is read
        // from column 4.
        CurrentPatient->VMR().AddLab(LabClassificator().VarOf(field), field, -1, esLabdata, "",
                                     rows.IsNull(3) ? 0 : rows.AsFloat(3), date);
        ++added;
      }
      // A pressure is recorded once both halves of the same time are above 0, and both are then
      // reset for the next pair.
      if (systolic > 0 && diastolic > 0) {
        CurrentPatient->VMR().AddBP(systolic, diastolic, esVital, date);
        ++added;
        systolic = diastolic = 0;
      }
    } catch (const std::exception& e) {
      // Half a pressure of no known time pairs with nothing.
      systolic = diastolic = 0;
      previous = -1;
      LogObject().AddFmt("TdmOrvex.AddLabBatch: %s=%s Error: %s ^y", {field, value, e.what()}, 1);
    }
  }
}

int TdmOrvex::AddLabBatch(TPatient& patient, TQueryInstance instance) {
  HandleSender(patient);
  const EPRId epr = EPR();
  const long double start = HighResMilliseconds();
  int added = 0, noInt = 0, noPat = 0, all = 0;
  WalkRows(instance, start, [&](TDataset& rows) {
    // Cross's second lab query returns structured note values, not lab rows.
    if (epr == eprCross && TOrvexSQL::DatasetTypeOf(instance) == eqcLab2) {
      AddNoteValues(rows, added);
    } else {
      TLabClassificator& lc = LabClassificator();
      // ProfdocJ3 and Cross give lab names; the other EPRs give keys that the map translates.
      const bool byName = epr == eprProfdocJ3 || epr == eprCross;
      const TDateTime now = Now();
      for (; !rows.Eof(); rows.Next()) {
        ++all;
        if (!CurrentPatient) {
          ++noPat;
          continue;
        }
        const std::string name = TrimCol(rows, 3);
        const int varId = byName ? lc.VarOf(name) : lc.VarOfKey(name);
        // Rows of variables outside the current interest are counted in NoInt and skipped.
        if (!lc.Interest().Contains(varId)) {
          ++noInt;
          continue;
        }
        std::string labName, text;
        try {
          // Name and text first, so that a row lost to its date is named in the log.
          labName = byName ? name : lc.NameOfKey(name);
          text = TrimCol(rows, 4);
          const TDateTime date = RowDate(rows, 1);
          if (date >= now) continue;
          // Counts every row of interest dated before now, including one whose text is empty.
          ++added;
          if (text.empty()) continue;
          TVMR& vmr = CurrentPatient->VMR();
          if (varId == kVarBp) {
            // "140/90" gives 140 and 90, each rounded to a whole number.
            const int systolic = static_cast<int>(std::lround(LaxStrToFloat(NthField(text, 1, "/"), false)));
            const int diastolic = static_cast<int>(std::lround(LaxStrToFloat(NthField(text, 2, "/"), false)));
            // A pressure that reads as none ("ikke målt") would stand as 0/0.
            if (TLabClassificator::IsPlausibleBP(systolic, diastolic))
              vmr.AddBP(systolic, diastolic, esLabdata, date);
            else
              LogObject().AddFmt("TdmOrvex.AddLabBatch: %s=%s is no blood pressure, skipped ^y", {labName, text}, 1);
          } else if (varId == kVarWeight && epr == eprProfdocJ3) {
            AddWeightAndHeight(labName, text, date);
          } else {
            double value = LaxStrToFloat(text, false);
            // A "<" result, such as "<5", is stored as half the number parsed from the text.
            if (text.front() == '<') {
              value /= 2;
              LogObject().AddFmt("TdmOrvex.AddLabBatch: Recoded %s=%s to %g", {labName, text, value}, 1);
            }
            // A 0 is kept only when the text itself starts with "0"; other texts that read as 0 go
            // to HandleDirtyLab.
            if (value != 0 || text.front() == '0')
              vmr.AddLab(varId, labName, -1, esLabdata, text, value, date);
            else
              HandleDirtyLab(varId, labName, text, date);
          }
        } catch (const std::exception& e) {
          LogObject().AddFmt("TdmOrvex.AddLabBatch: %s=%s Error: %s ^y", {labName, text, e.what()}, 1);
        }
      }
    }
    return rows.RecNo();
  });
  if (added > 0)
    LogObject().AddFmt("TdmOrvex.AddLabBatch: Added %d labs (total) ^g (NoInt=%d,NoPat=%d,Sum=%d) in %s",
                       {added, noInt, noPat, all, ElapsedText(3, start)}, 1);
  else
    LogObject().Add("TdmOrvex.AddLabBatch: Returned nothing", 1);
  return added;
}

int TdmOrvex::AddINR(TPatient& patient) {
  HandleSender(patient);
  try {
    // The key goes into the statement's text, so it must be the number it is in WinMed.
    int id = 0;
    if (!TryStrToInt(Trim(patient.ID()), id))
      throw EDatabaseError(Format("The patient key \"%s\" is no number", {patient.ID()}));
    // Columns: patient key, date, a -1 placeholder, and the TT result in column 4.
    std::string sql = "SELECT PASIENTID,DATO,-1,TT FROM TBL00103 WHERE PASIENTID=" + IntToStr(id);
    TDataset* ds = DatasetBySQL(sql);
    int added = 0;
    if (ds) {
      TDatasetCloser closer(ds);
      const TDateTime now = Now();
      for (; !ds->Eof(); ds->Next()) {
        try {
          const TDateTime date = RowDate(*ds, 1);
          // A test without result is no INR of 0.
          if (!CurrentPatient || date >= now || ds->IsNull(3)) continue;
          CurrentPatient->VMR().AddLab(kVarInr, "AK-INR", -1, esLabdata, "", ds->AsFloat(3), date);
          ++added;
        } catch (const std::exception& e) {
          LogObject().AddFmt("TdmOrvex.AddINR: Row %d Error: %s ^y", {ds->RecNo(), e.what()}, 1);
        }
      }
    }
    return added;
  } catch (const std::exception& e) {
    LogObject().Add("TdmOrvex.AddINR: " + std::string(e.what()) + " {r}", 1);
    return -1;
  }
}

int TdmOrvex::AddVitalsBatch(TPatient& patient) {
  HandleSender(patient);
  const TQueryInstance instance = TQueryInstance::Vitals;
  const long double start = HighResMilliseconds();
  int added = 0;
  try {
    WalkRows(instance, start, [&](TDataset& rows) {
      const TLabClassificator& lc = LabClassificator();
      const TDateTime now = Now();
      for (; !rows.Eof(); rows.Next()) {
        if (!CurrentPatient) continue;
        try {
          const TDateTime date = RowDate(rows, 1);
          if (date >= now) continue;
          // Missing or non-numeric values become -1, which the plausibility and validity checks
          // reject.
          const int systolic = IntegerOrMinusOne(rows, 3);
          const int diastolic = IntegerOrMinusOne(rows, 4);
          // Column 5 is not read; height and weight are in columns 6 and 7.
          const int height = IntegerOrMinusOne(rows, 6);
          const int weight = IntegerOrMinusOne(rows, 7);
          TVMR& vmr = CurrentPatient->VMR();
          if (TLabClassificator::IsPlausibleBP(systolic, diastolic)) vmr.AddBP(systolic, diastolic, esVital, date);
          if (lc.IsValid(kVarHeight, height))
            vmr.AddLab(kVarHeight, LookupText("Height", true), -1, esVital, "", height, date);
          if (lc.IsValid(kVarWeight, weight))
            vmr.AddLab(kVarWeight, LookupText("Weight", true), -1, esVital, "", weight, date);
          // Counts each dated row read without error, whether or not it held any value.
          ++added;
        } catch (const std::exception& e) {
          LogObject().AddFmt("TdmOrvex.AddVitalsBatch: Row %d Error: %s ^y", {rows.RecNo(), e.what()}, 1);
        }
      }
      return rows.RecNo();
    });
  } catch (const std::exception& e) {
    LogObject().AddFmt("TdmOrvex.AddVitalsBatch: %s ^r", {e.what()}, 1);
  }
  LogObject().AddFmt("TdmOrvex.AddVitalsBatch: Added %d vitals", {added}, 0);
  return added;
}

// ---- notes ----------------------------------------------------------------------------------

std::string TdmOrvex::JoinNoteRows(TDataset& rows) {
  // A note is the run of rows sharing column 7 (group) and column 5 (heading). Column 3 holds the
  // text and column 6 a subheading.
  const std::string group = Col(rows, 7);
  const std::string heading = Col(rows, 5);
  std::string text, previous;
  do {
    const std::string sub = TrimCol(rows, 6);
    if (!TrimCol(rows, 3).empty()) {
      // A new non-empty subheading starts a "¶"-marked section. With heading "h" and rows "A:x",
      // "A:y", "B:z", the result is "H: . ¶ A: x y. ¶ B: z".
      if (sub != previous && !sub.empty()) text = Trim(text) + ". " + std::string(kPilcrow) + " " + sub + ": ";
      text += Col(rows, 3) + " ";
    }
    previous = sub;
    rows.Next();
  } while (!rows.Eof() && Col(rows, 7) == group && Col(rows, 5) == heading);
  // A note whose rows hold no text gives an empty string, without the heading.
  text = Trim(text);
  if (text.empty()) return text;
  if (!Trim(heading).empty()) text = AnsiUpperCase(Trim(heading)) + ": " + text;
  // Collapses each ".." left where a text already ended with a period.
  return StringReplace(text, "..", ".");
}

void TdmOrvex::SplitDatedLines(std::string_view text) {
  if (!CurrentPatient) return;
  const TDateTime now = Now();
  // Lines before the first leading date have date 0 and are not stored.
  TDateTime current = 0;
  TStringList lines;
  lines.SetText(text);
  for (const std::string& raw : lines) {
    std::string line = Trim(raw);
    TDateTime date;
    // A leading date applies to its own line and every following line until the next date.
    if (CutLeadingDate(line, date)) current = date;
    // Lines of one character or less, and lines dated from today on, are dropped.
    if (Utf8Length(line) > 1 && current > 0 && current < now) CurrentPatient->VMR().AddText(line, esNotes, current);
  }
}

namespace {
// What the EPR's rich-text control would have been given: RTF, else plain text.
bool IsRichText(std::string_view text) {
  // Only the first 16 characters are checked, after leading blanks are trimmed.
  const std::string head = TrimLeft(text.substr(0, 16));
  return StartsText("{\\rtf", head);
}
}  // namespace

void TdmOrvex::HandleNewNote(std::string_view text, int source, TDateTime date) {
  const std::size_t length = Utf8Length(text);
  // The length check runs before the patient check, so an overlong note is logged even when no
  // patient is set.
  if (length > kMaxNoteLength) {
    LogObject().AddFmt("TdmOrvex.HandleNewNote: Skipping long note at row %d, length=%d",
                       {NoteRowCount, static_cast<int>(length)}, 1);
    return;
  }
  if (!CurrentPatient || text.empty()) return;
  try {
    const EPRId epr = EPR();
    if (epr == eprSystemX || epr == eprGanglion) {
      const std::string plain = IsRichText(text) ? StripRtf(text) : std::string(text);
      // Ganglion's journal notes are split into dated lines. Its other sources, and all of
      // SystemX's texts, are stored whole after any RTF is stripped.
      if (epr == eprGanglion && source == esNotes) {
        SplitDatedLines(plain);
        return;
      }
      CurrentPatient->VMR().AddText(plain, static_cast<std::uint8_t>(source), date);
      return;
    }
    CurrentPatient->VMR().AddText(text, static_cast<std::uint8_t>(source), date);
  } catch (const std::exception& e) {
    LogObject().AddFmt("Problems with note for %s on %s: %s {r}",
                       {CurrentPatient->DisplayLine(false, ' '), DateToStr(date), e.what()}, 1);
    LogObject().Add("** START **", 1);
    LogObject().Add(text, 1);
    LogObject().Add("** END **", 1);
  }
}

void TdmOrvex::HandleParsedText(int kind, std::string_view text, TDateTime date) {
  // Kinds 0, 1 and 3 narrow the lab interest while the text is handled; the keeper restores it on
  // return.
  TInterestKeeper keep;
  TLabClassificator& lc = LabClassificator();
  int source = esNotes;
  switch (kind) {
    case 0: lc.SetInterest(kInterestA); break;
    case 1:
      lc.SetInterest(kInterestA);
      source = esVital;
      break;
    case 2: source = esLabdata; break;
    case 3: lc.SetInterest(kInterestB); break;
    default: break;
  }
  // Plenario's texts go in as they are; other texts pass through InfodocNorwegianText first.
  if (EPR() == eprPlenario)
    HandleNewNote(text, source, date);
  else
    HandleNewNote(InfodocNorwegianText(text), source, date);
}

void TdmOrvex::AddNoteRows(TDataset& rows, int source, int& added, int& skipped) {
  const EPRId epr = EPR();
  // ProfdocJ3 and Cross store a note over several rows, which JoinNoteRows joins.
  const bool joined = epr == eprProfdocJ3 || epr == eprCross;
  const TDateTime now = Now();
  const int columns = rows.FieldCount();
  while (!rows.Eof()) {
    ++NoteRowCount;
    // Remembers the position, so the error handler can tell whether the failing row was already
    // left.
    const std::int64_t at = rows.RecNo();
    std::string id;
    try {
      id = Col(rows, 1);
      if (!CurrentPatient) {
        ++skipped;
        rows.Next();
        continue;
      }
      const TDateTime date = RowDate(rows, 1);
      if (date >= now) {
        rows.Next();
        continue;
      }
      if (joined) {
        HandleNewNote(JoinNoteRows(rows), source, date);  // leaves the rows on the next note
        ++added;
        continue;
      }
      // Column 3 is the note text.
      HandleNewNote(Col(rows, 3), source, date);
      // Column 4 is the author; the columns after it are notes of their own.
      if (epr != eprPlenario)
        for (int c = 5; c <= columns; ++c) HandleNewNote(Col(rows, c), source, date);
      ++added;
      rows.Next();
    } catch (const std::exception& e) {
      LogObject().AddFmt("TdmOrvex.AddNoteBatch:  ID=%s, Row=%d Error=\"%s\" ^r", {id, NoteRowCount, e.what()}, 1);
      ++skipped;
      // The row is lost, not the rows after it; rows that cannot be stepped over end the batch.
      try {
        if (rows.RecNo() == at) rows.Next();
      } catch (const std::exception&) {
        break;
      }
    }
  }
}

int TdmOrvex::AddNoteBatch(TPatient& patient, TQueryInstance instance) {
  HandleSender(patient);
  const EPRId epr = EPR();
  const TDatasetType type = TOrvexSQL::DatasetTypeOf(instance);
  // Tindra's two note queries feed their own sources. For other EPRs, the summary query is history
  // and the rest are notes.
  int source = esNotes;
  if (epr == eprTindra) {
    if (type == eqcNote1) source = esCRFNote;
    if (type == eqcNote2) source = esSurvey;
  } else if (type == eqcNoteSum) {
    source = esHistory;
  }
  TInterestKeeper keep;
  const long double start = HighResMilliseconds();
  int added = 0, skipped = 0;
  // ProfdocJ3 spreads its journal over JOURNAL and JOURNAL1..JOURNAL9.
  const int passes = epr == eprProfdocJ3 ? 10 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const long double open = HighResMilliseconds();
    TDataset* ds = nullptr;
    try {
      // Pass 0 runs the template. Later passes rewrite its SQL, and stop once no journal table
      // name is found.
      if (pass == 0) {
        ds = DatasetByType(instance);
      } else {
        std::string sql = JournalPassStatement(Sql ? Sql->SQL(instance) : std::string(), pass);
        if (sql.empty()) break;
        ds = DatasetBySQL(sql);
      }
    } catch (const std::exception& e) {
      // Only a failure of the first pass is logged; any failure ends the passes.
      if (pass == 0) LogObject().AddFmt("TdmOrvex.AddNoteBatch: %s ^r", {e.what()}, 1);
      break;
    }
    CountStatistics(instance, 0, 0, open);
    if (!ds) break;
    TDatasetCloser closer(ds);
    const long double walk = HighResMilliseconds();
    AddNoteRows(*ds, source, added, skipped);
    // The data set's record number after the walk serves as the row count.
    CountStatistics(instance, 1, ds->RecNo(), walk);
  }
  if (added > 0)
    LogObject().Add(Format("TdmOrvex.AddNoteBatch: Added %d notes (total) ^g [skip=%d %s%%] ",
                           {added, skipped, PercentText(skipped, added)}) +
                        ElapsedText(3, start),
                    1);
  return added;
}

// ---- Plenario's journal chapters ------------------------------------------------------------

int TdmOrvex::AddSemistructured(TPatient& patient, int flags, std::string_view extraCondition) {
  LogObject().Add("TdmOrvex.AddSemistructured: Start", 1);
  HandleSender(patient);
  std::string chapters;
  // Each chapter group is read at most once per build: its stamp records the BuildCount of the
  // build that read it.
  auto take = [&](int& build, std::string_view list) {
    if (build == BuildCount) return;  // read in this build already
    build = BuildCount;
    if (!chapters.empty()) chapters += ",";
    chapters += list;
  };
  // Prescriptions read chapter 3, diagnoses chapter 8, and labs chapters 2, 6, 7, 15 and 20; with
  // labs only, the list is "2,6,7,15,20".
  if (flags & bfPrescriptions) take(drugBuild_, "3");
  if (flags & bfDiagnoses) take(dxBuild_, "8");
  if (flags & bfLabs) take(labBuild_, "2,6,7,15,20");
  if (chapters.empty()) return 0;
  int added = 0;
  try {
    std::string sql =
        "SELECT jk.RegKontaktId,jh.HendDateTm,jt.Tekst,NULL as CreatedBy,jci.JouChapterDefinition_Id FROM IDSYS.JouText "
        "jt JOIN IDSYS.JouNotat jn on jn.jouNotatId=jt.JouNotat_Id JOIN IDSYS.JouHend jh ON ( "
        "jh.JouHendId=jn.JouHend_Id ) AND (jh.HendDateTm>:DATE0) JOIN IDSYS.JouKart jk on jk.JourId=jh.Jou_Id  JOIN "
        "IDSYS.JouChaptersInDefinition jci ON jci.JouChaptersInDefinitionId=jt.JouChaptersInDefinition_Id WHERE "
        "jci.JouChapterDefinition_Id IN (" +
        chapters + ") " + std::string(extraCondition);
    // An empty PERSONIDS macro leaves the statement without a patient filter.
    if (!MacroGet("PERSONIDS").empty()) sql += " AND jk.RegKontaktId IN ([PERSONIDS])";
    TDataset* ds = DatasetBySQL(sql);
    if (!ds) return 0;
    TDatasetCloser closer(ds);
    const TDateTime now = Now();
    for (; !ds->Eof(); ds->Next()) {
      if (!CurrentPatient) {
        LogObject().AddFmt("Patient not found %s", {Col(*ds, 1)}, 1);
        continue;
      }
      const TDateTime date = RowDate(*ds, 1);
      if (date >= now) continue;
      // Chapters 2, 15 and 20 are mined as lab text and 3 and 8 by the parser. Chapters 4, 6 and 7
      // are skipped, and any other chapter is only logged.
      const int chapter = IntegerOrMinusOne(*ds, 5);
      const std::string text = Col(*ds, 3);
      switch (chapter) {
        case 2:
        case 15:
        case 20: HandleParsedText(2, text, date); break;
        case 3:
          if (InfodocParser) InfodocParser->ParseDrugs(text, date);
          break;
        case 8:
          if (InfodocParser) InfodocParser->ParseDiagnoses(text, date);
          break;
        case 4:
        case 6:
        // Skipped chapters are not counted as added.
        case 7: continue;
        default: LogObject().AddFmt("%d %s", {chapter, text}, 2); continue;
      }
      ++added;
    }
  } catch (const std::exception& e) {
    LogObject().Add("TdmOrvex.AddSemistructured: " + std::string(e.what()), 1);
  }
  return added;
}

// ---- Infodoc's own files ----------------------------------------------------------------------

// The old journal key of a patient, through Infodoc Plenario's tables when
// there is SQL; the patient's ID otherwise.
std::string TdmOrvex::InfodocKey(TPatient& patient) {
  const std::string id = patient.ID();
  // Without templates, or on Infodoc 3, or for a non-numeric key, the ID itself is the key.
  if (!Sql || ConnectionType() == ctInfodoc3) return id;
  int number = 0;
  if (!TryStrToInt(Trim(id), number)) return id;
  try {
    // The old journal key comes from the JOUKART row whose RegKontaktID is the patient's number.
    std::string sql = Format("SELECT %s FROM IDSYS.JOUKART WHERE %s=%d", {"OldJourID", "RegKontaktID", number});
    TDataset* ds = DatasetBySQL(sql);
    if (!ds) return id;
    TDatasetCloser closer(ds);
    if (ds->Eof()) return id;
    const std::string value = Col(*ds, 1);
    // The first character is dropped and the rest trimmed: "X123 " gives "123". An empty result
    // falls back to the ID.
    const std::string key = value.size() > 1 ? Trim(value.substr(1)) : std::string();
    return key.empty() ? id : key;
  } catch (const std::exception&) {
    return id;
  }
}

int TdmOrvex::InfodocBuild(TPatient& patient, int flags) {
  const std::string key = InfodocKey(patient);
  int found = 1;
  // The register is read only for a patient with no stored birth date. If the register does not
  // find the patient, 0 is returned.
  if ((flags & bfRegister) && patient.StoredDOB() <= 0) {
    if (InfodocPersonalia && InfodocPersonalia->FindPatient(key)) {
      TInfodocPersonalia& reg = *InfodocPersonalia;
      patient.SetID(reg.PatientID());
      patient.SetDOB(reg.PatientDOB());
      patient.SetFullName(reg.PatientName());
      patient.SetGenderId(reg.PatientSex());
      patient.SetDoctor(reg.PatientDoctor());
    } else {
      found = 0;
    }
  }
  // Journal data is read only when the flags are numerically above bfRegister, and 1 is then
  // returned even if nothing was found.
  if (flags > bfRegister) {
    if (InfodocJournal && InfodocParser) {
      int length = 0;
      const std::string_view data = InfodocJournal->ReadPatientData(key, length);
      if (length > 0) InfodocParser->ParseJournal(key, data, InfodocKinds(128, 134));
    } else {
      LogObject().AddFmt("TdmOrvex.Build: No journal files of Infodoc for %s ^y", {key}, 1);
    }
    return 1;
  }
  return found;
}

int TdmOrvex::InfodocSearch(const TPatInfo& info, TPatient& patient) {
  if (!InfodocPersonalia) return 0;
  TStringList lines;
  // A patient is filled in only for a single match; otherwise the count tells the caller what
  // happened.
  const int count = InfodocPersonalia->FindByNameAndDOB(info.FullName, lines, info.DOB);
  if (count == 1) {
    const std::string& line = lines[0];
    patient.SetID(NthField(line, 1, "\t"));
    patient.SetDOB(info.DOB);
    patient.SetGenderId(SexCodeOf(NthField(line, 2, "\t")));
    patient.SetFullName(Trim(info.LastName) + ", " + Trim(info.FirstName));
    patient.SetDoctor(NthField(line, 5, "\t"));
  }
  return count;
}

// ---- the lab map ------------------------------------------------------------------------------

void TdmOrvex::LabMapRead() {
  // These two EPRs keep no lab map.
  if (CurrentEPR == eprBrisel || CurrentEPR == eprSvea) return;
  TLabClassificator& lc = LabClassificator();
  const std::string name(orvex::EPRName(CurrentEPR));
  // A map saved earlier for this EPR is used as it is, without querying the database.
  if (lc.LoadFromFile(name)) {
    LabMapLoaded = true;
    return;
  }
  TInterestKeeper keep;
  // The whole interest is set while the map is built, so every lab name is classified; the keeper
  // restores the previous interest.
  lc.SetInterest(TVarSet::All());
  const long double start = HighResMilliseconds();
  const std::string sql = Sql ? Sql->SQL(TQueryInstance::Lablist) : std::string();
  LogObject().Add("TdmOrvex.LabMapRead: " + sql, 1);
  // No map is built when the template is empty or marked kNotUsed.
  if (Trim(sql).empty() || sql.find(kNotUsed) != std::string::npos) return;
  try {
    TDataset* ds = DatasetByType(TQueryInstance::Lablist);
    int rows = 0, yes = 0, no = 0;
    std::string unknown;
    if (ds) {
      TDatasetCloser closer(ds);
      const int columns = ds->FieldCount();
      for (; !ds->Eof(); ds->Next()) {
        ++rows;
        const std::string code = TrimCol(*ds, 1);
        std::string labName = TrimCol(*ds, 2);
        if (labName.empty() && columns > 2) labName = TrimCol(*ds, 3);
        // Names starting with "RIT" are left out of the map.
        if (labName.compare(0, 3, "RIT") == 0) continue;
        if (lc.MapLabTest(code, labName) != kVarUnclassified) {
          ++yes;
          continue;
        }
        ++no;
        unknown += ", " + labName;
        // Unmatched names are logged in groups of ten, with the running counts.
        if (no % 10 == 0) {
          LogObject().AddFmt("YES=%d NO=%d %s {y}", {yes, no, unknown}, 1);
          unknown.clear();
        }
      }
    }
    // The new map is saved for the next run before the classificator restarts with it.
    lc.SaveToFile(name);
    lc.Restart();
    LabMapLoaded = true;
    LogObject().AddFmt("TdmOrvex.LabMapRead: Done with %d rows in %s", {rows, ElapsedText(3, start)}, 1);
  } catch (const std::exception& e) {
    LogObject().AddFmt("TdmOrvex.LabMapRead: %s ^r", {e.what()}, 1);
  }
}

}  // namespace orvex
