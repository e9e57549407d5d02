/*
 * Implements the patient object declared alongside: its key, sex, name, doctor and date of birth,
 * the display forms of these, an XML export, and values worked out from the owned record. A
 * process-wide anonymous-display flag and one shared random engine are used by every patient. The
 * engine makes the placeholder keys written by Clear and the random birth days shown while a
 * patient is anonymised. Clear, SetID and SetGenderId report changes through TriggerChangeEvent,
 * which calls OnChange only while EventsEnabled is set. Stored fields are never altered for
 * display, except that LastName trims the stored name.
 */
#include "vmr/HqPatient.h"

#include <array>
#include <charconv>
#include <cmath>
#include <random>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "vmr/HqRegEx.h"

namespace orvex {

namespace {

// Shared by all patients; Anonymised() reads it through AnonymousDisplay(), so switching it
// changes every patient's display at once.
bool gAnonymousDisplay = false;

// Seeded once from std::random_device on first use; a function-local static, so it is built before
// its first caller uses it.
std::mt19937& Random() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

// A whole decimal number, optionally signed; nothing else.
bool ParseDecimal(std::string_view text, int& value) {
  // A single leading '+' is dropped because std::from_chars does not accept it: "+12" gives 12,
  // "-5" gives -5, while "+", "" and "12a" fail because the whole text must be consumed.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Date as YYYY-MM-DD, with " HH:MM:SS" only when some time part is non-zero; milliseconds are
// decoded but never printed.
std::string DobText(TDateTime dob) {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  DecodeDate(dob, y, m, d);
  std::string out = Format("%.4d-%.2d-%.2d", {y, m, d});
  DecodeTime(dob, h, n, s, ms);
  if (h != 0 || n != 0 || s != 0) out += Format(" %.2d:%.2d:%.2d", {h, n, s});
  return out;
}

// Every attribute value is escaped, so that any name reads back.
void AppendAttr(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += "=\"";
  out += XmlEscape(value);
  out += '"';
}

}  // namespace

bool AnonymousDisplay() { return gAnonymousDisplay; }
void SetAnonymousDisplay(bool on) { gAnonymousDisplay = on; }

const std::string& SexText(int genderId) {
  static const std::array<std::string, 3> texts{"Person", "Mann", "Kvinne"};
  // Any code outside 0..2 falls back to the first text.
  return texts[genderId >= 0 && genderId <= 2 ? static_cast<std::size_t>(genderId) : 0];
}

TPatient::TPatient(void* owner) : Owner(owner), vmr_(std::make_unique<TVMR>(this)) {
  // Set before Clear because Clear does not reset the exclusion reason.
  exclusionReason_ = 0;
  Clear();
}

TPatient::~TPatient() = default;

void TPatient::AssignTo(TPatient& /*dest*/) const { throw EPatientError("PleaseVerify TPatient.Assign"); }

void TPatient::Clear() {
  // Events are paused so SetGenderId inside the reset fires nothing, then restored, so listeners
  // get a single event once everything is cleared.
  const bool events = EventsEnabled;
  EventsEnabled = false;
  // The placeholder starts with '#', so ParseDecimal rejects it and Valid() is false for every
  // cleared patient.
  id_ = "#" + std::to_string(std::uniform_int_distribution<int>(0, 2147483646)(Random()));
  SetGenderId(0);
  fullName_.clear();
  doctor_.clear();
  vmr_->Clear();
  StoredValues.Clear();
  dob_ = 0;
  NationalId.clear();
  EventsEnabled = events;
  TriggerChangeEvent();
}

void TPatient::TriggerChangeEvent() {
  if (!EventsEnabled || !OnChange) return;
  LogObject().Add("THqPatient.TriggerChangeEvent");
  OnChange(*this);
}

void TPatient::SetID(std::string_view id) {
  // Setting the same key again keeps the patient and its record untouched.
  if (id == id_) return;
  if (!vmr_->Empty())
    LogObject().Add(Format("THqPatient.Set_ID: Clearing %s for %s, VMR.Count=%d", {id_, id, vmr_->Count()}));
  // The copy is taken before Clear because Clear overwrites id_, which the view may point into.
  // Listeners see one event from Clear and another after the new key is set.
  const std::string newId(id);  // id may view our own key
  Clear();
  id_ = newId;
  TriggerChangeEvent();
}

int TPatient::PersonId() const {
  int value = 0;
  // "-1" skips the decimal branch, and the hex branch then rejects it for its leading '-', so it
  // gives 0. Decimal "42" gives 42.
  if (id_ != "-1" && ParseDecimal(id_, value)) return value;
  int hex = 0;
  const std::string_view digits = id_;
  if (!digits.empty()) {
    // Fallback: the whole key read as hexadecimal and negated, e.g. "1A" gives -26. "#123" fails
    // to parse and gives 0.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), hex, 16);
    if (ec == std::errc() && end == digits.data() + digits.size() && digits.front() != '-' && digits.front() != '+')
      return -hex;
  }
  return 0;
}

// Writes id_ directly: unlike SetID, the record is kept and no change event fires.
void TPatient::SetPersonId(int id) { id_ = std::to_string(id); }

bool TPatient::Valid() const {
  int value = 0;
  return ParseDecimal(id_, value) && value > 0;
}

void TPatient::SetGenderId(int genderId) {
  // Codes other than 1 and 2 become 0, and an unchanged code fires no event.
  const std::uint8_t code = genderId == 1 || genderId == 2 ? static_cast<std::uint8_t>(genderId) : 0;
  if (code == genderId_) return;
  genderId_ = code;
  TriggerChangeEvent();
}

std::string TPatient::Doctor() const {
  if (!doctor_.empty()) return doctor_;
  double score = 0;
  std::string docId;
  const TDateTime now = Now();
  // Asks the record for the author with the best score between now and 3650 days back. The score
  // is discarded and only the code is kept.
  vmr_->DocInPeriod(score, docId, now, now - 3650);
  return Trim(AnsiUpperCase(docId));
}

void TPatient::SetDoctor(std::string_view doctor) { doctor_ = Trim(AnsiUpperCase(doctor)); }

// TDateTime counts days, so dividing by 365.25 gives years, e.g. 7305.0 days gives 20.0.
double TPatient::Age() const { return (Now() - dob_) / 365.25; }

std::string TPatient::AgeText() const { return Format("%.0f ", {Age()}) + "år"; }

std::string TPatient::FullName() const {
  std::string name;
  // Anonymised patients and patients with no name get sex and age, such as SexText(0) + ", " + "54
  // år". The "ID" + key fallback can therefore only apply when the trimmed stored name is blank.
  if (fullName_.empty() || Anonymised()) name = SexStr() + ", " + AgeText();
  else name = Trim(fullName_);
  if (name.empty()) name = "ID" + id_;
  return name;
}

std::string TPatient::FirstName() const {
  if (Anonymised()) return AgeText();
  // "Nordmann, Ola" gives "Ola", "A, B, C" gives "B", and "Ola Nordmann" without a comma gives the
  // first word, "Ola".
  const std::size_t comma = fullName_.find(',');
  if (comma == std::string::npos) {
    const std::string name = Trim(fullName_);
    return name.substr(0, name.find(' '));
  }
  const std::size_t next = fullName_.find(',', comma + 1);
  return Trim(std::string_view(fullName_).substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1));
}

std::string TPatient::LastName() {
  if (Anonymised()) return SexStr();
  const std::size_t comma = fullName_.find(',');
  if (comma == std::string::npos) {
    // The trimmed name is stored back before the last word after a space or tab is taken: "Ola
    // Nordmann " gives "Nordmann".
    fullName_ = Trim(fullName_);
    const std::size_t gap = fullName_.find_last_of(" \t");
    return gap == std::string::npos ? fullName_ : fullName_.substr(gap + 1);
  }
  return Trim(std::string_view(fullName_).substr(0, comma));
}

std::string TPatient::VisualId() const {
  std::string id;
  // The first six characters, a space, then the rest. Without a national id, DOB() is used, which
  // is randomised while anonymised.
  if (!NationalId.empty()) id = NationalId.substr(0, 6) + " " + (NationalId.size() > 6 ? NationalId.substr(6) : "");
  else id = DateToStr(DOB());
  return Trim(id) + " - " + FullName();
}

TDateTime TPatient::DOB() const {
  // The day is redrawn on every call between 1 and the month's length, so two reads can differ. A
  // date of 0 or below is returned as stored.
  if (!Anonymised() || dob_ <= 0) return dob_;
  int y = 0, m = 0, d = 0;
  DecodeDate(dob_, y, m, d);
  const int day = std::uniform_int_distribution<int>(1, DaysInAMonth(y, m))(Random());
  return EncodeDate(y, m, day);
}

std::string TPatient::DisplayLine(bool isoDate, char separator) const {
  const std::string sep(1, separator);
  // Anonymised lines show only the birth year; the other forms show the full stored date.
  if (Anonymised()) return std::to_string(YearOf(dob_)) + sep + FullName();
  if (isoDate) return DobText(dob_) + sep + FullName();
  return DateToStr(dob_) + sep + FullName();
}

std::string TPatient::GetStoredValue(std::string_view name) const { return StoredValues.Values(name); }

void TPatient::SetStoredValue(std::string_view name, std::string_view value) { StoredValues.SetValue(name, value); }

std::string TPatient::AsXML(int mode, TXmlEncoding encoding) const {
  std::string out = "<row type=\"0\" ";
  AppendAttr(out, "patid", id_);
  out += ' ';
  AppendAttr(out, "patdob", DobText(dob_));
  out += ' ';
  AppendAttr(out, "patsex", std::to_string(genderId_));
  out += ' ';
  AppendAttr(out, "patname", FullName());
  out += ' ';
  AppendAttr(out, "docid", Doctor());
  out += "/>\r\n";
  // Mode 0 lists the stored values and omits the record. Any other mode appends the record
  // instead, with true passed to it when mode is 2 or higher.
  if (mode == 0) {
    for (int i = 0; i < StoredValues.Count(); ++i) {
      out += "<stored_value ";
      AppendAttr(out, "patid", id_);
      out += ' ';
      AppendAttr(out, "name", StoredValues.Names(i));
      out += ' ';
      AppendAttr(out, "value", StoredValues.ValueFromIndex(i));
      out += "/>\r\n";
    }
    return EncodeXmlText(out, encoding);
  }
  // The patient row is encoded separately and the record's own output is appended after it.
  return EncodeXmlText(out, encoding) + vmr_->AsXML(mode >= 2, encoding);
}

double TPatient::LabValue(int varId) const { return vmr_->LabValueOn(varId, kAnyDate); }

double TPatient::GoalValue(int varId) const { return vmr_->LatestGoalValue(varId); }

int TPatient::SmokingStatus(TDateTime aDate) const {
  // The record's matching entry is returned through this pointer and discarded.
  TLabEntry* entry = nullptr;
  return vmr_->SmokingStatus(entry, false, aDate);
}

double TPatient::BMI(TDateTime aDate) const {
  TVMR& vmr = *vmr_;
  double result = -1;
  TDateTime bmiDate = 0;
  bool haveBmi = false;
  // A recorded index counts only when the classificator accepts its value.
  if (const TLabEntry* bmi = vmr.LatestLab(kVarBmi, aDate, 0)) {
    if (LabClassificator().IsValid(kVarBmi, bmi->Value())) {
      result = bmi->Value();
      bmiDate = bmi->Date;
      haveBmi = true;
    }
  }
  const TLabEntry* weight = vmr.LatestLab(kVarWeight, aDate, 0);
  if (weight == nullptr) return result;
  // A recorded index at most 30 days older than the newest weight wins.
  if (haveBmi && bmiDate + 30 >= weight->Date) return result;
  // Thresholds in days since birth: 6570 for code 1, otherwise 5840.
  const double adult = genderId_ == 1 ? 6570 : 5840;
  // When aDate is within the threshold of birth, a height within 180 days either side of the
  // weight is used. Otherwise the newest height from dob + threshold up to now is used.
  const TLabEntry* height = aDate - dob_ <= adult ? vmr.LatestLab(kVarHeight, weight->Date + 180, weight->Date - 180)
                                                  : vmr.LatestLab(kVarHeight, Now(), dob_ + adult);
  if (height != nullptr && height->Value() > 0 && weight->Value() > 0) {
    // Heights above 3 are taken as centimetres: 175 becomes 1.75, and 70 kg gives 70 / 3.0625 ≈
    // 22.9.
    const double metres = height->Value() > 3 ? height->Value() / 100 : height->Value();
    result = weight->Value() / (metres * metres);
  }
  return result;
}

}  // namespace orvex
