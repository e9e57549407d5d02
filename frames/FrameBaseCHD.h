#pragma once
// What the two cardiovascular modules share: drug classes found by ATC code
// and brand name, a value judged against its goal with the level moved by
// the distance to the goal, and the microalbumin and antithrombotic checks.
#include <string>
#include <string_view>

#include "frames/FrameBase.h"

namespace orvex {

class TDrugEntry;

// Alternatives (comma-separated) matched against prescriptions.
inline constexpr std::string_view kBetablockerDrugs =
    "\\bC07,ATENOL,BLOCADREN,BREVIBLOC,CARVEDIL,EMCONCOR,INDERAL,KREDEX,LODOZ,METOPROL,PRANOLOL,SELO-ZOC,SELO-ZOK,"
    "SELOKEN,SOTACOR,SOTALOL,TENORMIN,TRANDATE,UNILOC,VISKEN,ALINOR,HEXAPINDOL,CORGARD,DILATREND,KARVEDILOL,SELOZOK,"
    "[SZ]ELO(-\\s)?[ZS]O[CK]";
inline constexpr std::string_view kStatinDrugs =
    "C10A,SIMVASTATIN,PRAVASTATIN,PRAVACHOL,LIPITOR,ZARATOR,ZOCOR,MEVACOR,LESCOL,CANEF,LIPOBAY,CRESTOR,VASTA,BEZALIP,"
    "LOPID,LIPANTHYL,CHOLESTAGEL,COLESTID,LESTID,QUESTRAN,WELCHOL,NIASPAN,NICANGIN,OLBETAM,EZETROL,OMACOR";
inline constexpr std::string_view kAntithromboticDrugs =
    "B01AC06,ALBYL,ASPIRIN,HJERTEMAG,MAGNYL,HJERDYL,ASACARD,TROMBYL,MAGNESYL,B01AA03,MAREVAN,WARFARIN,MARCOU,WARAN,"
    "PLAVIX,TICLID,PERSANTIN,ASASANTIN,AGRYLIN,B01AC";

// The start of the quotation table that advice texts end with.
inline constexpr std::string_view kQuotationStart =
    "<table cellspacing=\"0\" cellpadding=\"4\" width=\"100%\" style=\"border: 1px solid gray; margin: 0px; padding: "
    "0px;\"><tr><td style=\"background-color: lightyellow; color: gray;\">";

// Percent of the current value: reaching Raise raises the level, staying
// below Lower lowers it.
struct TGoalDistance {
  double Raise;
  double Lower;
};
TGoalDistance GoalDistance(int varId);

class TfrmBaseCHD : public TfrmBase {
 public:
  TfrmBaseCHD(TFrameServices& services, std::string moduleName);
  std::string ClassName() const override { return "TfrmBaseCHD"; }
  void Clear() override;

  // Drug-class checks: the date of the drug found, or -1.
  TDateTime CheckBetablocker(std::string_view advice, double maxAge);
  TDateTime CheckStatin(std::string_view advice, double maxAge);
  void CheckASA(std::string_view advice, double maxAge);
  // Leaves MicroalbuminState: 1 found, 0 measured without finding, -1 never measured.
  void CheckMicroalbumin(int level, double interval);
  // The last value of the variable; a DataMissing message when it is absent or implausible.
  double CurrentValue(int varId, int level, std::string_view context);
  void EvaluateGoal(int varId, int level, std::string_view context);
  // Two variables judged together (systolic and diastolic pressure).
  void EvaluateGoalPair(int varA, int varB, bool sameDayOnly, std::string_view context, int level,
                        std::string_view id);

  // "Sist gitt i form av ..." for a drug found, the "not found" note otherwise.
  static std::string DrugText(const TDrugEntry* drug);

  // Findings kept for the rest of the evaluation (-2 until known).
  int MicroalbuminState = -2;
  int Dyslipidaemia = -2;
  int Smoker = -2;
  const TDrugEntry* BetablockerEntry = nullptr;
  const TDrugEntry* StatinEntry = nullptr;

 private:
  TDateTime CheckDrugClass(std::string_view drugs, std::string_view id, std::string_view foundHeader,
                           std::string_view foundBody, std::string_view giveHeader, std::string_view advice,
                           double maxAge, const TDrugEntry** remember);
};

}  // namespace orvex
