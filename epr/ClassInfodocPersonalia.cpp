/*
 * Reads a fixed-record patient register file wholly into memory and hands out its fields, with the
 * register's single-byte letters converted to UTF-8. SetDirectory picks the folder, empties the ID
 * map and notes for each day of the month which split file exists. LoadFile reads one day's file
 * and derives the record count from its size. SetRecNo selects the record that Field and the
 * Patient getters read. Both searches load a file and then walk its records through SetRecNo, so
 * each search moves the current record.
 */
#include "epr/ClassInfodocPersonalia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "epr/OrvexEPRSources.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

// The register's fields: byte offset within a record and width.
struct TField {
  int offset;
  int width;
};
// Field finds an entry by its offset alone, so each offset appears once. Every entry ends within
// the 512-byte record, so a field never reads into the next record.
constexpr TField kFields[] = {
    {0, 512},  {2, 6},   {8, 3},    {11, 1},   {12, 4},   {16, 1},   {17, 5},   {28, 12},  {36, 4},  {40, 35},
    {75, 30},  {105, 15}, {120, 15}, {135, 1},  {136, 1},  {137, 1},  {138, 1},  {170, 30}, {204, 15}, {219, 1},
    {220, 1},  {229, 1},  {230, 1},  {231, 1},  {262, 2},  {264, 14}, {279, 10}, {391, 9},  {403, 4},  {408, 4},
    {412, 3},  {415, 3},  {418, 10}, {430, 10}, {450, 6},  {456, 6},  {462, 18}, {482, 18}, {502, 6}};

// A register file of several hundred megabytes is no register file.
constexpr std::int64_t kMaxRegisterSize = 256LL * 1024 * 1024;

// Only these six bytes map to a letter; for any other byte nullptr tells the caller to try its
// next rule.
const char* Cp865Letter(unsigned char c) {
  switch (c) {
    case 134: return "å";
    case 143: return "Å";
    case 145: return "æ";
    case 146: return "Æ";
    case 155: return "ø";
    case 157: return "Ø";
    default: return nullptr;
  }
}

// Takes a char32_t so the same table serves single bytes and decoded code points; callers consult
// it only for journal text.
const char* Iso646Letter(char32_t c) {
  switch (c) {
    case 21: return "§";
    case '[': return "Æ";
    case '\\': return "Ø";
    case ']': return "Å";
    case '{': return "æ";
    case '|': return "ø";
    case '}': return "å";
    default: return nullptr;
  }
}

// The order of the rules matters: journal letters first, then the six register bytes, then ASCII
// kept as is, and any other byte above 0x7F read as Windows-1252. For example, byte 155 gives 'ø',
// and '{' gives 'æ' in journal mode but stays '{' otherwise.
void AppendSingleByte(std::string& out, unsigned char c, bool journal) {
  if (const char* letter = journal ? Iso646Letter(c) : nullptr) {
    out += letter;
  } else if (const char* letter865 = Cp865Letter(c)) {
    out += letter865;
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out += ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1), TCodePage::Windows1252);
  }
}

// Two decimal digits; EConvertError as the platform's integer reading raises it.
int TwoDigits(std::string_view text, std::size_t at) {
  // A start past the end gives an empty part, and a single trailing digit gives a one-byte part;
  // both fail the size test, so a short birth text throws instead of reading out of range.
  const std::string_view part = at < text.size() ? text.substr(at, 2) : std::string_view();
  if (part.size() != 2 || !std::isdigit(static_cast<unsigned char>(part[0])) ||
      !std::isdigit(static_cast<unsigned char>(part[1])))
    throw EConvertError("'" + InfodocCp865Text(part) + "' is not a valid integer value");
  return (part[0] - '0') * 10 + (part[1] - '0');
}

}  // namespace

namespace {

// Invalid UTF-8 is taken as raw register bytes and converted byte by byte. Valid UTF-8, which
// includes pure ASCII, goes through the code-point loop, so in journal mode '[' becomes 'Æ' on
// either path.
std::string ConvertText(std::string_view text, bool journal) {
  std::string out;
  // The extra 8 bytes give some room for the two-byte letters that replace single bytes.
  out.reserve(text.size() + 8);
  if (!IsValidUtf8(text)) {
    for (char c : text) AppendSingleByte(out, static_cast<unsigned char>(c), journal);
    return out;
  }
  // Already UTF-8 (a text from the EPR's database, or converted before): only
  // the 7-bit letters and the code points of the six bytes change, so a
  // second conversion changes nothing.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(text, pos);
    if (const char* letter = journal ? Iso646Letter(cp) : nullptr) {
      out += letter;
    } else if (const char* letter865 = cp < 0x100 ? Cp865Letter(static_cast<unsigned char>(cp)) : nullptr) {
      out += letter865;
    } else {
      // Unmapped code points are copied as their original UTF-8 bytes, from start to where
      // NextCodePoint left pos.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace

std::string InfodocCp865Text(std::string_view bytes) { return ConvertText(bytes, false); }

std::string InfodocNorwegianText(std::string_view text) { return ConvertText(text, true); }

// A sorted list with dupIgnore keeps each doctor text once, however often FindByNameAndDOB adds
// it.
TInfodocPersonalia::TInfodocPersonalia() {
  doctors_.SetSorted(true);
  doctors_.Duplicates = TDuplicates::dupIgnore;
}

// Kind 3 wins when both split files of a day exist, and a day with neither stays 1. With an empty
// path or an unreadable folder every day is 1. Names are compared upper-cased, so the files' case
// does not matter. Before the first call split_ is all zero, so SplitKind gives 0 and PatientID's
// letter is 'X'.
void TInfodocPersonalia::SetDirectory(std::string_view path) {
  directory_ = path.empty() ? std::string() : IncludeTrailingPathDelimiter(path);
  // Records of another folder's files must not be read as this one's.
  Unload();
  // The map's record numbers belong to the previous folder's files.
  idMap_.clear();
  std::set<std::string> names;
  std::error_code ec;
  if (!directory_.empty())
    for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec))
      names.insert(AnsiUpperCase(it->path().filename().string()));
  for (int day = 1; day <= 31; ++day) {
    int kind = 1;
    if (names.count(Format("%.2dLINFO.IS", {day})))
      kind = 3;
    else if (names.count(Format("%.2dDINFO.IS", {day})))
      kind = 2;
    split_[static_cast<std::size_t>(day)] = kind;
  }
}

void TInfodocPersonalia::Unload() {
  fileName_.clear();
  bytes_.clear();
  bytes_.shrink_to_fit();
  recNo_ = -1;
  count_ = -1;
}

bool TInfodocPersonalia::LoadFile(const std::string& name) {
  // A repeat call for the loaded name returns at once without rereading the file. SetDirectory
  // unloads, so a new folder always rereads.
  if (!fileName_.empty() && name == fileName_) return true;
  Unload();
  int fd = -1;
  try {
    // The name comes from a patient ID; it may only ever name a file of this folder.
    if (!IsSafeFileName(name)) throw EInfodocFile(Format("FileOpen failed on %s: not a register file name", {name}));
    const std::string found = FindInFolder(directory_, name);
    // When FindInFolder returns nothing, the plain folder + name path is tried, and open then
    // reports any failure.
    const std::string path = found.empty() ? directory_ + name : found;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EInfodocFile(Format("FileOpen failed on %s", {path}));
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) throw EInfodocFile(Format("FileSeek failed on %s", {path}));
    // Checked before the buffer is sized, so an oversized file fails without allocating it.
    if (size > kMaxRegisterSize) throw EInfodocFile(Format("FileOpen failed on %s: %d bytes", {path, size}));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;  // a file cut short while we read: what there is counts
      done += static_cast<std::size_t>(n);
    }
    // Only the bytes actually read are kept, so a short read lowers the record count computed
    // below.
    bytes.resize(done);
    ::close(fd);
    fd = -1;
    bytes_ = std::move(bytes);
    fileName_ = name;
    LogObject().AddFmt("File %s size: %d {b}", {name, static_cast<std::int64_t>(bytes_.size())}, 1);
    const auto total = static_cast<std::int64_t>(bytes_.size());
    // Only whole records count. A file of 1024 + 3 × 512 + 100 bytes gives 3 records, and its
    // trailing 100 bytes are never read; a file of 1024 bytes or fewer gives 0.
    count_ = total > kHeaderSize ? static_cast<int>((total - kHeaderSize) / kRecordSize) : 0;
    recNo_ = -1;
    return true;
  } catch (const std::exception& e) {
    if (fd >= 0) ::close(fd);
    LogObject().Add(e.what(), 4);
    // Unload leaves count_ at -1, so after a failed load SetRecNo refuses every number, -1
    // included.
    Unload();
    return false;
  }
}

void TInfodocPersonalia::SetRecNo(int n) {
  // -1 clears the current record, but it passes only once a file is loaded, since count_ is -1
  // without one.
  if (n < -1 || n >= count_)
    throw EInfodocFile(Format("Invalid patient number: %d (file=%s,filesize=%d,count=%d",
                              {n, fileName_, static_cast<std::int64_t>(bytes_.size()), count_}));
  recNo_ = n;
}

std::string TInfodocPersonalia::Field(int offset) const {
  // The offset is checked even without a current record, so an unknown offset throws in every
  // state.
  const auto* field = std::find_if(std::begin(kFields), std::end(kFields), [&](const TField& f) { return f.offset == offset; });
  if (field == std::end(kFields)) throw std::out_of_range(Format("TInfodocPersonalia.Field: no field at %d", {offset}));
  if (recNo_ < 0 || recNo_ >= count_) return {};
  // Record r starts at 1024 + r × 512; for example, record 2's field at 40 starts at byte 2088.
  const std::size_t start = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(recNo_) * kRecordSize +
                            static_cast<std::size_t>(field->offset);
  std::string_view bytes = std::string_view(bytes_).substr(start, static_cast<std::size_t>(field->width));
  // Bytes after the first zero are cut; a field with no zero keeps its full width, padding
  // included.
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// The letter comes from the day's split kind. Kind 1 always gives 'A'. Kind 2 gives the quarter:
// month 03 gives 'A', 04 gives 'B'. Kind 3 gives the month: 04 gives 'D'. A month outside 1..12,
// or kind 0, gives 'X'. The result is the two raw day bytes, the letter and the raw field at 12;
// unreadable digits give empty text.
std::string TInfodocPersonalia::PatientID() const {
  if (recNo_ < 0) return {};
  const std::string birth = Field(2);
  try {
    const int month = TwoDigits(birth, 2);
    const int day = TwoDigits(birth, 0);
    char letter = 'X';
    switch (SplitKind(day)) {
      case 1: letter = 'A'; break;
      case 2: letter = month >= 1 && month <= 12 ? static_cast<char>('A' + (month - 1) / 3) : 'X'; break;
      case 3: letter = month >= 1 && month <= 12 ? static_cast<char>('A' + month - 1) : 'X'; break;
      default: break;
    }
    return birth.substr(0, 2) + letter + Field(12);
  } catch (const std::exception& e) {
    LogObject().Trace(Format("TInfodocPersonalia.Get_OldID: %s \"%s\"", {e.what(), InfodocCp865Text(birth)}));
    return {};
  }
}

TDateTime TInfodocPersonalia::PatientDOB() const {
  const TDateTime fallback = EncodeDate(1950, 1, 1);
  if (recNo_ < 0) return fallback;
  const std::string birth = Field(2);
  try {
    // The field is read as ddmmyy with the century fixed at 1900, so yy 05 becomes 1905. Any
    // std::exception while reading the digits or encoding returns the fallback.
    return EncodeDate(1900 + TwoDigits(birth, 4), TwoDigits(birth, 2), TwoDigits(birth, 0));
  } catch (const std::exception& e) {
    LogObject().Trace(Format("TInfodocPersonalia.Get_DOB: %s \"%s\"", {e.what(), InfodocCp865Text(birth)}));
    return fallback;
  }
}

std::string TInfodocPersonalia::PatientName() const {
  return recNo_ < 0 ? std::string() : Trim(InfodocCp865Text(Field(40)));
}

std::string TInfodocPersonalia::PatientDoctor() const {
  return recNo_ < 0 ? std::string() : Trim(InfodocCp865Text(Field(8)));
}

TSex TInfodocPersonalia::PatientSex() const {
  // Without a current record Field gives empty text, so the result is sxUnknown.
  const std::string sex = Field(135);
  if (sex == "K" || sex == "k") return sxFemale;
  if (sex == "M" || sex == "m") return sxMale;
  return sxUnknown;
}

std::string TInfodocPersonalia::RecordLine() const {
  // The last column is RecNo + 1 in four lowercase hex digits: record 0 gives 0001, record 26
  // gives 001b, and no record gives 0000.
  return InfodocCp865Text(PatientID()) + "\t" + InfodocCp865Text(Field(135)) + "\t" + InfodocCp865Text(Field(2)) +
         "\t" + InfodocCp865Text(Field(40)) + "\t" + InfodocCp865Text(Field(8)) + "\t" + InfodocCp865Text(Field(28)) +
         "\t" + Format("%.4x", {recNo_ + 1});
}

// Only the file of the birth day is searched. Lines are appended to list, and the returned count
// includes lines already there; a failed load returns that count unchanged. The birth field must
// equal the ddmmyy text byte for byte. Every record scanned adds its doctor, and the last record
// scanned stays current.
int TInfodocPersonalia::FindByNameAndDOB(std::string_view name, TStringList& list, TDateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  if (!LoadFile(Format("%.2dPINFO.ISD", {day}))) return list.Count();
  const std::string birth = FormatDateTime("ddmmyy", date);
  const std::string wanted = Trim(name);
  for (int r = 0; r < count_; ++r) {
    SetRecNo(r);
    doctors_.Add(InfodocCp865Text(Field(8)));
    if (Field(2) == birth && AnsiSameText(Trim(InfodocCp865Text(Field(40))), wanted)) list.Add(RecordLine());
  }
  return list.Count();
}

// The first two characters of the ID name the day file. A mapped ID is confirmed by recomputing
// PatientID on its record, since idMap_ is cleared only by SetDirectory and outlives reloads.
bool TInfodocPersonalia::FindPatient(const std::string& id) {
  LogObject().AddFmt("Looking for %s", {id}, 1);
  if (!LoadFile(id.substr(0, 2) + "PINFO.ISD")) return false;
  if (const auto it = idMap_.find(AnsiUpperCase(id)); it != idMap_.end() && it->second < count_) {
    SetRecNo(it->second);
    return PatientID() == id;
  }
  LogObject().AddFmt("Mapping %s", {fileName_}, 1);
  int found = -1;
  // An unmapped ID maps the whole file. emplace keeps the first record of a repeated ID, while
  // found ends on the last match. Records whose ID cannot be formed are skipped.
  for (int r = 0; r < count_; ++r) {
    SetRecNo(r);
    const std::string pid = PatientID();
    if (pid.empty()) continue;
    idMap_.emplace(AnsiUpperCase(pid), r);
    if (AnsiSameText(pid, id)) found = r;
  }
  if (found >= 0) {
    SetRecNo(found);
    return true;
  }
  // A register file with no records has no record 0 to stand on.
  SetRecNo(count_ > 0 ? 0 : -1);
  return false;
}

}  // namespace orvex
