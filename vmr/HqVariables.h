#pragma once
// The variable dictionary. Every numeric fact in a record carries a variable
// id 0..167 (0 unclassified, 167 reserved); TLabClassificator maps the EPRs'
// own test names onto those ids, remembers what it mapped (per process and in
// one mapping file per EPR), and knows each variable's range, unit and group.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvex {

// A broken invariant of the program's own tables.
class EAssertionFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TVarId = std::uint8_t;
inline constexpr int kVarCount = 168;
inline constexpr TVarId kVarMax = 167;

// A set of variable ids (168 members). A small value type: copy it freely.
class TVarSet {
 public:
  constexpr TVarSet() = default;
  constexpr TVarSet(std::initializer_list<int> ids) {
    for (int id : ids) Include(id);
  }
  // lo..hi inclusive.
  static constexpr TVarSet Range(int lo, int hi) {
    TVarSet s;
    for (int id = lo; id <= hi; ++id) s.Include(id);
    return s;
  }
  static constexpr TVarSet All() { return Range(0, kVarMax); }

  // Ids outside 0..167 are never members and are ignored by Include/Exclude.
  constexpr bool Contains(int id) const {
    return id >= 0 && id < kVarCount && (bits_[Word(id)] & Bit(id)) != 0;
  }
  constexpr void Include(int id) {
    if (id >= 0 && id < kVarCount) bits_[Word(id)] |= Bit(id);
  }
  constexpr void Exclude(int id) {
    if (id >= 0 && id < kVarCount) bits_[Word(id)] &= ~Bit(id);
  }
  constexpr bool Empty() const { return (bits_[0] | bits_[1] | bits_[2]) == 0; }
  constexpr int Count() const {
    return std::popcount(bits_[0]) + std::popcount(bits_[1]) + std::popcount(bits_[2]);
  }
  constexpr bool IsFull() const { return *this == All(); }
  constexpr bool Intersects(const TVarSet& o) const {
    return ((bits_[0] & o.bits_[0]) | (bits_[1] & o.bits_[1]) | (bits_[2] & o.bits_[2])) != 0;
  }

  constexpr TVarSet& operator+=(const TVarSet& o) {
    for (int i = 0; i < 3; ++i) bits_[i] |= o.bits_[i];
    return *this;
  }
  constexpr TVarSet& operator*=(const TVarSet& o) {
    for (int i = 0; i < 3; ++i) bits_[i] &= o.bits_[i];
    return *this;
  }
  constexpr TVarSet& operator-=(const TVarSet& o) {
    for (int i = 0; i < 3; ++i) bits_[i] &= ~o.bits_[i];
    return *this;
  }
  friend constexpr TVarSet operator+(TVarSet a, const TVarSet& b) { return a += b; }  // union
  friend constexpr TVarSet operator*(TVarSet a, const TVarSet& b) { return a *= b; }  // intersection
  friend constexpr TVarSet operator-(TVarSet a, const TVarSet& b) { return a -= b; }  // difference
  friend constexpr bool operator==(const TVarSet&, const TVarSet&) = default;

  // Members in ascending order.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TVarId;
    using difference_type = std::ptrdiff_t;
    using pointer = const TVarId*;
    using reference = TVarId;

    constexpr const_iterator() = default;
    constexpr const_iterator(const TVarSet* set, int id) : set_(set), id_(id) { Skip(); }
    constexpr TVarId operator*() const { return static_cast<TVarId>(id_); }
    constexpr const_iterator& operator++() {
      ++id_;
      Skip();
      return *this;
    }
    constexpr const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    constexpr bool operator==(const const_iterator& o) const { return id_ == o.id_; }

   private:
    constexpr void Skip() {
      while (id_ < kVarCount && !set_->Contains(id_)) ++id_;
    }
    const TVarSet* set_ = nullptr;
    int id_ = kVarCount;
  };
  constexpr const_iterator begin() const { return const_iterator(this, 0); }
  constexpr const_iterator end() const { return const_iterator(this, kVarCount); }

  // "[3..6,8,10..12]": for log lines and test messages.
  std::string ToString() const;

 private:
  static constexpr int Word(int id) { return id >> 6; }
  static constexpr std::uint64_t Bit(int id) { return std::uint64_t{1} << (id & 63); }
  std::array<std::uint64_t, 3> bits_{};
};

// Ids that other parts of the program ask for by name.
inline constexpr TVarId kVarUnclassified = 0;
inline constexpr TVarId kVarXUnspec = 1;
inline constexpr TVarId kVarFaecesUnspec = 2;
inline constexpr TVarId kVarDuTotalProtein = 3;
inline constexpr TVarId kVarUAlbumin = 4;
inline constexpr TVarId kVarUMicroalbumin = 5;
inline constexpr TVarId kVarUAcr = 6;
inline constexpr TVarId kVarUUnspec = 7;
inline constexpr TVarId kVarHeight = 8;
inline constexpr TVarId kVarWeight = 9;
inline constexpr TVarId kVarBmi = 10;
inline constexpr TVarId kVarWaist = 11;
inline constexpr TVarId kVarHip = 12;
inline constexpr TVarId kVarBp = 13;
inline constexpr TVarId kVarSystolic = 14;
inline constexpr TVarId kVarDiastolic = 15;
inline constexpr TVarId kVarPulse = 16;
inline constexpr TVarId kVarThrombotest = 18;
inline constexpr TVarId kVarInr = 20;
inline constexpr TVarId kVarHemoglobin = 22;
inline constexpr TVarId kVarWbc = 23;
inline constexpr TVarId kVarCrp = 26;
inline constexpr TVarId kVarCholesterol = 34;
inline constexpr TVarId kVarLdl = 35;
inline constexpr TVarId kVarTriglycerides = 36;
inline constexpr TVarId kVarHdl = 37;
inline constexpr TVarId kVarCholRatio = 38;
inline constexpr TVarId kVarLpA = 39;
inline constexpr TVarId kVarGlucoseFasting = 42;
inline constexpr TVarId kVarGlucoseRandom = 43;
inline constexpr TVarId kVarHbA1c = 44;
inline constexpr TVarId kVarGlucoseChallenge = 45;
inline constexpr TVarId kVarCreatinine = 48;
inline constexpr TVarId kVarGfrEstimated = 49;
inline constexpr TVarId kVarCockcroftGault = 50;
inline constexpr TVarId kVarUricAcid = 51;
inline constexpr TVarId kVarUrea = 52;
inline constexpr TVarId kVarAlbumin = 53;
inline constexpr TVarId kVarFerritin = 76;
inline constexpr TVarId kVarTransferrin = 78;
inline constexpr TVarId kVarIronSaturation = 79;
inline constexpr TVarId kVarTsh = 80;
inline constexpr TVarId kVarSodium = 87;
inline constexpr TVarId kVarPotassium = 88;
inline constexpr TVarId kVarAlat = 121;
inline constexpr TVarId kVarGgt = 125;
inline constexpr TVarId kVarFev = 131;
inline constexpr TVarId kVarFev1 = 132;
inline constexpr TVarId kVarFev1Percent = 133;
inline constexpr TVarId kVarFvc = 134;
inline constexpr TVarId kVarPef = 135;
inline constexpr TVarId kVarLvef = 136;
inline constexpr TVarId kVarTobaccoGrams = 137;
inline constexpr TVarId kVarSmokingStatus = 138;
inline constexpr TVarId kVarDailySmoker = 139;
inline constexpr TVarId kVarQuitWish = 140;
inline constexpr TVarId kVarNutrava = 141;
inline constexpr TVarId kVarMadrs = 142;
inline constexpr TVarId kVarIcpcDx = 143;
inline constexpr TVarId kVarIcd10Dx = 144;
inline constexpr TVarId kVarBpDrug = 151;
inline constexpr TVarId kVarCdt = 146;
inline constexpr TVarId kVarFamilialChd = 156;
inline constexpr TVarId kVarPsa = 157;
inline constexpr TVarId kVarReserved = 167;

// Display groups of lab sets.
enum TVarGroup : int {
  vgOther = 0, vgUrine = 1, vgBp = 2, vgVital = 3, vgHematology = 4,
  vgLipids = 5, vgSpiro = 6, vgSmoking = 7, vgGlucose = 8, vgInterview = 9
};

struct TVarRange {
  double Min = 0;
  double Max = 9999;
};

// The version number carried in the mapping file's extension and report.
inline constexpr int kLabMapVersion = 37;

class TLabSpec;

class TLabClassificator {
 public:
  // Builds the dictionary, makes every variable of interest and checks the
  // fixed mappings it must give (EAssertionFailed otherwise).
  TLabClassificator();
  ~TLabClassificator();
  TLabClassificator(const TLabClassificator&) = delete;
  TLabClassificator& operator=(const TLabClassificator&) = delete;

  // The variable an EPR test maps to, 0 when none; never throws. A name
  // classified for the first time is cached with its key. With Normalize the
  // name is trimmed and upper-cased in place.
  TVarId MapsToLabTest(std::string_view key, std::string& name);
  TVarId MapsToLabTest(std::string_view key, std::string_view name);
  // MapsToLabTest, and the key remembered even when the name was cached.
  TVarId MapLabTest(std::string_view key, std::string_view name);
  TVarId VarOf(std::string_view name) { return MapsToLabTest(name, name); }
  // Caches name and key as the given variable; variable 0 puts the name on
  // the unknown names instead.
  void SetMapping(TVarId varId, std::string_view key, std::string_view name);

  bool IsValid(int varId, double value) const;
  static bool IsPlausibleBP(double systolic, double diastolic);
  // Empty for a variable without dictionary entry (0, 167).
  const std::string& NiceName(int varId) const;
  const std::string& VarName(int varId) const;
  static const std::string& Unit(int varId);
  static TVarRange Range(int varId);
  // Every variable but HDL cholesterol improves as it falls.
  static bool LowerIsBetter(int varId) { return varId != kVarHdl; }
  static int GroupOf(int varId);
  // "*", "URINE", "BP" ...; empty for an index out of range.
  static const std::string& GroupName(int group);
  // The id whose VarName this is (case-insensitive), -1 when none.
  int VarOfVarName(std::string_view varName) const;

  // The cache: variable and lab name of an EPR key (0 / empty when none).
  TVarId VarOfKey(std::string_view key) const;
  std::string NameOfKey(std::string_view key) const;
  // The cached variable of a lab name, -1 when the name is not cached.
  int CachedVarOfName(std::string_view name) const;
  bool IsUnknownName(std::string_view name) const;
  // Names that mapped to no variable, sorted.
  std::vector<std::string> UnknownNames() const;
  // EPR keys mapped to a variable, sorted.
  std::vector<std::string> MatchedPerVar(int varId) const;
  int CachedKeyCount() const { return static_cast<int>(keys_.size()); }
  // Each variable's matched keys as comma text, joined with ",".
  std::string MatchedNames(const TVarSet& vars) const;

  const TVarSet& Interest() const { return interest_; }
  // Names unknown under the old interest are tried again under the new one.
  void SetInterest(const TVarSet& vars);
  const TVarSet& RangeWarned() const { return rangeWarned_; }
  // Logs the success rate since the last restart and starts counting anew.
  void Restart();
  int Lookups() const { return lookups_; }
  int Hits() const { return hits_; }
  int Restarts() const { return restarts_; }

  // Program folder + "Lookup/LABMAP-" + EPR name + ".037"; empty when the
  // EPR name cannot be part of a file name.
  static std::string MapFileName(std::string_view eprName);
  // Writes the mapping file and its ".TXT" report; false on failure.
  bool SaveToFile(std::string_view eprName);
  // Reads the mapping file into the cache; false when missing or unreadable.
  bool LoadFromFile(std::string_view eprName);

  // The dictionary entry of a variable, nullptr for 0, 167 and ids out of range.
  const TLabSpec* Spec(int varId) const;
  TLabSpec* Spec(int varId);

  std::uint8_t LogLevel = 0;
  bool Normalize = false;

 private:
  struct TNameEntry {
    TVarId Var = 0;
    bool Cached = false;   // in NameToVar
    bool Unknown = false;  // on UnknownNames
    std::string Name;      // as first seen
  };
  struct TKeyEntry {
    std::string Key;
    TVarId Var = 0;
    std::string Name;
  };
  struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using TFoldedMap = std::unordered_map<std::string, TNameEntry, TTextHash, std::equal_to<>>;
  using TFoldedIndex = std::unordered_map<std::string, std::size_t, TTextHash, std::equal_to<>>;

  void BuildDictionary();
  void CheckFixedMappings();
  void ClearCaches();
  TVarId Lookup(std::string_view key, std::string_view name);
  TVarId Classify(std::string_view name);
  // SetMapping without counting a hit: for mappings that were not looked up.
  void StoreMapping(TVarId varId, std::string_view key, std::string_view name);
  void RebuildKeyIndex();

  std::array<std::unique_ptr<TLabSpec>, kVarCount> specs_;
  TVarSet interest_ = TVarSet::All();
  TVarSet rangeWarned_;
  int lookups_ = 0;
  int hits_ = 0;
  int restarts_ = 0;

  // NameToVar and UnknownNames share one index by folded name.
  TFoldedMap names_;
  // KeyToVar and KeyToName in the order the keys were first stored.
  std::vector<TKeyEntry> keys_;
  TFoldedIndex keyIndex_;
  // Per variable: folded key -> key as stored; sorted.
  std::array<std::map<std::string, std::string>, kVarCount> matchedPerVar_;
  std::string foldBuf_;
};

// The process-wide classifier, created on first use.
TLabClassificator& LabClassificator();
// Replaces the process-wide classifier by a new one (new EPR connected);
// references to the old one become invalid.
TLabClassificator& RenewLabClassificator();

}  // namespace orvex
