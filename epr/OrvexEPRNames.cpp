/*
 * Maps EPR and connection-type numbers to their table names, and EPR names or their short forms
 * back to numbers.
 */
#include "epr/OrvexEPRNames.h"

#include "general/HqStrUtils.h"

namespace orvex {

std::string_view EPRName(int epr) {
  if (epr < 0 || epr >= kEPRCount) return {};
  return kEPRNames[static_cast<std::size_t>(epr)];
}

EPRId EPRFromName(std::string_view text) {
  // The search starts at 1, so the text "NONE" never matches the table and falls through to
  // eprNone; full names are tried before the short forms.
  for (int epr = 1; epr < kEPRCount; ++epr)
    if (SameText(kEPRNames[static_cast<std::size_t>(epr)], text)) return static_cast<EPRId>(epr);
  // Short forms accepted as well.
  if (SameText(text, "PL")) return eprPlenario;
  if (SameText(text, "ID")) return eprInfodoc;
  if (SameText(text, "WM")) return eprWinMed;
  return eprNone;
}

std::string_view ConnectionTypeName(int type) {
  if (type < 0 || type >= kConnectionTypeCount) return {};
  return kConnectionTypeNames[static_cast<std::size_t>(type)];
}

}  // namespace orvex
