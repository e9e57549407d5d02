/*
 * Exercises TXL, which loads a translation table named by a locale ID from the program folder and
 * answers text lookups from it. It also exercises DefaultText, which turns an identifier into
 * readable text when there is no translation. A TXL picks its locale at construction, falling back
 * to another table when its own is missing, and while it lives it serves the global LookupText
 * hook. The fixture gives each test its own program folder for tables and captures the log, so
 * fallbacks, missing files and missing keys can be counted.
 */
#include "general/HqTranslate.h"

#include <gtest/gtest.h>

#include <string>

#include "general/HqFormatSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

// A program folder of our own with the translation tables a test writes, and
// the log lines it produces.
class TranslateTest : public ::testing::Test {
 protected:
  void WriteTable(int localeId, const std::string& bytes) {
    // Written as raw bytes, so encodings and line ends stay exactly as each test gives them.
    program_.Write("Orvex." + std::to_string(localeId), bytes);
  }

  testing::TScratchProgram program_{"orvex-translate"};
  testing::TLogCapture log_{{.MinLevel = 1}};
};

TEST_F(TranslateTest, FallbackToBokmaalForNynorskAndDanish) {
  WriteTable(1044, "Height=Høyde\r\nFastlege=Fastlege\r\n");
  // Neither locale has a table, so both use 1044; the fallback is logged, but not as a missing
  // file.
  for (int locale : {2068, 1030}) {
    log_.Clear();
    TXL xl(locale);
    EXPECT_EQ(xl.Requested(), locale);
    EXPECT_EQ(xl.Current(), 1044);
    EXPECT_TRUE(xl.Active());
    EXPECT_EQ(LookupText("Height", true), "Høyde");
    EXPECT_EQ(log_.Count("TXL.OpenLocale: Translation fallback " + std::to_string(locale) + " => 1044"), 1);
    EXPECT_EQ(log_.Count("Translation file missing"), 0);
  }
}

TEST_F(TranslateTest, OtherLocalesFallBackToEnglishAndMissingFileIsLogged) {
  WriteTable(1044, "Height=Høyde\r\n");
  // Without its own table this locale falls back to 2057, and with no 2057 table either the object
  // is not active.
  TXL xl(1053);
  EXPECT_EQ(xl.Current(), 2057);
  EXPECT_FALSE(xl.Active());
  EXPECT_EQ(log_.Count("TXL.OpenLocale: Translation file missing 1053"), 1);
  EXPECT_EQ(log_.Count("TXL.OpenLocale: Translation fallback 1053 => 2057"), 1);
  // Without a table every key stands for itself, and nothing is logged as missing.
  EXPECT_EQ(xl.Translate("Height", false), "Height ");
  EXPECT_EQ(log_.Count("Missing"), 0);

  WriteTable(2057, "Height=Height (cm)\r\n");
  // OpenLocale repeats the search, now finds the new 2057 table, and returns the locale it settled
  // on.
  EXPECT_EQ(xl.OpenLocale(1053), 2057);
  EXPECT_TRUE(xl.Active());
  EXPECT_EQ(xl.Translate("Height", true), "Height (cm)");
}

TEST_F(TranslateTest, OwnTableWinsAndNoFallbackIsLogged) {
  WriteTable(1044, "Yes=Ja\r\n");
  WriteTable(2068, "Yes=Jau\r\n");
  TXL xl(2068);
  EXPECT_EQ(xl.Current(), 2068);
  EXPECT_EQ(xl.Translate("Yes", true), "Jau");
  EXPECT_EQ(log_.Count("TXL.OpenLocale"), 0);
  // Opening another locale drops the old texts.
  EXPECT_EQ(xl.OpenLocale(1044), 1044);
  EXPECT_EQ(xl.Translate("Yes", true), "Ja");
}

TEST_F(TranslateTest, DefaultLocaleIsTheFormatSettings) {
  WriteTable(1044, "No=Nei\n");
  TFormatSettings danish = TFormatSettings::Norwegian();
  danish.LocaleId = 1030;
  TScopedFormatSettings scoped(danish);
  // With no argument the locale comes from the current format settings.
  TXL xl;
  EXPECT_EQ(xl.Requested(), 1030);
  EXPECT_EQ(xl.Current(), 1044);
  EXPECT_EQ(xl.Translate("No", true), "Nei");
}

TEST_F(TranslateTest, TextsLineBreaksTrimAndMissingKeys) {
  WriteTable(1044,
             "GL.DOC.FOOTEXAM.Warning=Fotundersøkelse mangler.\\nSist %s\r\n"
             "Padded=   Med blanke   \r\n"
             "Empty=\r\n"
             "msg.goal.reduce=Reduser med %.0f%%\r\n");
  TXL xl(1044);
  // A literal backslash-n in the table becomes CR LF; format markers stay as written.
  EXPECT_EQ(xl.Translate("GL.DOC.FOOTEXAM.Warning", false), "Fotundersøkelse mangler.\r\nSist %s ");
  // Outer blanks are trimmed, and without trim one blank is put back at the end.
  EXPECT_EQ(xl.Translate("Padded", false), "Med blanke ");
  EXPECT_EQ(xl.Translate("Padded", true), "Med blanke");
  EXPECT_EQ(xl.Translate("MSG.GOAL.REDUCE", true), "Reduser med %.0f%%");  // keys ignore case
  EXPECT_EQ(xl.Translate("", false), "");

  // A missing key (or one without text) is its own text, listed and logged once.
  EXPECT_EQ(xl.Translate("HEADER.SMOKING.Info", false), "HEADER.SMOKING.Info ");
  // The missing key is added with itself as text, so later lookups find it and the log counts it
  // once.
  EXPECT_EQ(xl.Translations().Values("HEADER.SMOKING.Info"), "HEADER.SMOKING.Info");
  EXPECT_EQ(xl.Translate("HEADER.SMOKING.Info", true), "HEADER.SMOKING.Info");
  EXPECT_EQ(log_.Count("TXL.s: Missing: HEADER.SMOKING.Info ^y"), 1);
  // An empty value counts as missing and is filled the same way.
  EXPECT_EQ(xl.Translate("Empty", true), "Empty");
  EXPECT_EQ(xl.Translations().Values("Empty"), "Empty");
}

TEST_F(TranslateTest, Windows1252TableIsRead) {
  WriteTable(1044, "Smoker=R\xF8yker\r\nEye=\xD8yebunn\r\n");
  TXL xl(1044);
  EXPECT_EQ(xl.Translate("Smoker", true), "Røyker");
  EXPECT_EQ(xl.Translate("Eye", true), "Øyebunn");
}

TEST_F(TranslateTest, Utf8TableWithByteOrderMark) {
  // The byte order mark is skipped, or the first key would not match.
  WriteTable(1044, "\xEF\xBB\xBFYes=Ja\r\n");
  TXL xl(1044);
  EXPECT_EQ(xl.Translate("Yes", true), "Ja");
}

TEST_F(TranslateTest, HookFollowsTheLifetimeOfTXL) {
  WriteTable(1044, "MsgDataMissing=Data mangler.\r\n");
  EXPECT_EQ(LookupText("MsgDataMissing", false), "Data missing. ");
  {
    TXL xl(1044);
    EXPECT_EQ(LookupText("MsgDataMissing", true), "Data mangler.");
    {
      TXL inner(1044);  // the newest one serves; the older one does not take it back
    }
    // Destroying any TXL resets the hook, so the outer one no longer serves though it is still
    // alive.
    EXPECT_EQ(LookupText("MsgDataMissing", true), "Data missing. ");
  }
  EXPECT_EQ(LookupText("MsgDataMissing", false), "Data missing. ");

  // A custom hook takes all lookups, and nullptr restores the DefaultText answer.
  SetTextLookup([](std::string_view key, bool) { return "<" + std::string(key) + ">"; });
  EXPECT_EQ(LookupText("X", true), "<X>");
  SetTextLookup(nullptr);
  EXPECT_EQ(LookupText("X", true), "X");
}

TEST(DefaultText, IdentifiersBecomeWords) {
  struct Case {
    const char* key;
    bool trim;
    const char* text;
  };
  // In these cases a break goes before a capital following a small letter and around %, and later
  // words are lowercased. A result of more than one word, or one with a Msg prefix, which is
  // dropped and its rest capitalized, ends in a full stop and blank even with trim. A lone word
  // stays as given, with a blank only without trim.
  const Case cases[] = {
      {"MsgDataMissing", false, "Data missing. "},
      {"MsgDataMissing", true, "Data missing. "},
      {"Height", false, "Height "},
      {"Height", true, "Height"},
      {"HbA1c", true, "Hb a1c. "},
      {"ABC", false, "ABC "},
      {"ABCDef", true, "ABCDef"},
      {"MsgABC", true, "Abc. "},
      {"Msg", true, "Msg"},
      {"Value%Done", true, "Value % done. "},
      {"FullyAnalyzed", true, "Fully analyzed. "},
      {"X", false, "X "},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultText(c.key, c.trim), c.text) << c.key << " trim=" << c.trim;
}

}  // namespace
}  // namespace orvex
