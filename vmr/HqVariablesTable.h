#pragma once
// The rows the variable dictionary is built from (HqVariablesTable.cpp); only
// TLabClassificator and the tests that audit the lists read them.
#include <span>

#include "vmr/HqVariables.h"

namespace orvex {

struct TVarSpecRow {
  TVarId Id;
  int FurstId;          // code in the external laboratory catalogue, 0 when none
  const char* Exclude;  // comma-separated wildcard patterns
  const char* Include;
  const char* VarName;  // empty: derived from NiceName
  const char* NiceName;
};

// 166 rows in id order: 1..166.
std::span<const TVarSpecRow> VarSpecRows();

}  // namespace orvex
