#pragma once
// The diabetes guideline for diabetic adults: blood pressure, HbA1c, lipids
// with the UKPDS coronary risk, triglycerides, weight and waist,
// microalbumin, ACE inhibitor / angiotensin-II antagonist, ASA and
// beta-blocker use, and the documentation of foot and eye examinations.
// While it is active the CHD module leaves diabetics' lipids, pressure and
// secondary prevention to it.
#include <string>
#include <string_view>

#include "frames/FrameBaseCHD.h"

namespace orvex {

class TLabEntry;

class TfrmNSAM2005 : public TfrmBaseCHD {
 public:
  explicit TfrmNSAM2005(TFrameServices& services);
  std::string ClassName() const override { return "TfrmNSAM2005"; }

  void Clear() override;
  void Evaluate(const TPatient& patient) override;
  void LoadUserSettings() override;
  void SaveUserSettings() override;

  // ---- rule switches (section "NSAM2005_DIABETES")
  bool EvalWeight = true;       // "Weight"
  bool EvalWaist = true;        // "Waist" (stored; the weight rule reports the waist regardless)
  bool EvalMicral = true;       // "Microalbumin"
  bool EvalACE = true;          // "ACE"
  bool EvalASA = true;          // "ASA"
  bool EvalBetablocker = true;  // "Betablocker"
  bool EvalHbA1c = true;        // "HbA1c"
  bool EvalBP = true;           // "BP"
  bool EvalTG = true;           // "TG"
  bool EvalChol = true;         // "Cholesterol"
  bool EvalFootEye = true;      // "FootEye"
  bool IncludeQuotes = false;   // "QuoteNSAM"

  // ---- findings of the last patient
  int DiabetesType = 0;  // > 0 diabetic
  bool Established = false;  // coronary, cerebrovascular or peripheral vascular disease
  int HypertensionScore = 0;
  const TDrugEntry* AntihypertensiveEntry = nullptr;
  const TDrugEntry* LipidLoweringEntry = nullptr;
  const TLabEntry* LastCholesterol = nullptr;
  const TLabEntry* LastHdl = nullptr;
  double LastRatio = -1;  // last total / last HDL, -1 when either is missing or HDL <= 0
  const TLabEntry* HighestCholesterol = nullptr;
  const TLabEntry* HighestLdl = nullptr;
  const TLabEntry* LowestHdl = nullptr;           // plausible
  const TLabEntry* LowestRecentTriglyceride = nullptr;  // plausible, last 730.5 days
  double WorstRatio = -1;
  bool SkipTriglycerides = false;

  // The guideline's own words in a quotation table, or nothing when quotes are off.
  std::string Quote(std::string_view text) const;
  // The text file name + ".htm" of the module's folder; the error text when it cannot be read.
  static std::string TreatmentText(std::string_view name);

 protected:
  void StatusChanged(std::uint8_t status) override;

 private:
  void AnalyzeLipids();
  // The lipid findings as evidence of the message being built.
  void NoteLipids();
  void EvaluateBP();
  void EvaluateHbA1c();
  void EvaluateCholesterol();
  void EvaluateTriglycerides();
  void EvaluateWeight(int level, std::string_view quotation);
  void EvaluateASA();
  void EvaluateACE();
  void EvaluateBetablocker();
};

}  // namespace orvex
