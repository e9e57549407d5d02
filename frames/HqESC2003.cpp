#include "frames/HqESC2003.h"

#include <cmath>

#include "frames/HqRecordView.h"
#include "frames/HqRiskModels.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "general/HqTranslate.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

const std::array<std::string, kESCGroupCount> kCodes{"1",    "2a.40f", "2a.30f", "2a.25f", "2a.20f", "2a.15f",
                                                     "2b.1", "2b.2",   "2b.3",   "2c.1",   "2c.2",   "3",
                                                     "4a",   "4b",     "4c",     "4d",     "U"};
const std::array<std::string, kESCGroupCount> kDescriptions{
    "Etablert karsykdom",     "Risiko over 40%",         "Risiko overstiger 30%",
    "Risiko overstiger 25%",  "Risiko overstiger 20%",   "Risiko overstiger 15%",
    "Blodtrykk over 180/110", "LDL-kolesterol over 6",   "Kolesterol over 8",
    "Diabetes 1 og mikroalbuminuri", "Diabetes type 2",  "Familiær CHD",
    "Normal risiko 65-74",    "Normal risiko 50-64",     "Normal risiko 40-49",
    "Normal risiko 30-39",    "Uklassifisert"};
const std::array<std::string, kESCColumnCount> kColumnNames{"UPDATED", "CLASS", "AGE",  "SEX",   "CHD",  "CVA",
                                                            "ATH",     "DM",    "CHOL", "HDL",   "SBP",  "SMK",
                                                            "SCORE",   "SIMS",  "FRAMI", "SIMF", "DMFACT"};
const std::string kNone;

constexpr std::string_view kReasonEnd = " | ";

std::string PriorityReason(int group) {
  return Format("Prioriteringsgruppe: %s (ESC2003)", {kDescriptions[static_cast<std::size_t>(group)]});
}

}  // namespace

TESC2003::TESC2003(TScoreModel& score) : score_(score) { Columns.fill("-1"); }

const std::string& TESC2003::GroupCode(int group) {
  return group >= 0 && group < kESCGroupCount ? kCodes[static_cast<std::size_t>(group)] : kNone;
}

const std::string& TESC2003::GroupDescription(int group) {
  return group >= 0 && group < kESCGroupCount ? kDescriptions[static_cast<std::size_t>(group)] : kNone;
}

const std::string& TESC2003::ColumnName(int column) {
  return column >= 0 && column < kESCColumnCount ? kColumnNames[static_cast<std::size_t>(column)] : kNone;
}

double TESC2003::StandardCholesterol(int sex, double age) {
  return sex == 1 ? (age - 30) * 1.0 / 40 + 5.5 : (age - 30) * 1.5 / 40 + 5.3;
}

double TESC2003::StandardSystolic(int sex, double age) {
  const double over30 = std::max(age - 30, 0.0);
  return sex == 1 ? over30 * 25 / 40 + 130 : over30 * 40 / 40 + 120;
}

int TESC2003::AgeGroup(double age) {
  const double years = std::floor(age);
  if (years >= 30 && years <= 39) return 15;
  if (years >= 40 && years <= 49) return 14;
  if (years >= 50 && years <= 64) return 13;
  if (years >= 65 && years <= 74) return 12;
  return kESCUnclassified;
}

bool TESC2003::SetGroup(int group) {
  if (age_ >= 74 && group >= 1 && group <= 5) return false;
  if ((Group == 9 || Group == 10) && group >= 1 && group <= 8) return false;
  if (Group >= 6 && Group <= 8 && group >= 1 && group <= 5) return false;
  if (group >= Group) return false;
  Group = group;
  return true;
}

std::string TESC2003::Row() const {
  std::string row;
  for (int c = 0; c < kESCColumnCount; ++c) {
    row += Columns[static_cast<std::size_t>(c)];
    row += '\t';
  }
  return row;
}

void TESC2003::Load(std::string_view id) {
  if (id == Columns[kESCColumnCount]) return;
  CholesterolForRisk = HDLForRisk = SystolicForRisk = -1;
  Columns[kESCColumnCount] = std::string(id);
  auto it = cache_.find("PAT_" + std::string(id));
  if (it == cache_.end()) return;
  const std::vector<std::string> fields = SplitString(it->second, '\t');
  for (int c = 0; c < kESCColumnCount; ++c)
    Columns[static_cast<std::size_t>(c)] = static_cast<std::size_t>(c) < fields.size() ? fields[static_cast<std::size_t>(c)] : "";
  Group = kESCUnclassified;
  for (int g = 0; g < kESCGroupCount; ++g)
    if (kCodes[static_cast<std::size_t>(g)] == Columns[ecClass]) {
      Group = g;
      break;
    }
  int dm = 0, sims = 0, simf = 0;
  double score = 0, frami = 0;
  if (TryStrToInt(Columns[ecDM], dm) && TryStrToFloat(Columns[ecScore], score) &&
      TryStrToFloat(Columns[ecFrami], frami) && TryStrToInt(Columns[ecSimS], sims) &&
      TryStrToInt(Columns[ecSimF], simf)) {
    DiabetesType = dm;
    Score60 = score;
    Framingham60 = frami;
    ScoreSubstitutions = sims;
    FraminghamSubstitutions = simf;
  } else {
    DiabetesType = ScoreSubstitutions = FraminghamSubstitutions = -1;
    Score60 = Framingham60 = -1;
  }
}

int TESC2003::Classify(const TRecordView& patient) {
  // 1. start
  Load(patient.ID());
  Patient = &patient.Patient();
  Score60 = ScoreNow = Framingham60 = FraminghamNow = 100;
  Explanation.clear();
  Missing.clear();
  ScoreSubstitutions = FraminghamSubstitutions = 0;
  DiabetesFactor = 1;
  Group = kESCUnclassified;
  const double age = patient.Age();
  age_ = age;
  const double years = std::floor(age);
  const int sex = patient.GenderId();
  SetGroup(AgeGroup(age));
  for (int c = 0; c < kESCColumnCount; ++c) Columns[static_cast<std::size_t>(c)] = "-1";
  Columns[ecSex] = IntToStr(sex);
  Columns[ecAge] = Format("%.0f", {age});

  // 2. established disease
  if (patient.HasDx(dkCHD)) {
    SetGroup(0);
    Explanation += "CHD";
    Explanation += kReasonEnd;
    Columns[ecCHD] = "1";
  }
  if (patient.HasDx(dkStroke)) {
    SetGroup(0);
    Explanation += "CVA";
    Explanation += kReasonEnd;
    Columns[ecCVA] = "1";
  }
  if (patient.HasDx(dkPeripheralArterial)) {
    SetGroup(0);
    Explanation += "PVD";
    Explanation += kReasonEnd;
    Columns[ecATH] = "1";
  }

  // 3. diabetes
  DiabetesType = patient.HasDx(dkDiabetesType1) ? 1 : patient.HasDx(dkDiabetesType2) ? 2 : 0;
  if (DiabetesType == 1) {
    TDateTime lastMeasured = -1;
    if (patient.HasMicroalbuminuria(lastMeasured, Now())) {
      SetGroup(9);
      Explanation += "DM1+MICRO" + patient.Evidence();
      Explanation += kReasonEnd;
    }
  } else if (DiabetesType == 2) {
    SetGroup(10);
    Explanation += "DM2";
    Explanation += kReasonEnd;
  }
  Columns[ecDM] = IntToStr(DiabetesType);

  // 4.-6. values and the values used for the risks
  Explanation += LookupText("BasisLast", false);
  Cholesterol = patient.LabValue(kVarCholesterol);
  LDL = patient.LabValue(kVarLdl);
  Systolic = patient.LabValue(kVarSystolic);
  Diastolic = patient.LabValue(kVarDiastolic);
  HDL = patient.LabValue(kVarHdl);
  MaxSystolic = patient.MaxLabValue(kVarSystolic);
  MaxDiastolic = patient.MaxLabValue(kVarDiastolic);
  MaxCholesterol = patient.MaxLabValue(kVarCholesterol);
  MaxLDL = patient.MaxLabValue(kVarLdl);
  CholesterolForRisk = LabClassificator().IsValid(kVarCholesterol, Cholesterol) ? Cholesterol
                                                                                 : StandardCholesterol(sex, years);
  HDLForRisk = score_.GetHDL(patient);
  SystolicForRisk = Systolic > 0 ? Systolic : StandardSystolic(sex, years);
  const int lvh = patient.HasDx(dkHypertensiveHeart) ? 1 : 0;

  // 7. extreme values
  if (MaxSystolic >= 180 || MaxDiastolic >= 110) {
    SetGroup(6);
    Explanation += PriorityReason(6);
    Explanation += kReasonEnd;
  }
  if (MaxLDL >= 6 && SetGroup(7)) {
    Explanation += PriorityReason(7);
    Explanation += kReasonEnd;
  }
  if (MaxCholesterol >= 8 && SetGroup(8)) {
    Explanation += PriorityReason(8);
    Explanation += kReasonEnd;
  }

  // 8.-9. smoking and the parameter summary
  const int status = patient.SmokingStatus();
  const int smoker = status == ssCurrent ? 1 : 0;
  struct TParam {
    double Raw;
    double Used;
    int Var;
    int Column;
    const char* Item;
    bool CountsForScore;
  };
  const TParam params[] = {{Cholesterol, CholesterolForRisk, kVarCholesterol, ecChol, "CHOL=%.2f ", true},
                           {HDL, HDLForRisk, kVarHdl, ecHDL, "HDL=%.2f ", false},
                           {Systolic, SystolicForRisk, kVarSystolic, ecSBP, "SBP=%.0f ", true}};
  for (const TParam& p : params) {
    if (p.Raw > 0) {
      Columns[static_cast<std::size_t>(p.Column)] = Format("%g", {p.Raw});
    } else {
      Explanation += "STD-";
      Missing += LabClassificator().VarName(p.Var) + " ";
      ++FraminghamSubstitutions;
      if (p.CountsForScore) ++ScoreSubstitutions;
    }
    Explanation += Format(p.Item, {p.Used});
  }
  if (status != ssUnknown) {
    Columns[ecSmk] = Format("%d", {smoker});
  } else {
    Missing += LabClassificator().VarName(kVarSmokingStatus) + " ";
    Explanation += "STD-";
    ++ScoreSubstitutions;
    ++FraminghamSubstitutions;
  }
  Explanation += LookupText("Smoker", true) + Format("=%d", {smoker});
  Columns[ecSimS] = IntToStr(ScoreSubstitutions);
  Columns[ecSimF] = IntToStr(FraminghamSubstitutions);

  // 10.-11. risks
  Score60 = score_.Score(sex, 60, smoker, SystolicForRisk, CholesterolForRisk);
  ScoreNow = score_.Score(sex, years, smoker, SystolicForRisk, CholesterolForRisk);
  if (Group == 0) {
    Framingham60 = 100;
  } else {
    if (DiabetesType > 0) {
      DiabetesFactor = sex == 2 ? 4 : 2;
      Columns[ecDMFact] = Format("%.0f", {DiabetesFactor});
      Score60 *= DiabetesFactor;
      ScoreNow *= DiabetesFactor;
    }
    Framingham60 = TScoreModel::Framingham(sex, 60, CholesterolForRisk, HDLForRisk, SystolicForRisk, smoker,
                                           DiabetesType, lvh);
    FraminghamNow = TScoreModel::Framingham(sex, years, CholesterolForRisk, HDLForRisk, SystolicForRisk, smoker,
                                            DiabetesType, lvh);
    if (Framingham60 >= 40) SetGroup(1);
    else if (Framingham60 >= 30) SetGroup(2);
    else if (Framingham60 >= 25) SetGroup(3);
    else if (Framingham60 >= 20) SetGroup(4);
    else if (Framingham60 <= 0) SetGroup(kESCUnclassified);
  }

  // 12. familial coronary disease
  if (patient.MaxLabValue(kVarFamilialChd) > 0) SetGroup(11);

  // 13. the row
  Columns[ecScore] = Format("%.1f", {Score60});
  Columns[ecFrami] = Format("%.1f", {Framingham60});
  Columns[ecUpdated] = DateTimeToStr(Now());
  Columns[ecClass] = GroupCode(Group);
  cache_["PAT_" + Columns[kESCColumnCount]] = Row();
  return Group;
}

}  // namespace orvex
