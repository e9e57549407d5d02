#pragma once
// What the guideline modules share for the run: the goal table, the risk
// models and the classifier, the diagnosis abstraction, the settings store
// and the evaluation counter. The owner (the session, a test) makes one and
// hands it to every module.
#include <cstdint>

#include "frames/ClassPatGoals.h"
#include "frames/HqESC2003.h"
#include "frames/HqRiskModels.h"

namespace orvex {

class THqSettings;
class TPatientAbstraction;

class TFrameServices {
 public:
  // The SCORE model starts with the high-risk region and HDL rule 1.
  // abstraction nullptr: the process-wide one.
  explicit TFrameServices(TPatientAbstraction* abstraction = nullptr);
  TFrameServices(const TFrameServices&) = delete;
  TFrameServices& operator=(const TFrameServices&) = delete;

  // nullptr: the process-wide settings store (looked up only when settings
  // are loaded or saved).
  THqSettings* Settings = nullptr;
  TPatientAbstraction& Abstraction;
  TClassPatGoals Goals;
  TScoreModel Score;
  TUKPDSModel UKPDS;
  TESC2003 ESC;
  // The diabetes module is switched on (status 2): the CHD module leaves
  // diabetics' lipids, pressure and drugs to it. Refreshed on every settings change.
  bool DiabetesModuleActive = false;
  // Incremented once per evaluation run by the driver; every message carries it.
  std::int32_t EvaluationCounter = 0;
};

}  // namespace orvex
