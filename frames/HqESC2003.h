#pragma once
// The ESC 2003 priority-group classifier: established disease, diabetes,
// extreme values, SCORE and Framingham combine into one of 17 groups (lower
// is more urgent), with the reasons, the values that had to be replaced by
// standard values, and one tab-separated classification row per patient,
// kept for the run.
//
// A classification is kept as numbers; its row, explanation and missing
// list are written when asked for, so that a batch of thousands of patients
// pays for the texts only where they are read.
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "general/HqDateTime.h"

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

// What one classification found.
struct TESCResult {
  bool Valid = false;  // false: nothing classified yet (every column "-1")
  int Group = kESCUnclassified;
  double Age = 0;
  int Sex = 0;
  bool CHD = false, CVA = false, PVD = false;
  int DiabetesType = 0;
  std::string MicroalbuminEvidence;  // type 1 with microalbuminuria: the evidence
  bool Micro = false;
  bool Extreme[3] = {false, false, false};  // reasons of groups 6, 7, 8
  double Cholesterol = -1, HDL = -1, Systolic = -1;  // as recorded (substituted when not above 0)
  double CholesterolForRisk = -1, HDLForRisk = -1, SystolicForRisk = -1;
  int SmokingStatus = 0;
  int Smoker = 0;
  double Score60 = -1, Framingham60 = -1;
  int ScoreSubstitutions = 0, FraminghamSubstitutions = 0;
  double DiabetesFactor = -1;  // -1 when not applied
  TDateTime Updated = 0;
};

class TESC2003 {
 public:
  // The SCORE model supplies the risks and the HDL rule; not owned.
  explicit TESC2003(TScoreModel& score);

  static const std::string& GroupCode(int group);
  static const std::string& GroupDescription(int group);
  // "UPDATED", "CLASS" ...
  static const std::string& ColumnName(int column);

  // Classifies the patient; leaves the values and risks in the object and
  // the classification in the cache. Returns the group.
  int Classify(const TRecordView& patient);
  // Takes the patient id; restores the cached classification of a patient classified before.
  void Load(std::string_view id);

  int Group = kESCUnclassified;
  const TPatient* Patient = nullptr;  // not owned; the patient classified last
  int DiabetesType = 0;

  // Values read from the record.
  double Cholesterol = -1, LDL = -1, HDL = -1, Systolic = -1, Diastolic = -1;
  double MaxCholesterol = -1, MaxLDL = -1, MaxSystolic = -1, MaxDiastolic = -1;
  // Values used for the risks, after substitution.
  double CholesterolForRisk = -1, HDLForRisk = -1, SystolicForRisk = -1;
  double DiabetesFactor = 1;

  double Score60 = 100, ScoreNow = 100, Framingham60 = 100, FraminghamNow = 100;
  int ScoreSubstitutions = 0;       // of cholesterol, systolic pressure and smoking
  int FraminghamSubstitutions = 0;  // the same and HDL

  // The patient id the classification belongs to.
  const std::string& Id() const { return id_; }
  // One column of the classification row ("-1" where nothing was found).
  std::string Column(int column) const;
  // The 17 columns, each followed by a tab.
  std::string Row() const;
  // Reasons, each followed by " | ", and the summary of the values used.
  std::string Explanation() const;
  // Names of the substituted variables, each followed by " ".
  std::string Missing() const;
  const TESCResult& Result() const { return result_; }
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
  std::string id_;
  TESCResult result_;
  std::unordered_map<std::string, TESCResult> cache_;  // by "PAT_" + id
};

}  // namespace orvex
