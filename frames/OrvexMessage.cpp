/*
 * Builds the readable and identifying forms of guideline messages: kind names, a text dump of a
 * message's evidence, and a CRC-32 used to key message bodies. Make stamps the creation time and
 * copies its arguments. It then derives Key from counter, level, module, id and person, and
 * BodyKey from the person and the checksum of the body as given. Only after that does it put Key
 * in place of each "{MSGID}" in the body, so BodyKey never depends on the counter.
 */
#include "frames/OrvexMessage.h"

#include <array>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "general/HqUtils.h"

namespace orvex {

namespace {

// Indexed by the enum's numeric value, so the order must follow TMessageKind exactly;
// kMessageKindCount sizes the array.
const std::array<std::string, kMessageKindCount> kKindNames{
    "Undefined",   "Exception", "Include",       "Exclude",      "Delegate",    "DataMissing",
    "DataFound",   "DataOld",   "DrugGive",      "DrugFound",    "DrugOld",     "DrugNotNeeded",
    "GoalMissing", "GoalReached", "GoalNotReached", "RiskLow",    "RiskMedium",  "RiskHigh"};

// Zero and negative dates, including the -1 that evidence uses for missing, print as "-".
std::string DateText(TDateTime date) { return date > 0 ? IsoDate(false, date) : std::string("-"); }

}  // namespace

const std::string& MessageKindName(TMessageKind kind) {
  // A value cast from outside the 18 kinds, e.g. 200, falls back to "Undefined" at index 0.
  const auto k = static_cast<std::size_t>(kind);
  return k < kKindNames.size() ? kKindNames[k] : kKindNames[0];
}

std::string TMessageEvidence::AsText() const {
  std::string out;
  for (const TEvidenceValue& v : Values) {
    out += "value ";
    out += v.Name.empty() ? "?" : v.Name;
    if (v.Variable >= 0) out += Format(" (variable %d)", {v.Variable});
    out += " = ";
    // Text is preferred over the number; otherwise -1 prints as "missing" and any other value in
    // %g form, e.g. 7.25 as "7.25".
    out += !v.Text.empty() ? v.Text : v.Value == -1 ? std::string("missing") : Format("%g", {v.Value});
    out += Format(" [%s", {DateText(v.Date)});
    if (v.Source >= 0) out += Format(", source %d", {v.Source});
    out += "]\n";
  }
  for (const TEvidenceComparison& c : Comparisons) {
    out += Format("compared %s %g with %g", {c.Subject, c.Value, c.Goal});
    if (!c.Basis.empty()) out += " (" + c.Basis + ")";
    out += ": " + c.Outcome + "\n";
  }
  return out;
}

std::uint32_t MessageCrc32(std::string_view text) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Each entry is one byte run through eight rounds of the reflected polynomial, so the loop
      // below needs one lookup per input byte.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starting from 0 with no final inversion, an empty text gives 0.
  std::uint32_t crc = 0;
  for (unsigned char b : text) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

TOrvexMessage TOrvexMessage::Make(std::int32_t counter, std::uint8_t level, TMessageKind kind, std::string_view body,
                                  std::string_view header, std::string_view moduleName, std::string_view id,
                                  int personId, std::string_view fullName, TDateTime dob, TResponses responses) {
  TOrvexMessage m;
  m.Created = Now();
  m.Counter = counter;
  m.Level = level;
  m.Kind = kind;
  m.Header = std::string(header);
  m.ModuleName = std::string(moduleName);
  m.Id = std::string(id);
  m.PersonId = IntToStr(personId);
  m.FullName = std::string(fullName);
  m.DOB = dob;
  m.Responses = responses;
  // For counter 42, level 3, module "DM", id "HBA1C" and person 1001 this gives
  // "000042:3!DM!HBA1C!1001".
  m.Key = Format("%.6d:%d", {counter, static_cast<int>(level)}) + "!" + m.ModuleName + "!" + m.Id + "!" + m.PersonId;
  m.BodyKey = Format("%d_%d", {personId, MessageCrc32(body)});
  // Runs after BodyKey, so the checksum covers the body without the substituted Key.
  m.Body = StringReplace(body, "{MSGID}", m.Key);
  return m;
}

}  // namespace orvex
