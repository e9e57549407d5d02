/*
 * Maps lab test names from patient records to numbered variables, and gives each variable a
 * plausible value range, a unit and a display group. A lookup goes from MapLabTest or
 * MapsToLabTest to Lookup. Lookup checks a case-folded name cache, where a known result returns at
 * once, and otherwise asks Classify to try each variable's TLabSpec in id order. SetMapping and
 * StoreMapping then record the result in three places: the name cache, the key list with its
 * index, and a per-variable set of keys. SaveToFile and LoadFromFile carry the learned keys
 * between runs. One process-wide instance is created on demand and can be replaced.
 */
#include "vmr/HqVariables.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "platform/SystemInfo.h"
#include "platform/TextEncoding.h"
#include "vmr/HqLabSpec.h"
#include "vmr/HqVariablesTable.h"

namespace orvex {

// ---------------------------------------------------------------------------
// TVarSet

std::string TVarSet::ToString() const {
  // Runs of consecutive ids are collapsed. For the ids {1,2,3,5,7,8} the result is "[1..3,5,7,8]":
  // a run of two is written with a comma, a longer run with "..".
  std::string out = "[";
  int id = 0;
  while (id < kVarCount) {
    if (!Contains(id)) {
      ++id;
      continue;
    }
    int last = id;
    while (last + 1 < kVarCount && Contains(last + 1)) ++last;
    if (out.size() > 1) out.push_back(',');
    out += std::to_string(id);
    // A run of exactly two, such as 7 and 8, is written as "7,8" rather than "7..8".
    if (last > id) out += (last == id + 1 ? "," : "..") + std::to_string(last);
    id = last + 1;
  }
  out.push_back(']');
  return out;
}

// ---------------------------------------------------------------------------
// Ranges, units and groups

namespace {

struct TRangeRow {
  TVarId Id;
  double Min;
  double Max;
  const char* Unit;
};

// Variables not listed here keep the default TVarRange and an empty unit. SetInterest warns about
// variables of interest that still have that default maximum.
constexpr TRangeRow kRanges[] = {
    {4, 0, 10000, ""},          {8, 140, 210, "cm"},       {9, 40, 250, "kg"},        {10, 10, 50, "kg/m2"},
    {11, 40, 200, "cm"},        {12, 40, 200, "cm"},       {13, 70, 250, "mmHg"},     {14, 70, 250, "mmHg"},
    {15, 40, 140, "mmHg"},      {16, 40, 250, "1/min"},    {20, 0.1, 15, ""},         {26, 0, 500, ""},
    {34, 1.5, 20, "mmol/l"},    {35, 0.7, 15, "mmol/l"},   {36, 0.3, 50, "mmol/l"},   {37, 0.3, 4.5, "mmol/l"},
    {42, 3.01, 40, "mmol/l"},   {43, 3.01, 40, "mmol/l"},  {44, 4, 20, "%"},          {48, 20, 2000, ""},
    {74, 0, 500000, ""},        {89, 2.01, 2.99, ""},      {131, 1, 8, ""},           {132, 1, 7, ""},
    {133, 20, 130, ""},         {134, 1, 8, ""},           {135, 50, 900, ""},        {136, 0.1, 0.9, ""},
    {137, 0, 60, ""},           {138, 0, 3, ""},           {139, 0, 1, ""},           {140, 0, 3, ""},
    {141, 15, 45, "points"},    {142, 0, 60, ""},          {143, 0, 1, ""},           {144, 0, 1, ""},
    {156, 0, 1, ""},
};

// Variable 0 takes any value a single-precision field can hold.
constexpr double kUnclassifiedMax = 999999668224.0;

struct TRangeTable {
  std::array<TVarRange, kVarCount> Ranges{};
  std::array<std::string, kVarCount> Units{};
  TRangeTable() {
    Ranges[0].Max = kUnclassifiedMax;
    for (const TRangeRow& row : kRanges) {
      Ranges[row.Id] = TVarRange{row.Min, row.Max};
      Units[row.Id] = row.Unit;
    }
  }
};

// Built once, on first use, as a function-local static.
const TRangeTable& RangeTable() {
  static const TRangeTable table;
  return table;
}

// Returns a reference to a static string, so callers can hold the returned reference for as long
// as they like.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

// Names and keys compare without case. ASCII is folded in place, the rare
// name with other letters goes through the full folding.
void FoldTo(std::string& out, std::string_view s) {
  // If a byte of 0x80 or above is met, the partial ASCII result is thrown away and the whole
  // string is folded again by AnsiUpperCase. For example, "p-kol" becomes "P-KOL" in the fast
  // loop.
  out.clear();
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = AnsiUpperCase(s);
      return;
    }
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
}

std::string Folded(std::string_view s) {
  std::string out;
  FoldTo(out, s);
  return out;
}

// Classifier lines that report an outcome; never a dialog before the doctor.
constexpr std::uint8_t kOutcomeLevel = 1;

}  // namespace

// Out-of-range ids give an empty unit rather than failing.
const std::string& TLabClassificator::Unit(int varId) {
  if (varId < 0 || varId >= kVarCount) return EmptyText();
  return RangeTable().Units[static_cast<std::size_t>(varId)];
}

TVarRange TLabClassificator::Range(int varId) {
  if (varId < 0 || varId >= kVarCount) return TVarRange{};
  return RangeTable().Ranges[static_cast<std::size_t>(varId)];
}

// Both bounds are inclusive. For variable 13 (70..250 mmHg), a value of 250 is valid and 251 is
// not.
bool TLabClassificator::IsValid(int varId, double value) const {
  if (varId < 0 || varId >= kVarCount) return false;
  const TVarRange r = Range(varId);
  return r.Min <= value && value <= r.Max;
}

// Reading 120/80 has a gap of 40 and passes. Reading 200/190 has both values in range but a gap of
// only 10, so it fails.
bool TLabClassificator::IsPlausibleBP(double systolic, double diastolic) {
  const double gap = systolic - diastolic;
  return systolic >= 70 && systolic <= 250 && diastolic >= 40 && diastolic <= 140 && gap >= 20 && gap <= 160;
}

int TLabClassificator::GroupOf(int varId) {
  struct TGroupRange {
    int Lo, Hi, Group;
  };
  // Tested in this order: the narrow ranges inside 8..16 and 137..142 first.
  static constexpr TGroupRange kGroups[] = {
      {3, 7, vgUrine},      {13, 15, vgBp},       {141, 142, vgInterview}, {137, 140, vgSmoking}, {8, 16, vgVital},
      {22, 33, vgHematology}, {34, 40, vgLipids}, {41, 47, vgGlucose},     {131, 135, vgSpiro},
  };
  // The first range that holds the id wins. So 13 gives vgBp and not vgVital, 141 gives
  // vgInterview, and 150 falls through to vgOther.
  for (const TGroupRange& g : kGroups)
    if (varId >= g.Lo && varId <= g.Hi) return g.Group;
  return vgOther;
}

const std::string& TLabClassificator::GroupName(int group) {
  static const std::array<std::string, 10> kNames = {"*",      "URINE", "BP",    "VITAL",   "HEMATOLOGY",
                                                     "LIPIDS", "SPIRO", "SMOKING", "GLUCOSE", "INTERVIEW"};
  // Group codes outside the ten names give an empty name.
  if (group < 0 || group >= static_cast<int>(kNames.size())) return EmptyText();
  return kNames[static_cast<std::size_t>(group)];
}

// ---------------------------------------------------------------------------
// TLabClassificator

TLabClassificator::TLabClassificator() {
  // The order matters. The specs must exist, and every variable must be of interest, before
  // CheckFixedMappings classifies its names. ClearCaches then drops anything stored during the
  // check, and Restart resets the counters; because it is the first restart, nothing is logged.
  BuildDictionary();
  SetInterest(TVarSet::All());
  CheckFixedMappings();
  ClearCaches();
  Restart();
}

TLabClassificator::~TLabClassificator() = default;

void TLabClassificator::BuildDictionary() {
  TLabSpec::ClearUsedFurstIds();
  // Clears the FurstIds that TLabSpec has recorded before the specs are built again.
  for (const TVarSpecRow& row : VarSpecRows())
    specs_[row.Id] = std::make_unique<TLabSpec>(row.Id, row.FurstId, row.Exclude, row.Include, row.VarName,
                                                row.NiceName);
}

// Names whose mapping other parts of the program take for granted.
void TLabClassificator::CheckFixedMappings() {
  struct TFixed {
    const char* Name;
    TVarId Var;
  };
  static constexpr TFixed kFixed[] = {
      {"U-Alb/Krea index", kVarUAcr}, {"U-Albumin", kVarUAlbumin}, {"P-HDL-Kolesterol", kVarHdl}, {"P-KOL", kVarCholesterol}};
  // Any mismatch throws EAssertionFailed out of the constructor, so no classificator is made.
  for (const TFixed& f : kFixed) {
    const TVarId got = VarOf(f.Name);
    if (got != f.Var)
      throw EAssertionFailed(Format("TLabClassificator.Create: \"%s\" maps to %d, expected %d",
                                    {f.Name, static_cast<int>(got), static_cast<int>(f.Var)}));
  }
}

void TLabClassificator::ClearCaches() {
  names_.clear();
  keys_.clear();
  keyIndex_.clear();
  for (auto& matched : matchedPerVar_) matched.clear();
}

// Returns null for ids out of range and for variables without a spec.
const TLabSpec* TLabClassificator::Spec(int varId) const {
  if (varId < 0 || varId >= kVarCount) return nullptr;
  return specs_[static_cast<std::size_t>(varId)].get();
}

TLabSpec* TLabClassificator::Spec(int varId) {
  if (varId < 0 || varId >= kVarCount) return nullptr;
  return specs_[static_cast<std::size_t>(varId)].get();
}

const std::string& TLabClassificator::NiceName(int varId) const {
  const TLabSpec* spec = Spec(varId);
  return spec ? spec->NiceName : EmptyText();
}

const std::string& TLabClassificator::VarName(int varId) const {
  const TLabSpec* spec = Spec(varId);
  return spec ? spec->VarName : EmptyText();
}

// A case-insensitive linear search over all variables. It returns -1 for an empty name or an
// unknown one.
int TLabClassificator::VarOfVarName(std::string_view varName) const {
  if (varName.empty()) return -1;
  for (int id = 0; id < kVarCount; ++id) {
    const TLabSpec* spec = Spec(id);
    if (spec && AnsiSameText(spec->VarName, varName)) return id;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Mapping

TVarId TLabClassificator::MapsToLabTest(std::string_view key, std::string& name) {
  // With Normalize set, the caller's own string is trimmed and upper-cased in place. MapLabTest
  // relies on this, so that it stores the normalized spelling.
  if (Normalize) name = AnsiUpperCase(Trim(name));
  return Lookup(key, name);
}

TVarId TLabClassificator::MapsToLabTest(std::string_view key, std::string_view name) {
  // This overload normalizes a copy and leaves the caller's text untouched.
  if (!Normalize) return Lookup(key, name);
  const std::string normalized = AnsiUpperCase(Trim(name));
  return Lookup(key, normalized);
}

TVarId TLabClassificator::Lookup(std::string_view key, std::string_view name) {
  // Every call counts as one lookup, even one that ends in an exception. Hits are counted only for
  // cached results and for fresh results that are classified.
  try {
    ++lookups_;
    // foldBuf_ is reused between calls, so a lookup does not allocate a new folded string each
    // time.
    FoldTo(foldBuf_, name);
    auto it = names_.find(foldBuf_);
    if (it != names_.end()) {
      // A name already found to be unknown is not classified again until SetInterest clears the
      // flag.
      if (it->second.Unknown) {
        LogObject().AddFmt("TLabClassificator.MapsToLabTest: \"%s\" found on FUnknownNames", {name}, LogLevel);
        return kVarUnclassified;
      }
      if (it->second.Cached) {
        ++hits_;
        return it->second.Var;
      }
    }
    // Reached for names never seen before. SetMapping stores the result, including an unclassified
    // one, and counts the hit.
    const TVarId varId = Classify(name);
    SetMapping(varId, key, name);
    return varId;
  } catch (const std::exception& e) {
    LogObject().AddFmt("TLabClassificator.MapsToLabTest: \"%s\" failed: %s ^r", {name, e.what()}, kOutcomeLevel);
    return kVarUnclassified;
  }
}

// Only variables in interest_ are tried, lowest id first, and the first spec that accepts the name
// decides the variable.
TVarId TLabClassificator::Classify(std::string_view name) {
  for (int id = 0; id < kVarCount; ++id) {
    if (!interest_.Contains(id)) continue;
    TLabSpec* spec = specs_[static_cast<std::size_t>(id)].get();
    if (spec && spec->MapsTo(name)) return static_cast<TVarId>(id);
  }
  return kVarUnclassified;
}

TVarId TLabClassificator::MapLabTest(std::string_view key, std::string_view name) {
  std::string n(name);
  const TVarId varId = MapsToLabTest(key, n);
  // A name found in the cache has not stored this key yet; a fresh one has,
  // and storing it again must not count a second hit.
  try {
    StoreMapping(varId, key, n);
  } catch (const std::exception& e) {
    LogObject().AddFmt("TLabClassificator.SetMapping:  failed on %s=%d, %s", {n, static_cast<int>(varId), e.what()},
                       kOutcomeLevel);
  }
  return varId;
}

// An unclassified result counts no hit. A failure to store is logged and swallowed, so the lookup
// still returns its variable.
void TLabClassificator::SetMapping(TVarId varId, std::string_view key, std::string_view name) {
  try {
    StoreMapping(varId, key, name);
    if (varId != kVarUnclassified) ++hits_;
  } catch (const std::exception& e) {
    LogObject().AddFmt("TLabClassificator.SetMapping:  failed on %s=%d, %s",
                       {name, static_cast<int>(varId), e.what()}, kOutcomeLevel);
  }
}

void TLabClassificator::StoreMapping(TVarId varId, std::string_view key, std::string_view name) {
  if (varId > kVarMax) throw std::out_of_range(Format("variable %d is not in 0..%d", {static_cast<int>(varId), 167}));
  // Names are keyed by their folded form. The first spelling seen is kept for reports; later
  // variants in a different case reuse that entry.
  TNameEntry& entry = names_[Folded(name)];
  if (entry.Name.empty()) entry.Name.assign(name);
  // An unclassified name only gets the Unknown mark; its key is not stored anywhere.
  if (varId == kVarUnclassified) {
    entry.Unknown = true;
    return;
  }
  entry.Var = varId;
  entry.Cached = true;

  std::string foldedKey = Folded(key);
  auto it = keyIndex_.find(foldedKey);
  // A new key is appended and indexed by its position in keys_. A key seen before keeps its slot,
  // and only its variable and name are updated.
  if (it == keyIndex_.end()) {
    keyIndex_.emplace(foldedKey, keys_.size());
    keys_.push_back(TKeyEntry{std::string(key), varId, std::string(name)});
  } else {
    TKeyEntry& k = keys_[it->second];
    // A key remapped to another variable leaves the old variable's list.
    if (k.Var != varId) matchedPerVar_[k.Var].erase(foldedKey);
    k.Var = varId;
    k.Name.assign(name);
  }
  // The per-variable set maps the folded key to the key as last spelled, so a later spelling
  // replaces an earlier one.
  matchedPerVar_[varId].insert_or_assign(std::move(foldedKey), std::string(key));
}

// Needed whenever keys_ shrinks, because the index holds positions and erasing entries shifts
// them.
void TLabClassificator::RebuildKeyIndex() {
  keyIndex_.clear();
  for (std::size_t i = 0; i < keys_.size(); ++i) keyIndex_.emplace(Folded(keys_[i].Key), i);
}

TVarId TLabClassificator::VarOfKey(std::string_view key) const {
  auto it = keyIndex_.find(Folded(key));
  if (it == keyIndex_.end()) return kVarUnclassified;
  const TVarId varId = keys_[it->second].Var;
  // A stored variable above kVarMax is reported as unclassified.
  return varId > kVarMax ? kVarUnclassified : varId;
}

std::string TLabClassificator::NameOfKey(std::string_view key) const {
  auto it = keyIndex_.find(Folded(key));
  return it == keyIndex_.end() ? std::string() : keys_[it->second].Name;
}

int TLabClassificator::CachedVarOfName(std::string_view name) const {
  auto it = names_.find(Folded(name));
  return it != names_.end() && it->second.Cached ? it->second.Var : -1;
}

bool TLabClassificator::IsUnknownName(std::string_view name) const {
  auto it = names_.find(Folded(name));
  return it != names_.end() && it->second.Unknown;
}

std::vector<std::string> TLabClassificator::UnknownNames() const {
  std::vector<std::string> out;
  for (const auto& [folded, entry] : names_)
    if (entry.Unknown) out.push_back(entry.Name);
  // Sorted case-insensitively. Each name appears in the first spelling it was stored with.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  return out;
}

std::vector<std::string> TLabClassificator::MatchedPerVar(int varId) const {
  std::vector<std::string> out;
  if (varId < 0 || varId >= kVarCount) return out;
  for (const auto& [folded, key] : matchedPerVar_[static_cast<std::size_t>(varId)]) out.push_back(key);
  return out;
}

// Each variable's keys form one comma text, and the texts are joined with commas. For example, a
// variable with keys X and Y next to one with no keys gives "X,Y".
std::string TLabClassificator::MatchedNames(const TVarSet& vars) const {
  std::string out;
  for (TVarId id : vars) {
    const auto& matched = matchedPerVar_[id];
    // Variables without keys add nothing, so an empty result means none at all.
    if (matched.empty()) continue;
    TStringList list;
    for (const auto& [folded, key] : matched) list.Add(key);
    out += list.CommaText();
    out.push_back(',');
  }
  // Drops the comma left after the last non-empty variable.
  if (!out.empty() && out.back() == ',') out.pop_back();
  return out;
}

// ---------------------------------------------------------------------------
// Interest and statistics

void TLabClassificator::SetInterest(const TVarSet& vars) {
  interest_ = vars;

  const std::size_t before = keys_.size();
  // Removes keys that point to the unclassified variable, then reindexes only if something was
  // removed.
  std::erase_if(keys_, [](const TKeyEntry& k) { return k.Var == kVarUnclassified; });
  if (keys_.size() != before) RebuildKeyIndex();
  // Unknown marks are cleared, and names without a cached variable are dropped, so that they are
  // classified again against the new interest. Cached names keep their variable even when it is no
  // longer of interest.
  for (auto it = names_.begin(); it != names_.end();) {
    it->second.Unknown = false;
    it = it->second.Cached ? std::next(it) : names_.erase(it);
  }
  matchedPerVar_[kVarUnclassified].clear();

  // A full set skips the range warnings, which matters for the constructor's SetInterest(All).
  if (vars.IsFull()) return;
  const double defaultMax = TVarRange{}.Max;
  for (TVarId id : vars) {
    // Warns once per variable for the life of the instance: only variables of interest with a
    // spec, and a maximum still at the default.
    if (!Spec(id) || Range(id).Max != defaultMax || rangeWarned_.Contains(id)) continue;
    LogObject().AddFmt("TLabClassificator.SetInterest: Interest, but range not set %s ^r", {VarName(id)},
                       kOutcomeLevel);
    rangeWarned_.Include(id);
  }
}

void TLabClassificator::Restart() {
  ++restarts_;
  // The rate is logged from the second restart onwards, when there were lookups. For example, 45
  // hits in 60 lookups logs "75.0% (45 of 60)".
  if (restarts_ >= 2 && lookups_ > 0)
    LogObject().AddFmt("TLabClassificator.Restart: Successrate: %.1f%% (%d of %d)",
                       {hits_ * 100.0 / lookups_, hits_, lookups_}, kOutcomeLevel);
  lookups_ = 0;
  hits_ = 0;
}

// ---------------------------------------------------------------------------
// Mapping file

std::string TLabClassificator::MapFileName(std::string_view eprName) {
  // The EPR name comes from the EPR's own settings: it must stay one file name.
  if (!IsSafeFileName(eprName)) return std::string();
  // For example, a version of 7 gives a file name ending in ".007" under the program's Lookup
  // folder.
  return ProgramFolder() + "Lookup/LABMAP-" + std::string(eprName) + Format(".%.3d", {kLabMapVersion});
}

bool TLabClassificator::SaveToFile(std::string_view eprName) {
  LogObject().Add("TLabClassificator.SaveToFile: Start", LogLevel);
  const std::string fileName = MapFileName(eprName);
  if (fileName.empty()) {
    LogObject().AddFmt("TLabClassificator.SaveToFile: EPR name \"%s\" cannot be part of a file name, not saved ^r",
                       {eprName}, kOutcomeLevel);
    return false;
  }
  try {
    TStringList lines;
    // Each line is "key=name;VARNAME". Unclassified and reserved keys are not saved.
    for (const TKeyEntry& k : keys_)
      if (k.Var != kVarUnclassified && k.Var != kVarReserved) lines.Add(k.Key + "=" + k.Name + ";" + VarName(k.Var));
    ForceDirectories(ExtractFilePath(fileName));
    lines.SaveToFile(fileName);

    // The tab-separated report lists every key of each variable of interest that has a spec. It
    // goes beside the map under the same name with a .TXT extension.
    TStringList report;
    report.Add("VerId\tEPRName\tLabName\tVarName\tNiceName");
    const std::string version = std::to_string(kLabMapVersion);
    for (TVarId id : interest_) {
      if (!Spec(id)) continue;
      for (const auto& [folded, key] : matchedPerVar_[id])
        report.Add(version + "\t" + std::string(eprName) + "\t" + key + "\t" + VarName(id) + "\t" + NiceName(id));
    }
    report.SaveToFile(ChangeFileExt(fileName, ".TXT"));
    return true;
  } catch (const std::exception& e) {
    LogObject().AddFmt("TLabClassificator.SaveToFile: failed with exception \"%s\" ^y", {e.what()}, kOutcomeLevel);
    return false;
  }
}

bool TLabClassificator::LoadFromFile(std::string_view eprName) {
  LogObject().Add("TLabClassificator.LoadFromFile: Start", LogLevel);
  const std::string fileName = MapFileName(eprName);
  if (fileName.empty()) {
    LogObject().AddFmt("TLabClassificator.LoadFromFile: EPR name \"%s\" cannot be part of a file name, not loaded ^r",
                       {eprName}, kOutcomeLevel);
    return false;
  }
  if (!FileExists(fileName)) {
    LogObject().AddFmt("TLabClassificator.LoadFromFile: File %s not found", {fileName}, kOutcomeLevel);
    return false;
  }
  // row is declared outside the try block, so the error log can name the line that failed.
  int row = 0;
  try {
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes)) throw EFOpenError("Cannot read file \"" + fileName + "\"");
    // Files written by older installations are in the Windows code page.
    TStringList lines;
    lines.SetText(EnsureUtf8(bytes));
    int loaded = 0;
    for (const std::string& line : lines) {
      ++row;
      const std::string text = line + " ";
      const std::size_t eq = text.find('=');
      // VarNames never hold ";", lab names may.
      const std::size_t semi = text.rfind(';');
      int varId = -1;
      std::string key, name;
      if (eq != std::string::npos && semi != std::string::npos && semi > eq) {
        key = Trim(std::string_view(text).substr(0, eq));
        name = Trim(std::string_view(text).substr(eq + 1, semi - eq - 1));
        varId = VarOfVarName(Trim(std::string_view(text).substr(semi + 1)));
      }
      // Covers three cases: lines without both separators in that order, unknown variable names
      // (-1), and variable 0. Each is logged and skipped, and the rest of the file still loads.
      if (varId <= 0) {
        LogObject().AddFmt("TLabClassificator.LoadFromFile: Unmapped at row %d: %s ^y", {row, line}, kOutcomeLevel);
        continue;
      }
      // A throw here ends the whole load with false, but rows already stored stay mapped.
      StoreMapping(static_cast<TVarId>(varId), key, name);
      ++loaded;
    }
    LogObject().AddFmt("TLabClassificator.LoadFromFile: Loaded %d labtests ", {loaded}, kOutcomeLevel);
    return true;
  } catch (const std::exception& e) {
    LogObject().AddFmt("TLabClassificator.LoadFromFile: Error at row %d: %s ^r", {row, e.what()}, kOutcomeLevel);
    return false;
  }
}

// ---------------------------------------------------------------------------
// The process-wide instance

namespace {
std::unique_ptr<TLabClassificator>& ClassificatorSlot() {
  static std::unique_ptr<TLabClassificator> instance;
  return instance;
}
}  // namespace

TLabClassificator& LabClassificator() {
  auto& slot = ClassificatorSlot();
  // Created on the first call and kept for the rest of the process.
  if (!slot) slot = std::make_unique<TLabClassificator>();
  return *slot;
}

TLabClassificator& RenewLabClassificator() {
  // The new instance is built before the old one is released, so a constructor that throws leaves
  // the old instance in place. References obtained earlier refer to the destroyed instance once
  // the swap is done.
  auto fresh = std::make_unique<TLabClassificator>();
  ClassificatorSlot() = std::move(fresh);
  return *ClassificatorSlot();
}

}  // namespace orvex
