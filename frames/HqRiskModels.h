#pragma once
// Cardiovascular risk calculators: SCORE (10-year risk of cardiovascular
// death, low- and high-risk regions), the Framingham coronary risk, and the
// UKPDS coronary and stroke equations for type 2 diabetes. The formulas are
// pure functions; the models add what they read from a patient.
#include <array>
#include <cstdint>

namespace orvex {

class TRecordView;

// Endpoints of the results table.
enum TRiskEndpoint : int { reCoronary = 0, reStroke = 1, reFatalCoronary = 2, reFatalNonCoronary = 3 };

// Value sets of the results table.
enum TRiskValueSet : int { rvRecorded = 0, rvGoals = 1, rvRecordedAgain = 2 };

class TRiskModel {
 public:
  virtual ~TRiskModel() = default;

  // [value set][endpoint][year 0..10], percent; year 0 is always 0.
  std::array<std::array<std::array<double, 11>, 4>, 3> Results{};
  std::uint8_t CholesterolSource = 2;  // 2 the last total cholesterol, 1 the highest ever
  std::uint8_t HDLRule = 0;            // 0 sex default, 1 last value capped at 1.5, 2+ the raw last value

  // HDL cholesterol by the model's rule.
  double GetHDL(const TRecordView& patient) const;
  // Results[set][endpoint][year]; 0 outside the table.
  double Result(int endpoint, int valueSet, int year) const;
};

class TScoreModel : public TRiskModel {
 public:
  struct TScoreWork {
    double Alpha = 0;
    double P = 0;
    double BaselineAtAge = 0;
    double BaselineAtAge10 = 0;
    double W = 0;
    double SurvivalAtAge = 0;
    double SurvivalAtAge10 = 0;
    double Ratio = 0;
    double Risk = 0;
  };

  std::uint8_t Region = 1;  // 0 low-risk, 1 high-risk
  // Working records of endpoints 2 (coronary) and 3 (non-coronary).
  TScoreWork Work[2];

  // One endpoint's risk (a fraction) into its working record; -1 for ages
  // outside 20..84.
  const TScoreWork& ScoreRisk(int region, int endpoint, int sex, int smoker, double sbp, double chol, double age);
  // Both endpoints, in percent; -200 outside 20..84.
  double Score(int sex, double age, int smoker, double sbp, double chol);
  // Percent, or -1 when an input is unknown or out of range.
  static double Framingham(int sex, double age, double tc, double hdl, double sbp, int smoker, int diabetes,
                           int lvh);
};

// Percent after t years; 0 for t = 0 or a negative ratio.
double UKPDSCoronary(double age, int female, int smoking, int ethnicity, int t, double duration, double ratio,
                     double hba1c, double sbp);
double UKPDSStroke(double age, int female, int smoking, int t, double duration, double ratio, double sbp, int af);

class TUKPDSModel : public TRiskModel {
 public:
  int DiabetesType = -1;  // -1 not yet known, 0 none, 1 type 1, 2 type 2
  int Duration = -1;      // whole years since the first T90, -1 unknown
  int AtrialFibrillation = 0;
  bool Established = false;  // coronary, cerebrovascular or peripheral vascular disease

  // Fills the results table for the patient at the age (the patient's own
  // whole-year age when age <= 0).
  void Compute(const TRecordView& patient, double age);
};

}  // namespace orvex
