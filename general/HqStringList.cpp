/*
 * Keeps the process-wide ForceOffline default and loads a list either from disk through the base
 * class or, for http(s) addresses, from text fetched by THqInet.
 */
#include "general/HqStringList.h"

namespace orvex {

namespace {
bool gDefaultForceOffline = true;
}

bool DefaultForceOffline() { return gDefaultForceOffline; }
void SetDefaultForceOffline(bool on) { gDefaultForceOffline = on; }

void THqStrList::LoadFromFile(const std::string& name) {
  SourceName.clear();
  // The list is cleared before the address check, so a refused address still leaves it empty.
  Clear();
  if (name.starts_with("http://") || name.starts_with("https://")) {
    if (ForceOffline) throw EHqInternetForced("THqStringList.LoadFromFile: Internet access fails (forced)");
    THqInet inet;
    SetText(inet.GetURL(name));
  } else {
    TStringList::LoadFromFile(name);
  }
  SourceName = name;
}

}  // namespace orvex
