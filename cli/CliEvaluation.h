#pragma once
// What a running Orvex holds to judge a patient (the translation, the lab
// classifier's interest, text mining, the modules' shared services and the
// modules themselves), wired in one place for the commands that evaluate or
// classify a patient read from a document.
#include <memory>
#include <string>
#include <vector>

#include "frames/FrameBase.h"
#include "frames/FrameServices.h"

namespace orvex {
class TNLPMaster;
class TPatient;
class TXL;
}  // namespace orvex

namespace orvex::cli {

struct TEvaluationSetup {
  TEvaluationSetup();
  ~TEvaluationSetup();
  TEvaluationSetup(const TEvaluationSetup&) = delete;
  TEvaluationSetup& operator=(const TEvaluationSetup&) = delete;

  std::unique_ptr<TXL> Translation;
  std::unique_ptr<TNLPMaster> Mining;
  TFrameServices Services;
  // In the driver's order; each one's messages go to Messages.
  std::vector<std::unique_ptr<TfrmBase>> Modules;
  std::vector<std::shared_ptr<TOrvexMessage>> Messages;

  // Notes added to the patient's record from now on are mined.
  void Attach(TPatient& patient);
  // One evaluation run: the counter once, then every active module in order.
  void Evaluate(const TPatient& patient);
};

// Wires everything; with a user, that user's settings file in the program's
// Settings folder decides which modules run and how (it must exist: exit 3
// naming it); without one the modules keep their defaults.
std::unique_ptr<TEvaluationSetup> WireEvaluation(const std::string& user);

}  // namespace orvex::cli
