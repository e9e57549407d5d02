#pragma once
// A string list that loads from a file or, when allowed, from an http:// or
// https:// address.
#include <string>

#include "general/HqStrings.h"
#include "general/HqWinInet.h"

namespace orvex {

// What new lists start with for ForceOffline; true until the program allows
// internet access.
bool DefaultForceOffline();
void SetDefaultForceOffline(bool on);

class THqStrList : public TStringList {
 public:
  THqStrList() : ForceOffline(DefaultForceOffline()) {}

  // Refuse addresses (EHqInternetForced) instead of fetching them.
  bool ForceOffline;
  // The file or address last loaded; empty while loading and after a failure.
  std::string SourceName;

  // A file, or an "http://" / "https://" address fetched through THqInet.
  // Raises EFOpenError or the EHqInternet family.
  void LoadFromFile(const std::string& name) override;
};

}  // namespace orvex
