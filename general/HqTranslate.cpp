/*
 * Routes every key lookup through one process-wide hook. LookupText calls the installed function,
 * or DefaultText when none is installed, which turns a camel-case key into words. A TXL installs
 * itself as the hook when constructed, loads the locale's key=text table in OpenLocale, and
 * answers lookups with Translate. Its destructor removes the hook only while it is still the
 * owner, so a lookup installed later by SetTextLookup or by another TXL survives it.
 */
#include "general/HqTranslate.h"

#include "general/HqFormat.h"
#include "general/HqFormatSettings.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"
#include "platform/TextCase.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

constexpr int kBokmaal = 1044;
constexpr int kNynorsk = 2068;
constexpr int kDanish = 1030;
constexpr int kEnglishUK = 2057;
constexpr int kLithuanian = 1063;

struct THook {
  TTextLookup lookup;
  const TXL* owner = nullptr;
};

// A function-local static is built on first use, so lookups work before any TXL exists and
// whatever the order of static initialisation.
THook& Hook() {
  static THook hook;
  return hook;
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::string LookupText(std::string_view key, bool trim) {
  const THook& hook = Hook();
  return hook.lookup ? hook.lookup(key, trim) : DefaultText(key, trim);
}

void SetTextLookup(TTextLookup lookup) {
  Hook().lookup = std::move(lookup);
  // Clearing the owner keeps an older TXL's destructor from removing the lookup installed here.
  Hook().owner = nullptr;
}

std::string DefaultText(std::string_view key, bool trim) {
  if (key.empty()) return {};
  // Trace of "MsgDataMissing": a capital after a lower-case letter gets a blank and is lowered,
  // giving "Msg data missing". The "Msg " prefix is then cut and the first letter raised, and
  // because a blank was inserted the text ends in ". ". "OK" inserts nothing, so it ends in one
  // blank unless trim is set.
  std::string out(1, key[0]);
  bool wantBlank = false;    // a blank goes before the next capital
  bool othersFollowed = false;  // a non-capital has followed the first character
  bool inserted = false;
  for (char c : key.substr(1)) {
    if (c == '%') {
      out += " %";
      inserted = true;
      wantBlank = true;
      othersFollowed = true;
    } else if (IsCapital(c)) {
      if (wantBlank) {
        out += ' ';
        inserted = true;
        wantBlank = false;
      }
      // Capitals at the very start stay as written until another character has followed: "ABcD"
      // becomes "ABc d".
      out += othersFollowed ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      out += c;
      wantBlank = true;
      othersFollowed = true;
    }
  }
  if (out.starts_with("Msg ")) {
    out.erase(0, 4);
    std::size_t pos = 0;
    // The first character may take several bytes, so it is read and replaced as a whole code
    // point, with pos ending at its byte length.
    const char32_t first = NextCodePoint(out, pos);
    std::string upper;
    AppendUtf8(upper, UpperCodePoint(first));
    out.replace(0, pos, upper);
  }
  if (inserted)
    out += ". ";
  else if (!trim)
    out += ' ';
  return out;
}

// ---------------------------------------------------------------------------

TXL::TXL(int localeId) {
  if (localeId < 0) localeId = FormatSettings().LocaleId;
  requested_ = current_ = localeId;
  translations_.SetHashed(true);
  // Installed before OpenLocale, so even a failed load leaves this object answering lookups, with
  // the key itself as the text.
  Hook().lookup = [this](std::string_view key, bool trim) { return Translate(key, trim); };
  Hook().owner = this;
  OpenLocale(current_);
}

TXL::~TXL() {
  if (Hook().owner == this) SetTextLookup(nullptr);
}

std::string TXL::FileName(int localeId) { return ProgramFolder() + Format("Orvex.%d", {localeId}); }

int TXL::OpenLocale(int localeId) {
  requested_ = localeId;
  int used = localeId;
  // Only the requested file's existence decides the fallback; if the fallback table is missing
  // too, the else branch below leaves active_ false.
  if (!FileExists(FileName(used))) used = (localeId == kNynorsk || localeId == kDanish) ? kBokmaal : kEnglishUK;
  current_ = used;

  // Cleared before reading, so a failed load leaves an empty table rather than the previous
  // locale's texts.
  translations_.Clear();
  std::string bytes;
  const std::string fileName = FileName(used);
  if (FileExists(fileName) && ReadFileBytes(fileName, bytes)) {
    std::string text = EnsureUtf8(bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    translations_.SetText(text);
    active_ = true;
    charset_ = used == kLithuanian ? 186 : 0;
  } else {
    active_ = false;
    LogObject().AddFmt("TXL.OpenLocale: Translation file missing %d", {localeId});
  }
  if (used != localeId) LogObject().AddFmt("TXL.OpenLocale: Translation fallback %d => %d", {localeId, used});
  return current_;
}

std::string TXL::Translate(std::string_view key, bool trim) {
  if (key.empty()) return {};
  // A "\n" written in the table (a backslash and an n) becomes CR LF.
  std::string text = Trim(StringReplace(translations_.Values(key), "\\n", "\r\n"));
  if (text.empty()) {
    // Listed so that a saved table shows what is missing.
    translations_.SetValue(key, key);
    text.assign(key);
    if (active_) LogObject().AddFmt("TXL.s: Missing: %s ^y", {key});
  }
  // Every text gets one trailing blank; with trim, TrimRight takes it off again.
  text += ' ';
  return trim ? TrimRight(text) : text;
}

std::string TXL::LanguageName() const {
  switch (current_) {
    case kBokmaal: return "Norwegian (Bokmål)";
    case kNynorsk: return "Norwegian (Nynorsk)";
    case kDanish: return "Danish";
    case kEnglishUK: return "English (United Kingdom)";
    case 1033: return "English (United States)";
    case 1053: return "Swedish";
    case 1035: return "Finnish";
    case 1031: return "German";
    case 1036: return "French";
    case 1039: return "Icelandic";
    case kLithuanian: return "Lithuanian";
    default: return Format("Locale %d", {current_});
  }
}

}  // namespace orvex
