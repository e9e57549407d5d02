#pragma once
// Texts shown to the user are looked up by key ("HEADER.CHD.Warning",
// "Fastlege", ...) so that a translation table supplies the wording. Every
// part asks through LookupText; until a TXL exists the key is turned into
// words by DefaultText.
#include <functional>
#include <string>
#include <string_view>

#include "general/HqStrings.h"

namespace orvex {

// (key, trim) -> text. Texts end with one blank unless trim is set.
using TTextLookup = std::function<std::string(std::string_view key, bool trim)>;

// The text for a key through the installed lookup.
std::string LookupText(std::string_view key, bool trim);
// Installs a lookup; an empty one restores DefaultText.
void SetTextLookup(TTextLookup lookup);

// An identifier turned into words: "MsgDataMissing" -> "Data missing. ".
std::string DefaultText(std::string_view key, bool trim);

// The translation of the running program: the table "Orvex.<locale id>" in
// the program folder (one key=text line each, "\n" for a line break; UTF-8,
// or Windows-1252 from older tables). While it lives, LookupText uses it.
class TXL {
 public:
  static constexpr std::string_view Caption = "Translate application";

  // Opens the user's locale (the format settings' locale id by default).
  explicit TXL(int localeId = -1);
  ~TXL();
  TXL(const TXL&) = delete;
  TXL& operator=(const TXL&) = delete;

  // Loads the table for the locale, or its fallback (Nynorsk and Danish read
  // Bokmål, any other locale British English); returns the locale used.
  int OpenLocale(int localeId);
  // The text for a key: the table's text with "\n" as CR LF, else the key
  // itself (added to the table and, with a table loaded, logged as missing).
  std::string Translate(std::string_view key, bool trim);

  // Program folder + "Orvex." + locale id; one table serves all our programs.
  static std::string FileName(int localeId);

  int Requested() const { return requested_; }
  int Current() const { return current_; }
  bool Active() const { return active_; }
  // Font character set for the translation: 186 (Baltic) for Lithuanian, else 0.
  int Charset() const { return charset_; }
  // The name of the current locale's language ("Norwegian (Bokmål)").
  std::string LanguageName() const;
  const TStringList& Translations() const { return translations_; }

 private:
  int requested_ = 0;
  int current_ = 0;
  bool active_ = false;
  int charset_ = 0;
  TStringList translations_;
};

}  // namespace orvex
