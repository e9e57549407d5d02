#pragma once
// Preventive cardiology: for every patient in the configured age band, the
// ESC 2003 priority group and the cardiovascular risk, lipids and blood
// pressure against their targets, secondary-prevention drugs for
// established disease and, when switched on, the kidney function.
#include <functional>
#include <string>
#include <string_view>

#include "frames/FrameBaseCHD.h"

namespace orvex {

class ILauncher;
class TEPRFinder;
class THqSettings;

class TfrmSLV2003 : public TfrmBaseCHD {
 public:
  explicit TfrmSLV2003(TFrameServices& services);
  std::string ClassName() const override { return "TfrmSLV2003"; }

  void Clear() override;
  void Evaluate(const TPatient& patient) override;
  void LoadUserSettings() override;
  void SaveUserSettings() override;
  void SelfTest() override;

  // ---- settings (section "CHD")
  int MinAge = 30;           // inclusive
  int MaxAge = 80;           // exclusive
  int ScoreHigh = 8;         // percent
  int FraminghamHigh = 25;   // percent
  bool SkipPrimary = false;  // only secondary prevention and diabetes
  bool GFR = false;          // the kidney-function check
  int Kx4Weekday = 0;        // 0 none, 1 Sunday .. 7 Saturday
  TDateTime Kx4Time = 16.0 / 24;
  bool Kx4Monthly = false;
  TDateTime Kx4LastRun = 0;  // read only; written by each collection
  std::string Kx4ReportPrinter = "(standard)";  // section "Kx4", "ReportPrinter"
  // The lipid scheme and the age-adjusted pressure goal live in the goal table.
  void SetScheme(int scheme);
  void SetHigherBPGoals(bool on);

  // Fired when the user changes the scheme, the age-adjusted goal or skip-primary.
  std::function<void()> OnSettingsChanged;

  // ---- the Kx4 schedule: its programs collect data and print a report
  // The owner's timer calls HandleKx4 first after kKx4FirstTickMs and then
  // after each interval it returns.
  static constexpr int kKx4FirstTickMs = 15000;
  int HandleKx4();
  void HandleKx4Update();  // collect (also the run button)
  void HandleKx4Print();   // print (also the print-report button)
  // "-" before 2006, else the last collection's date and time.
  std::string Kx4LastRunText() const;
  int Kx4RunsToday = 0;
  int Kx4PrintsToday = 0;
  bool Kx4RunEnabled = true;  // the run button
  ILauncher* Launcher = nullptr;  // nullptr: the process-wide one
  TEPRFinder* Finder = nullptr;   // nullptr: the process-wide one

  // ---- findings of the last patient
  int Diabetic = -2;           // -2 unknown, 0 no, 1 yes
  int HypertensionScore = 0;   // 0, 1 with hypertension, 2 with organ damage or disease
  const TDrugEntry* AntihypertensiveEntry = nullptr;
  const TDrugEntry* LipidLoweringEntry = nullptr;
  int ESCGroup = 16;
  double Score60 = -2, ScoreNow = -2, Framingham60 = -2, FraminghamNow = -2;
  std::string ESCExplanation;
  int RiskLevel = 0;
  int RiskCategory = 0;

  // Level and category of the risk by the thresholds (also left in RiskLevel and RiskCategory).
  void ComputeRisk(double age);
  // "(Gruppe 1: Sekundærprofylakse)" ..., empty when no target applies.
  std::string TreatmentReason() const;
  std::string PriorityText() const;

  static constexpr std::string_view kAntihypertensiveDrugs =
      "APRESOLIN,APROVEL,ATACAND,CAPOTEN,CAPTOPRIL,CARDIZEM,CARDURAN,CENTYL,KREDEX,RENITEC,TRIATEC,TRUSOPT,UNILOC,"
      "COAPROVEL,TEVETEN,ENALAPRIL,FLOLAN,AZOPT,ATENOLOL,VERAKARD,ADALAT,ALDACTONE,ALDOMET,TENORMIN,TRAVATAN,"
      "LISINOPRIL,COZAAR,FLUARIX,LOMIR,NORMORIX,RAMIPRIL,LINATIL,LASIX,LODOZ,LUMIGAN,FURIX,FUROSEMID,SELO-ZOK,"
      "SELOZOK,SELO ZOK,VIVATEC,MICARDIS,METOZOC,BREVIBLOC,DIURAL,GOPTEN,SPIRIX,ZESTORETIC,ZESTRIL,DIOVAN,INDERAL,"
      "ISOPTIN,METOPROLOL,ZANIDIP,AMLODIPIN,FELODIPIN,PLENDIL,PRANOLOL,SELOKEN,PHYSIOTENS,CARVEDILOL,KARVEDILOL,"
      "EMCONCOR,ALPHAGAN,MODURETIC,TRANDATE,BLOCADREN";

 protected:
  bool IsInstalled() const override;

 private:
  void RiskMessage();
  void LipidCheck();
  void BloodPressureCheck();
  void SecondaryPrevention();
  void KidneyCheck(double creatinineInterval, double weightInterval);
  // The delegate message; true when diabetes is the diabetes module's.
  bool Delegated();
  THqSettings& SettingsStore() const;
};

}  // namespace orvex
