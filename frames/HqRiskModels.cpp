/*
 * Computes cardiovascular risk from fixed coefficient tables and closed-form survival formulas.
 * TScoreModel evaluates one SCORE endpoint at a time into a per-endpoint working record, and Score
 * adds the two. Framingham depends only on its arguments. TUKPDSModel::Compute reads diagnoses,
 * goals and lab values through a TRecordView and derives a diabetes duration and a cholesterol
 * ratio for each value set. It then fills the inherited Results table by calling the two UKPDS
 * functions once per year. GetHDL serves every model and follows the HDLRule setting.
 */
#include "frames/HqRiskModels.h"

#include <cmath>

#include "frames/HqRecordView.h"
#include "general/HqClock.h"
#include "general/HqLogObject.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

// alpha and p by region, endpoint (0 coronary, 1 non-coronary) and sex (0 none, 1 male, 2 female).
struct TScoreShape {
  double Alpha;
  double P;
};
// Indexed as kShape[region][endpoint][sex]; the sex-0 entries are zero, so an unknown sex gets a
// zero alpha and exponent rather than a male or female curve.
constexpr TScoreShape kShape[2][2][3] = {
    {{{0, 0}, {-22.1, 4.71}, {-29.8, 6.36}}, {{0, 0}, {-26.7, 5.64}, {-31.0, 6.62}}},
    {{{0, 0}, {-21.0, 4.62}, {-28.7, 6.23}}, {{0, 0}, {-25.7, 5.47}, {-30.0, 6.42}}},
};
struct TScoreBetas {
  double Smoker;
  double Chol;
  double Sbp;
};
// Index 0 holds the coronary betas and index 1 the non-coronary ones, matching e in ScoreRisk.
constexpr TScoreBetas kBetas[2] = {{0.71, 0.24, 0.018}, {0.63, 0.02, 0.022}};

}  // namespace

double TRiskModel::GetHDL(const TRecordView& patient) const {
  // GenderId 1 gets 1.0; every other value, unknown included, gets 1.1.
  const double sexDefault = patient.GenderId() == 1 ? 1.0 : 1.1;
  if (HDLRule == 0) return sexDefault;
  const double h = patient.LabValue(kVarHdl);
  // Rule 2 and above pass LabValue through unchecked, so a patient without an HDL value gets -1
  // here.
  if (HDLRule >= 2) return h;
  // The cap comes before the validity check, so any value over 1.5 becomes 1.5 whatever the
  // classificator would say.
  if (h > 1.5) return 1.5;
  return LabClassificator().IsValid(kVarHdl, h) ? h : sexDefault;
}

double TRiskModel::Result(int endpoint, int valueSet, int year) const {
  // Checked before indexing, so callers may pass any numbers: endpoint 4 or year 11 yields 0
  // instead of reading past the arrays.
  if (valueSet < 0 || valueSet > 2 || endpoint < 0 || endpoint > 3 || year < 0 || year > 10) return 0;
  return Results[static_cast<std::size_t>(valueSet)][static_cast<std::size_t>(endpoint)][static_cast<std::size_t>(year)];
}

const TScoreModel::TScoreWork& TScoreModel::ScoreRisk(int region, int endpoint, int sex, int smoker, double sbp,
                                                      double chol, double age) {
  // Any endpoint other than 3, reCoronary and reStroke included, is treated as fatal coronary and
  // shares Work[0].
  const int e = endpoint == 3 ? 1 : 0;
  TScoreWork& w = Work[e];
  // Only four fields are set to -1 here, and Score then sums two -1 risks into -200.
  if (age < 20 || age > 84) {
    w.BaselineAtAge10 = w.SurvivalAtAge = w.SurvivalAtAge10 = w.Risk = -1;
    return w;
  }
  const TScoreShape& shape = kShape[region == 0 ? 0 : 1][e][sex == 1 || sex == 2 ? sex : 0];
  const TScoreBetas& b = kBetas[e];
  w.Alpha = shape.Alpha;
  w.P = shape.P;
  // Time counts from age 20, so BaselineAtAge is survival to the current age and BaselineAtAge10
  // survival to ten years later; at age 50 the exponent applies to 30 and 40.
  w.BaselineAtAge = std::exp(-std::exp(w.Alpha) * std::pow(age - 20, w.P));
  w.BaselineAtAge10 = std::exp(-std::exp(w.Alpha) * std::pow(age - 10, w.P));
  // The factors are centred: a non-smoker with cholesterol 6 and systolic 120 has W = 0, so exp(W)
  // = 1 and both survivals equal the baselines.
  w.W = b.Chol * (chol - 6) + b.Sbp * (sbp - 120) + b.Smoker * smoker;
  w.SurvivalAtAge = std::pow(w.BaselineAtAge, std::exp(w.W));
  w.SurvivalAtAge10 = std::pow(w.BaselineAtAge10, std::exp(w.W));
  // The ratio is the chance of surviving the next ten years given survival to now; a zero survival
  // now gives ratio 0 and so risk 1 instead of a division by zero.
  w.Ratio = w.SurvivalAtAge > 0 ? w.SurvivalAtAge10 / w.SurvivalAtAge : 0;
  w.Risk = 1 - w.Ratio;
  return w;
}

double TScoreModel::Score(int sex, double age, int smoker, double sbp, double chol) {
  // Each call overwrites its endpoint's working record, so Work keeps the inputs of the last Score
  // call.
  const double coronary = ScoreRisk(Region, reFatalCoronary, sex, smoker, sbp, chol, age).Risk;
  const double other = ScoreRisk(Region, reFatalNonCoronary, sex, smoker, sbp, chol, age).Risk;
  return (coronary + other) * 100;
}

double TScoreModel::Framingham(int sex, double age, double tc, double hdl, double sbp, int smoker, int diabetes,
                               int lvh) {
  if (age < 30 || age > 74 || (sex != 1 && sex != 2)) return -1;
  // The negative codes mark unknown inputs; otherwise smoker and lvh act as multipliers, so they
  // are expected to be 0 or 1.
  if (diabetes == -1 || diabetes == -2 || diabetes == -3) return -1;
  if (smoker == -1 || smoker == -2 || lvh == -1 || lvh == -2) return -1;
  if (!(tc > 0 && hdl > 0 && sbp > 0)) return -1;
  // A diabetes value of 2 counts the same as 1 in both sex branches.
  if (diabetes == 2) diabetes = 1;
  const double a = 11.1122 - 0.9119 * std::log(sbp) - 0.2767 * smoker - 0.7181 * std::log(tc / hdl) - 0.5865 * lvh;
  double m;
  if (sex == 1) {
    m = a - 1.4792 * std::log(age) - 0.1759 * diabetes;
  } else {
    const double l = std::log(age / 74);
    m = a - 5.8549 + 1.8515 * l * l - 0.3758 * diabetes;
  }
  const double mu = 4.4181 + m;
  const double sigma = std::exp(-0.3155 - 0.2784 * m);
  // One minus a Weibull-type survival evaluated at log(10.0), in percent.
  return (1 - std::exp(-std::exp((std::log(10.0) - mu) / sigma))) * 100;
}

double UKPDSCoronary(double age, int female, int smoking, int ethnicity, int t, double duration, double ratio,
                     double hba1c, double sbp) {
  // A missing cholesterol reaches here from Compute as a negative ratio (-1 over a positive HDL),
  // and gets 0 instead of the log of a negative number.
  if (t == 0 || ratio < 0) return 0;
  // With the cap, a 70-year-old with 30 years of diabetes counts as diagnosed at 50 with 20 years'
  // duration.
  if (duration > 20) duration = 20;
  const double ageAtDx = age - duration;
  // Only ethnicity 2 and smoking 2 switch their factors on; any other value counts as absent.
  const double q = 0.0112 * std::pow(1.059, ageAtDx - 55) * std::pow(0.525, female) *
                   std::pow(0.39, ethnicity == 2 ? 1 : 0) * std::pow(1.35, smoking == 2 ? 1 : 0) *
                   std::pow(1.183, hba1c - 6.72) * std::pow(1.088, (sbp - 135.7) / 10) *
                   std::pow(3.845, std::log(ratio) - 1.59);
  // The hazard grows geometrically with years since diagnosis, and (1.078^t - 1) / 0.078
  // accumulates it over the t years ahead.
  const double risk = (1 - std::exp(-q * std::pow(1.078, duration) * (std::pow(1.078, t) - 1) / 0.078)) * 100;
  // Per-patient detail, not a notice: kept below the dialog levels.
  if (t == 10)
    LogObject().AddFmt("UKPDS: %.1f%% [AGE: %d, FEMALE: %d, SMOKING: %d, SBP: %.0f, HbA1c: %.1f, Ratio: %.1f, Years: %d]",
                       {risk, static_cast<int>(ageAtDx), female, smoking, sbp, hba1c, ratio, static_cast<int>(duration)},
                       0);
  return risk;
}

double UKPDSStroke(double age, int female, int smoking, int t, double duration, double ratio, double sbp, int af) {
  if (t == 0) return 0;
  if (duration > 20) duration = 20;
  const double ageAtDx = age - duration;
  // Atrial fibrillation enters as a power, so af is expected to be 0 or 1; the ratio enters
  // linearly, with no sign guard.
  const double q = 0.00186 * std::pow(1.092, ageAtDx - 55) * std::pow(0.7, female) *
                   std::pow(1.547, smoking == 2 ? 1 : 0) * std::pow(8.554, af) * std::pow(1.122, (sbp - 135.5) / 10) *
                   std::pow(1.138, ratio - 5.11);
  const double risk = (1 - std::exp(-q * std::pow(1.145, duration) * (std::pow(1.145, t) - 1) / 0.145)) * 100;
  // Only the ten-year value is logged, so Compute writes one line per equation per value set.
  if (t == 10)
    LogObject().AddFmt("UKPDS: %.1f%% [AGE: %d, FEMALE: %d, SMOKING: %d, SBP: %.0f,  Ratio: %.1f, Years: %d]",
                       {risk, static_cast<int>(ageAtDx), female, smoking, sbp, ratio, static_cast<int>(duration)}, 0);
  return risk;
}

void TUKPDSModel::Compute(const TRecordView& patient, double age) {
  // Type 1 wins when both diagnoses are present.
  DiabetesType = patient.HasDx(dkDiabetesType1) ? 1 : patient.HasDx(dkDiabetesType2) ? 2 : 0;
  Established = patient.HasDx(TDxKinds{dkCHD, dkStroke, dkPeripheralArterial});
  AtrialFibrillation = patient.HasDx(dkAtrialFibrillation) ? 1 : 0;
  TDateTime last = -1;
  TDateTime first = -1;
  // Adds half a year to the days since the first T90 date and rounds: 400 days gives (400 +
  // 182.625) / 365.25 = 1.595, so 2. Without a T90 period the duration is -1, which is passed on
  // as it is.
  Duration = patient.DxPeriod("T90", last, first, dsICPC)
                 ? static_cast<int>(std::nearbyint((Now() - first + 182.625) / 365.25))
                 : -1;
  if (age <= 0) age = std::floor(patient.Age());
  const int female = patient.GenderId() == 2 ? 1 : 0;

  // Sets 0 and 2 both take the recorded branch and so get identical values; only rvGoals reads
  // goals, and it always counts as non-smoking.
  for (int s = 0; s < 3; ++s) {
    int smoking = 0;
    double sbp;
    double ratio;
    double hba1c;
    if (s == rvGoals) {
      sbp = patient.GoalValue(kVarSystolic);
      ratio = patient.GoalValue(kVarCholRatio);
      // A missing or non-positive ratio goal falls back to the total cholesterol and HDL goals,
      // then to 4.0.
      if (!(ratio > 0)) {
        const double tc = patient.GoalValue(kVarCholesterol);
        const double hdl = patient.GoalValue(kVarHdl);
        ratio = tc > 0 && hdl > 0 ? tc / hdl : 4.0;
      }
      hba1c = patient.GoalValue(kVarHbA1c);
    } else {
      smoking = patient.SmokingStatus() == ssCurrent ? 2 : 0;
      sbp = patient.LabValue(kVarSystolic);
      const double chol =
          CholesterolSource >= 2 ? patient.LabValue(kVarCholesterol) : patient.MaxLabValue(kVarCholesterol);
      ratio = chol / GetHDL(patient);
      hba1c = patient.LabValue(kVarHbA1c);
      // A recorded HbA1c that the classificator rejects becomes 7.5; the goal HbA1c is used
      // unchecked.
      if (!LabClassificator().IsValid(kVarHbA1c, hba1c)) hba1c = 7.5;
    }
    auto& set = Results[static_cast<std::size_t>(s)];
    set[reCoronary][0] = 0;
    set[reStroke][0] = 0;
    for (int t = 1; t <= 10; ++t) {
      // Ethnicity is passed as 1, so its factor never applies here.
      const double r = UKPDSCoronary(age, female, smoking, 1, t, Duration, ratio, hba1c, sbp);
      // An arithmetic failure ends the set's years; later years keep their old values.
      if (!std::isfinite(r)) break;
      set[reCoronary][static_cast<std::size_t>(t)] = r;
    }
    // This loop has no finiteness check and writes every year.
    for (int t = 1; t <= 10; ++t)
      set[reStroke][static_cast<std::size_t>(t)] =
          UKPDSStroke(age, female, smoking, t, Duration, ratio, sbp, AtrialFibrillation);
  }
}

}  // namespace orvex
