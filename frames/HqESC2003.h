#pragma once
// The ESC 2003 priority-group classifier: established disease, diabetes,
// extreme values, SCORE and Framingham combine into one of 17 groups (lower
// is more urgent), with the reasons, the values that had to be replaced by
// standard values, and one tab-separated classification row per patient,
// kept for the run.
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvex {

class TPatient;
class TRecordView;
class TScoreModel;

inline constexpr int kESCGroupCount = 17;
inline constexpr int kESCUnclassified = 16;
inline constexpr int kESCColumnCount = 17;

// Column indexes of the classification row.
enum TESCColumn : int {
  ecUpdated = 0, ecClass, ecAge, ecSex, ecCHD, ecCVA, ecATH, ecDM, ecChol, ecHDL, ecSBP, ecSmk, ecScore,
  ecSimS, ecFrami, ecSimF, ecDMFact
};

class TESC2003 {
 public:
  // The SCORE model supplies the risks and the HDL rule; not owned.
  explicit TESC2003(TScoreModel& score);

  static const std::string& GroupCode(int group);
  static const std::string& GroupDescription(int group);
  // "UPDATED", "CLASS" ...
  static const std::string& ColumnName(int column);

  // Classifies the patient; leaves values, risks, explanation, missing list
  // and row in the object and the row in the cache. Returns the group.
  int Classify(const TRecordView& patient);
  // Takes the patient id; restores the cached row of a patient classified before.
  void Load(std::string_view id);

  int Group = kESCUnclassified;
  const TPatient* Patient = nullptr;     // not owned; the patient classified last
  int DiabetesType = 0;                  // -1 after a cache row that did not parse

  // Values read from the record.
  double Cholesterol = -1, LDL = -1, HDL = -1, Systolic = -1, Diastolic = -1;
  double MaxCholesterol = -1, MaxLDL = -1, MaxSystolic = -1, MaxDiastolic = -1;
  // Values used for the risks, after substitution.
  double CholesterolForRisk = -1, HDLForRisk = -1, SystolicForRisk = -1;
  double DiabetesFactor = 1;

  double Score60 = 100, ScoreNow = 100, Framingham60 = 100, FraminghamNow = 100;
  int ScoreSubstitutions = 0;       // of cholesterol, systolic pressure and smoking
  int FraminghamSubstitutions = 0;  // the same and HDL

  // The 17 columns and, last, the patient id they belong to.
  std::array<std::string, kESCColumnCount + 1> Columns;
  std::string Explanation;  // reasons, each followed by " | "
  std::string Missing;      // names of the substituted variables, each followed by " "

  // The 17 columns, each followed by a tab.
  std::string Row() const;
  int CacheSize() const { return static_cast<int>(cache_.size()); }

  // Standard values for a patient of that sex and age whose own are missing.
  static double StandardCholesterol(int sex, double age);
  static double StandardSystolic(int sex, double age);

 private:
  // False when refused.
  bool SetGroup(int group);
  static int AgeGroup(double age);

  TScoreModel& score_;
  double age_ = 0;  // of the patient being classified
  std::unordered_map<std::string, std::string> cache_;
};

}  // namespace orvex
