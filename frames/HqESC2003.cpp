/*
 * Implements the priority-group classifier: static tables indexed by group and column, the
 * standard values, the rule for lowering the group, and the classification itself. Classify reads
 * the record step by step. After each finding it calls SetGroup, so a more urgent group replaces
 * the current one only where SetGroup's rules allow it. The numbers end up in result_, and a copy
 * goes into the cache under "PAT_" plus the id. Column, Row, Explanation and Missing format
 * result_ only when they are called, and Load swaps in a cached result when the patient changes.
 */
#include "frames/HqESC2003.h"

#include <algorithm>
#include <cmath>

#include "frames/HqRecordView.h"
#include "frames/HqRiskModels.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqTranslate.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

// Indexed by group number, so the code and description of group g sit at index g: 0 is established
// disease and 16 the unclassified group.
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
// Returned by reference for out-of-range indexes; because it is static, the reference stays valid
// after the call.
const std::string kNone;

constexpr std::string_view kReasonEnd = " | ";

// Called only with groups 6 to 8, the extreme-value groups, so the index is always in range.
std::string PriorityReason(int group) {
  return Format("Prioriteringsgruppe: %s (ESC2003)", {kDescriptions[static_cast<std::size_t>(group)]});
}

}  // namespace

TESC2003::TESC2003(TScoreModel& score) : score_(score) {}

const std::string& TESC2003::GroupCode(int group) {
  return group >= 0 && group < kESCGroupCount ? kCodes[static_cast<std::size_t>(group)] : kNone;
}

const std::string& TESC2003::GroupDescription(int group) {
  return group >= 0 && group < kESCGroupCount ? kDescriptions[static_cast<std::size_t>(group)] : kNone;
}

const std::string& TESC2003::ColumnName(int column) {
  return column >= 0 && column < kESCColumnCount ? kColumnNames[static_cast<std::size_t>(column)] : kNone;
}

// Linear in age from 30. Sex 1 at 70 gives 40 * 1.0 / 40 + 5.5 = 6.5, and any other sex 40 * 1.5 /
// 40 + 5.3 = 6.8. Unlike the systolic value, the age is not clamped here.
double TESC2003::StandardCholesterol(int sex, double age) {
  return sex == 1 ? (age - 30) * 1.0 / 40 + 5.5 : (age - 30) * 1.5 / 40 + 5.3;
}

// Ages under 30 count as 30. At 70, sex 1 gets 40 * 25 / 40 + 130 = 155 and any other sex 40 + 120
// = 160.
double TESC2003::StandardSystolic(int sex, double age) {
  const double over30 = std::max(age - 30, 0.0);
  return sex == 1 ? over30 * 25 / 40 + 130 : over30 * 40 / 40 + 120;
}

// Whole years decide: 39.9 floors to 39 and lands in group 15. Below 30 or from 75 on, the
// unclassified group is returned.
int TESC2003::AgeGroup(double age) {
  const double years = std::floor(age);
  if (years >= 30 && years <= 39) return 15;
  if (years >= 40 && years <= 49) return 14;
  if (years >= 50 && years <= 64) return 13;
  if (years >= 65 && years <= 74) return 12;
  return kESCUnclassified;
}

// Only lowers Group; a group equal to or above the current one is refused. Risk groups 1 to 5 are
// also refused from age 74 and while the group is 6 to 8, and groups 1 to 8 while it is 9 or 10.
// Example: a type 2 diabetic (10) with a maximum systolic of 185 stays in 10, since 6 is refused.
bool TESC2003::SetGroup(int group) {
  if (age_ >= 74 && group >= 1 && group <= 5) return false;
  if ((Group == 9 || Group == 10) && group >= 1 && group <= 8) return false;
  if (Group >= 6 && Group <= 8 && group >= 1 && group <= 5) return false;
  if (group >= Group) return false;
  Group = group;
  return true;
}

// Reads result_ only, so it reflects the last Classify or Load; "-1" marks an absent value in
// every column.
std::string TESC2003::Column(int column) const {
  const TESCResult& r = result_;
  if (!r.Valid) return "-1";
  switch (column) {
    case ecUpdated: return DateTimeToStr(r.Updated);
    case ecClass: return GroupCode(r.Group);
    case ecAge: return Format("%.0f", {r.Age});
    case ecSex: return IntToStr(r.Sex);
    case ecCHD: return r.CHD ? "1" : "-1";
    case ecCVA: return r.CVA ? "1" : "-1";
    case ecATH: return r.PVD ? "1" : "-1";
    case ecDM: return IntToStr(r.DiabetesType);
    case ecChol: return r.Cholesterol > 0 ? Format("%g", {r.Cholesterol}) : "-1";
    case ecHDL: return r.HDL > 0 ? Format("%g", {r.HDL}) : "-1";
    case ecSBP: return r.Systolic > 0 ? Format("%g", {r.Systolic}) : "-1";
    // An unknown smoking status prints "-1", although the risks were computed with smoker 0.
    case ecSmk: return r.SmokingStatus != ssUnknown ? IntToStr(r.Smoker) : "-1";
    case ecScore: return Format("%.1f", {r.Score60});
    case ecSimS: return IntToStr(r.ScoreSubstitutions);
    case ecFrami: return Format("%.1f", {r.Framingham60});
    case ecSimF: return IntToStr(r.FraminghamSubstitutions);
    // Stays -1 unless Classify applied the factor, which it does only for diabetics outside group
    // 0.
    case ecDMFact: return r.DiabetesFactor > 0 ? Format("%.0f", {r.DiabetesFactor}) : "-1";
    default: return "-1";
  }
}

// The last column is followed by a tab as well, so the row ends in a tab.
std::string TESC2003::Row() const {
  std::string row;
  for (int c = 0; c < kESCColumnCount; ++c) {
    row += Column(c);
    row += '\t';
  }
  return row;
}

// Order: disease reasons, the diabetes reason, the looked-up basis text without a separator, the
// extreme-value reasons, then CHOL, HDL and SBP as used for the risks, then the smoker flag. Each
// substituted value gets "STD-" in front, e.g. "STD-CHOL=6.50 ".
std::string TESC2003::Explanation() const {
  const TESCResult& r = result_;
  if (!r.Valid) return {};
  std::string out;
  auto reason = [&out](std::string_view text) {
    out += text;
    out += kReasonEnd;
  };
  if (r.CHD) reason("CHD");
  if (r.CVA) reason("CVA");
  if (r.PVD) reason("PVD");
  // A type 1 diabetic without microalbuminuria gets no diabetes reason; "DM2" appears only for
  // type 2.
  if (r.Micro) reason("DM1+MICRO" + r.MicroalbuminEvidence);
  else if (r.DiabetesType == 2) reason("DM2");
  out += LookupText("BasisLast", false);
  for (int g = 6; g <= 8; ++g)
    if (r.Extreme[g - 6]) reason(PriorityReason(g));
  const struct {
    double Raw, Used;
    const char* Item;
  } params[] = {{r.Cholesterol, r.CholesterolForRisk, "CHOL=%.2f "},
                {r.HDL, r.HDLForRisk, "HDL=%.2f "},
                {r.Systolic, r.SystolicForRisk, "SBP=%.0f "}};
  for (const auto& p : params) {
    // Not above 0 (NaN included) counts as missing, the same test Classify uses when counting
    // substitutions.
    if (!(p.Raw > 0)) out += "STD-";
    out += Format(p.Item, {p.Used});
  }
  if (r.SmokingStatus == ssUnknown) out += "STD-";
  out += LookupText("Smoker", true) + Format("=%d", {r.Smoker});
  return out;
}

// Lists the same four variables that Explanation marks with "STD-", named by the lab
// classificator.
std::string TESC2003::Missing() const {
  const TESCResult& r = result_;
  if (!r.Valid) return {};
  std::string out;
  const TLabClassificator& names = LabClassificator();
  if (!(r.Cholesterol > 0)) out += names.VarName(kVarCholesterol) + " ";
  if (!(r.HDL > 0)) out += names.VarName(kVarHdl) + " ";
  if (!(r.Systolic > 0)) out += names.VarName(kVarSystolic) + " ";
  if (r.SmokingStatus == ssUnknown) out += names.VarName(kVarSmokingStatus) + " ";
  return out;
}

// A repeated id returns at once and keeps the current values. On a hit, result_, the group, the
// diabetes type, the risks and the substitution counts are restored; the risk inputs stay -1 until
// the next Classify.
void TESC2003::Load(std::string_view id) {
  if (id == id_) return;
  CholesterolForRisk = HDLForRisk = SystolicForRisk = -1;
  id_ = std::string(id);
  auto it = cache_.find("PAT_" + id_);
  if (it == cache_.end()) return;
  result_ = it->second;
  Group = result_.Group;
  DiabetesType = result_.DiabetesType;
  Score60 = result_.Score60;
  Framingham60 = result_.Framingham60;
  ScoreSubstitutions = result_.ScoreSubstitutions;
  FraminghamSubstitutions = result_.FraminghamSubstitutions;
}

int TESC2003::Classify(const TRecordView& patient) {
  // 1. start. Everything a cached classification would restore is computed
  // anew below, so of the load only the change of patient is left to do.
  const std::string id = patient.ID();
  if (id != id_) {
    CholesterolForRisk = HDLForRisk = SystolicForRisk = -1;
    id_ = id;
  }
  Patient = &patient.Patient();
  // Placeholders until the risks below are computed; Framingham60 keeps 100 for established
  // disease.
  Score60 = ScoreNow = Framingham60 = FraminghamNow = 100;
  ScoreSubstitutions = FraminghamSubstitutions = 0;
  DiabetesFactor = 1;
  Group = kESCUnclassified;
  const double age = patient.Age();
  age_ = age;
  const double years = std::floor(age);
  const int sex = patient.GenderId();
  // The age band gives the starting group, which the findings that follow can only lower.
  SetGroup(AgeGroup(age));
  TESCResult& r = result_;
  r = TESCResult();
  r.Valid = true;
  r.Age = age;
  r.Sex = sex;

  // 2. established disease
  if ((r.CHD = patient.HasDx(dkCHD))) SetGroup(0);
  if ((r.CVA = patient.HasDx(dkStroke))) SetGroup(0);
  if ((r.PVD = patient.HasDx(dkPeripheralArterial))) SetGroup(0);

  // 3. diabetes
  DiabetesType = patient.HasDx(dkDiabetesType1) ? 1 : patient.HasDx(dkDiabetesType2) ? 2 : 0;
  // Type 1 is tested first, so a record with both diagnoses counts as type 1. Only type 1 with
  // microalbuminuria tries group 9, while every type 2 tries group 10.
  if (DiabetesType == 1) {
    TDateTime lastMeasured = -1;
    if (patient.HasMicroalbuminuria(lastMeasured, Now())) {
      SetGroup(9);
      r.Micro = true;
      r.MicroalbuminEvidence = patient.Evidence();
    }
  } else if (DiabetesType == 2) {
    SetGroup(10);
  }
  r.DiabetesType = DiabetesType;

  // 5.-6. values and the values used for the risks
  Cholesterol = patient.LabValue(kVarCholesterol);
  LDL = patient.LabValue(kVarLdl);
  Systolic = patient.LabValue(kVarSystolic);
  Diastolic = patient.LabValue(kVarDiastolic);
  HDL = patient.LabValue(kVarHdl);
  MaxSystolic = patient.MaxLabValue(kVarSystolic);
  MaxDiastolic = patient.MaxLabValue(kVarDiastolic);
  MaxCholesterol = patient.MaxLabValue(kVarCholesterol);
  MaxLDL = patient.MaxLabValue(kVarLdl);
  // A cholesterol value the lab classificator rejects is replaced by the standard value for the
  // floored age; e.g. sex 1 aged 70.6 gets 6.5.
  CholesterolForRisk = LabClassificator().IsValid(kVarCholesterol, Cholesterol) ? Cholesterol
                                                                                 : StandardCholesterol(sex, years);
  // HDL for the risks follows the SCORE model's HDL rule, which the shared services set to 1.
  HDLForRisk = score_.GetHDL(patient);
  // Systolic pressure is replaced only when it is not above 0.
  SystolicForRisk = Systolic > 0 ? Systolic : StandardSystolic(sex, years);
  // The hypertensive-heart diagnosis enters only the Framingham risk, as 0 or 1.
  const int lvh = patient.HasDx(dkHypertensiveHeart) ? 1 : 0;

  // 7. extreme values
  if (MaxSystolic >= 180 || MaxDiastolic >= 110) {
    // The pressure reason is recorded even when SetGroup refuses 6; the LDL and cholesterol
    // reasons are recorded only when their group is accepted.
    SetGroup(6);
    r.Extreme[0] = true;
  }
  if (MaxLDL >= 6 && SetGroup(7)) r.Extreme[1] = true;
  if (MaxCholesterol >= 8 && SetGroup(8)) r.Extreme[2] = true;

  // 8.-9. smoking and the substitutions
  r.SmokingStatus = patient.SmokingStatus();
  // Only a current smoker counts as 1; an unknown status is computed as a non-smoker and counted
  // as a substitution.
  const int smoker = r.SmokingStatus == ssCurrent ? 1 : 0;
  r.Smoker = smoker;
  r.Cholesterol = Cholesterol;
  r.HDL = HDL;
  r.Systolic = Systolic;
  r.CholesterolForRisk = CholesterolForRisk;
  r.HDLForRisk = HDLForRisk;
  r.SystolicForRisk = SystolicForRisk;
  // HDL affects only Framingham, so with HDL missing and smoking unknown, ScoreSubstitutions is 1
  // and FraminghamSubstitutions is 2.
  if (!(Cholesterol > 0)) ++ScoreSubstitutions, ++FraminghamSubstitutions;
  if (!(HDL > 0)) ++FraminghamSubstitutions;
  if (!(Systolic > 0)) ++ScoreSubstitutions, ++FraminghamSubstitutions;
  if (r.SmokingStatus == ssUnknown) ++ScoreSubstitutions, ++FraminghamSubstitutions;

  // 10.-11. risks
  Score60 = score_.Score(sex, 60, smoker, SystolicForRisk, CholesterolForRisk);
  // Score60 above projects to age 60; ScoreNow uses the whole years of age.
  ScoreNow = score_.Score(sex, years, smoker, SystolicForRisk, CholesterolForRisk);
  // Established disease keeps Framingham60 at 100 and skips the diabetes factor and the risk
  // groups.
  if (Group == 0) {
    Framingham60 = 100;
  } else {
    if (DiabetesType > 0) {
      // Sex 2 quadruples both SCORE risks and any other sex doubles them; Framingham takes the
      // diabetes type directly instead.
      DiabetesFactor = sex == 2 ? 4 : 2;
      r.DiabetesFactor = DiabetesFactor;
      Score60 *= DiabetesFactor;
      ScoreNow *= DiabetesFactor;
    }
    Framingham60 = TScoreModel::Framingham(sex, 60, CholesterolForRisk, HDLForRisk, SystolicForRisk, smoker,
                                           DiabetesType, lvh);
    FraminghamNow = TScoreModel::Framingham(sex, years, CholesterolForRisk, HDLForRisk, SystolicForRisk, smoker,
                                            DiabetesType, lvh);
    // Thresholds at age 60, first match wins: 32 tries group 2, 19 tries none, and every attempt
    // still passes through SetGroup's refusals.
    if (Framingham60 >= 40) SetGroup(1);
    else if (Framingham60 >= 30) SetGroup(2);
    else if (Framingham60 >= 25) SetGroup(3);
    else if (Framingham60 >= 20) SetGroup(4);
    else if (Framingham60 <= 0) SetGroup(kESCUnclassified);
  }

  // 12. familial coronary disease
  if (patient.MaxLabValue(kVarFamilialChd) > 0) SetGroup(11);

  // 13. the classification, kept for the run
  r.Group = Group;
  r.Score60 = Score60;
  r.Framingham60 = Framingham60;
  r.ScoreSubstitutions = ScoreSubstitutions;
  r.FraminghamSubstitutions = FraminghamSubstitutions;
  r.Updated = Now();
  // Keyed the same way as Load's lookup, so a later Load of this id restores exactly this result.
  cache_["PAT_" + id] = r;
  return Group;
}

}  // namespace orvex
