#pragma once
// One patient's history: contacts, notes, diagnoses, prescriptions, lab
// results and form entries, written into the model's rows.
#include <cstdint>

#include "demo/DemoModel.h"

namespace orvex::demo {

// Draws and writes the history of `plan` from a stream of its own (`seed`),
// so that one patient's draws never shift another's.
void WriteHistory(TDemoPractice::TModel& model, const TPlan& plan, std::uint64_t seed);

}  // namespace orvex::demo
