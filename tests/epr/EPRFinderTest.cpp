/*
 * Exercises orvex's EPR detection against byte-built shell links, Wine registry text, data-link
 * files, connection texts and a fake Wine prefix inside a scratch folder. The helpers at the top
 * write little-endian integers and UTF-16 text, and ShellLink assembles a whole link from a
 * TLinkSpec, calling LinkInfo for the target block. The free-standing tests check each parser on
 * its own. The EPRFinderTest fixture then lays out files below the prefix, the program folder and
 * the XDG folders, fills a TEPRSources with them, and builds a TEPRFinder through Init, which must
 * run before the finder is asked anything. A log capture confirms what was logged and that no
 * secret ever was.
 */
#include "epr/OrvexEPR.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "general/IniFiles.h"
#include "platform/TextEncoding.h"
#include "tests/support/Environment.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

using testing::TEnvScope;
using testing::TLogCapture;
using testing::TScratchFolder;

// A Wine prefix below the folder, C: linked to its drive_c; returns the prefix.
std::string MakeWinePrefix(const std::string& folder) {
  // The given folder must end with a slash, as every caller's does, and the result keeps one so
  // that "drive_c/..." and "dosdevices/..." can be appended directly.
  const std::string prefix = folder + "prefix/";
  fs::create_directories(prefix + "drive_c/windows");
  fs::create_directories(prefix + "dosdevices");
  // The link is relative to dosdevices, so it resolves wherever the scratch folder lies;
  // expectations therefore use fs::canonical of drive_c rather than the path as written.
  fs::create_symlink("../drive_c", prefix + "dosdevices/c:");
  return prefix;
}

// Turns UTF-8 into UTF-16LE by taking each code point from NextCodePoint and writing its low byte,
// then its second byte; zeroEnded adds the two-byte terminator. Example: "ø" (U+00F8) becomes F8
// 00.
std::string Utf16(std::string_view utf8, bool zeroEnded = false) {
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = NextCodePoint(utf8, pos);
    out.push_back(static_cast<char>(cp & 0xFF));
    out.push_back(static_cast<char>((cp >> 8) & 0xFF));
  }
  if (zeroEnded) out.append(2, '\0');
  return out;
}

// Little-endian writers: U16(0x0641) gives the bytes 41 06, and U32 is two U16 halves with the low
// half first, so U32(0x1C) gives 1C 00 00 00.
std::string U16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v & 0xFFFF)) + U16(static_cast<std::uint16_t>(v >> 16)); }

// ---------------------------------------------------------------------------
// Shell links, built byte by byte

struct TLinkSpec {
  std::string target;      // written into the link info
  // unicodeTarget also writes the target in UTF-16 inside the link info, after its ANSI copy;
  // unicode, by contrast, chooses how the string blocks that follow the link info are encoded.
  bool unicodeTarget = false;
  std::string name, relative, workingDir, arguments, icon;
  bool unicode = true;
  // show, hotKey and iconIndex go straight into the fixed header; these defaults are the values
  // ReadsTargetStringsAndHeaderFields expects to read back.
  std::uint32_t show = 7;
  std::uint16_t hotKey = 0x0641;
  std::int32_t iconIndex = 2;
};

// Builds the link-info block: a size field, a header of offsets, a 17-byte volume block, the
// target in Windows-1252 and, with unicodeTarget, the target again in UTF-16. Every offset counts
// from the start of the block, size field included.
std::string LinkInfo(const TLinkSpec& s) {
  // The volume block opens with its own length: four U32s plus one zero byte make 17.
  const std::string volume = U32(17) + U32(3) + U32(0x1234) + U32(16) + std::string(1, '\0');
  // Header length: the size field plus six U32s is 28 (0x1C); the two wide offsets add 8, giving
  // 36 (0x24).
  const std::uint32_t header = s.unicodeTarget ? 0x24 : 0x1C;
  const std::uint32_t volumeOffset = header;
  const std::uint32_t baseOffset = volumeOffset + static_cast<std::uint32_t>(volume.size());
  const std::string ansi = FromUtf8(s.target, TCodePage::Windows1252) + std::string(1, '\0');
  // Example for target "C:\X" without unicodeTarget: the volume block sits at 28 and the base path
  // at 45. Its five bytes, zero included, end at 49, so the suffix offset is 50, pointing at the
  // single zero byte that tail adds as an empty suffix.
  const std::uint32_t suffixOffset = baseOffset + static_cast<std::uint32_t>(ansi.size());
  std::string tail = volume + ansi + std::string(1, '\0');
  std::uint32_t wideBase = 0, wideSuffix = 0;
  if (s.unicodeTarget) {
    // The wide base path begins right after that one-byte empty suffix; the wide suffix offset
    // then points at the two zero bytes appended after the terminated wide string.
    wideBase = suffixOffset + 1;
    const std::string wide = Utf16(s.target, true);
    wideSuffix = wideBase + static_cast<std::uint32_t>(wide.size());
    tail += wide + std::string(2, '\0');
  }
  std::string info = U32(header) + U32(1) + U32(volumeOffset) + U32(baseOffset) + U32(0) + U32(suffixOffset);
  if (s.unicodeTarget) info += U32(wideBase) + U32(wideSuffix);
  info += tail;
  // The size counts its own four bytes, so the "C:\X" example above gives a 51-byte block.
  return U32(static_cast<std::uint32_t>(info.size() + 4)) + info;
}

// Assembles a whole link: the fixed header, a one-item list, the optional link info and the
// optional string blocks, then four zero bytes. The flag bits announce which parts follow, so the
// flags and the parts actually written must stay in step.
std::string ShellLink(const TLinkSpec& s) {
  std::uint32_t flags = 0x1;  // an item list
  // The 0x2 bit pairs with the LinkInfo block, which is written only for a non-empty target.
  if (!s.target.empty()) flags |= 0x2;
  const std::pair<std::uint32_t, const std::string*> strings[] = {
      {0x4, &s.name}, {0x8, &s.relative}, {0x10, &s.workingDir}, {0x20, &s.arguments}, {0x40, &s.icon}};
  // Each non-empty string sets its own bit, and the same table later writes the strings in this
  // order, so reordering the table changes both together.
  for (const auto& [flag, text] : strings)
    if (!text->empty()) flags |= flag;
  if (s.unicode) flags |= 0x80;
  // The header opens with 0x4C; DamagedLinksAreRefusedWithoutReadingPastTheData raises that byte
  // by one and expects refusal, so the parser checks it.
  std::string b = U32(0x4C);
  // Altering the first of these 16 bytes also makes the parser refuse the link.
  b += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  // Counting the first two pieces, these fields bring the header to exactly 0x4C bytes; the
  // damaged-link test relies on that to locate the link info at 0x4C + 2 + 6.
  b += U32(flags) + U32(0x20) + std::string(24, '\0') + U32(0) + U32(static_cast<std::uint32_t>(s.iconIndex)) +
       U32(s.show) + U16(s.hotKey) + std::string(10, '\0');
  b += U16(6) + std::string("\x04\x00\x1F\x50\x00\x00", 6);  // a one-item list, never read
  if (!s.target.empty()) b += LinkInfo(s);
  for (const auto& [flag, text] : strings) {
    if (text->empty()) continue;
    // Unicode strings are prefixed by their count of UTF-16 units, ANSI strings by their count of
    // bytes.
    if (s.unicode) {
      const std::string wide = Utf16(*text);
      b += U16(static_cast<std::uint16_t>(wide.size() / 2)) + wide;
    } else {
      const std::string ansi = FromUtf8(*text, TCodePage::Windows1252);
      b += U16(static_cast<std::uint16_t>(ansi.size())) + ansi;
    }
  }
  // The parser accepts a link even when these closing four zero bytes are cut off.
  return b + U32(0);
}

// Reads everything back twice: once with the strings in UTF-16, and once in Windows-1252 with a
// wide target inside the link info. The 'ø' in each path checks that both encodings round-trip.
TEST(ShellLinkTest, ReadsTargetStringsAndHeaderFields) {
  TLinkSpec spec;
  spec.target = "C:\\Programfiler\\Følgesvenn\\sx.exe";
  spec.name = "SystemX klient";
  spec.workingDir = "C:\\Programfiler\\Følgesvenn";
  spec.arguments = "/bruker=lege";
  spec.icon = "C:\\Programfiler\\Følgesvenn\\sx.ico";
  TShellLink link;
  ASSERT_TRUE(ParseShellLink(ShellLink(spec), link));
  EXPECT_EQ(link.Target, spec.target);
  EXPECT_EQ(link.Description, spec.name);
  EXPECT_EQ(link.WorkingDir, spec.workingDir);
  EXPECT_EQ(link.Arguments, spec.arguments);
  EXPECT_EQ(link.IconLocation, spec.icon);
  EXPECT_EQ(link.IconIndex, 2);
  EXPECT_EQ(link.ShowCommand, 7u);
  EXPECT_EQ(link.HotKey, 0x0641);
  EXPECT_FALSE(link.UnixPaths);

  spec.unicode = false;
  spec.unicodeTarget = true;
  ASSERT_TRUE(ParseShellLink(ShellLink(spec), link));
  EXPECT_EQ(link.Target, spec.target);
  EXPECT_EQ(link.WorkingDir, spec.workingDir);
}

TEST(ShellLinkTest, DamagedLinksAreRefusedWithoutReadingPastTheData) {
  TLinkSpec spec;
  spec.target = "C:\\SX\\sx.exe";
  spec.workingDir = "C:\\SX";
  spec.name = "SystemX";
  // The same bytes are cut at every length below; the loops tell the readable truncations from the
  // unreadable ones.
  const std::string good = ShellLink(spec);
  TShellLink link;
  // Cut anywhere before the closing block: not a link. The closing block itself may be missing.
  for (std::size_t n = 0; n + 4 < good.size(); ++n)
    EXPECT_FALSE(ParseShellLink(good.substr(0, n), link)) << n;
  // These five lengths lose only part or all of the closing zero block, which the parser may do
  // without.
  for (std::size_t n = good.size() - 4; n <= good.size(); ++n) EXPECT_TRUE(ParseShellLink(good.substr(0, n), link)) << n;

  std::string wrongSize = good;
  // Byte 0 is the header size 0x4C; one more is refused.
  wrongSize[0] = 0x4D;
  EXPECT_FALSE(ParseShellLink(wrongSize, link));
  std::string wrongClass = good;
  // Byte 4 opens the 16-byte block that follows the size.
  wrongClass[4] = 0x02;
  EXPECT_FALSE(ParseShellLink(wrongClass, link));

  // Link info whose offsets point outside it: no target, the rest still read.
  const std::size_t info = 0x4C + 2 + 6;
  // info is where LinkInfo begins: 0x4C header bytes, the two-byte list length and the six-byte
  // list. Offset 16 inside it is the base-path offset, which now points far beyond the block.
  std::string badOffset = good;
  badOffset.replace(info + 16, 4, U32(0x7FFFFFF0));
  ASSERT_TRUE(ParseShellLink(badOffset, link));
  EXPECT_EQ(link.Target, "");
  EXPECT_EQ(link.WorkingDir, "C:\\SX");
  // Link info claiming more than there is.
  std::string badSize = good;
  // Offset 0 is the block's own size; a value beyond the remaining data makes the whole link
  // unreadable, unlike a bad inner offset.
  badSize.replace(info, 4, U32(0xFFFFFFF0));
  EXPECT_FALSE(ParseShellLink(badSize, link));
  // A base path without its ending zero.
  std::string noZero = ShellLink(TLinkSpec{.target = "C:\\X"});
  // Finds the base path with its zero end, then overwrites that zero and the empty suffix's zero,
  // so the path runs on into the following bytes; the link must still parse.
  const std::size_t zero = noZero.find(std::string("C:\\X\0", 5));
  ASSERT_NE(zero, std::string::npos);
  noZero.replace(zero + 4, 2, "YY");
  ASSERT_TRUE(ParseShellLink(noZero, link));
}

TEST(ShellLinkTest, WineDesktopLaunchers) {
  const std::string launcher =
      "[Desktop Entry]\n"
      "Name=Pindrova\n"
      "Name[nb]=Pindrova journal\n"
      "Exec=env WINEPREFIX=\"/home/lege/.wine\" wine C:\\\\\\\\windows\\\\\\\\command\\\\\\\\start.exe /Unix "
      "/home/lege/.wine/dosdevices/c:/users/Public/Desktop/Pindrova\\\\ klient.lnk\n"
      "Type=Application\n"
      "Path=/home/lege/.wine/dosdevices/c:/Pindrova\n";
  TShellLink link;
  // IsWineDesktopEntry must tell this launcher, which runs start.exe with /Unix on a .lnk, from
  // the native launcher further down.
  ASSERT_TRUE(IsWineDesktopEntry(launcher));
  ASSERT_TRUE(ParseDesktopEntry(launcher, link));
  EXPECT_EQ(link.Description, "Pindrova");
  EXPECT_EQ(link.WorkingDir, "/home/lege/.wine/dosdevices/c:/Pindrova");
  // The escaped space before "klient.lnk" comes out as a plain space, and UnixPaths records that
  // these are host paths, not Windows ones.
  EXPECT_EQ(link.Target, "/home/lege/.wine/dosdevices/c:/users/Public/Desktop/Pindrova klient.lnk");
  EXPECT_TRUE(link.UnixPaths);

  const std::string native = "[Desktop Entry]\nName=SystemX-visning\nExec=gedit %F\n";
  EXPECT_FALSE(IsWineDesktopEntry(native));
  ASSERT_TRUE(ParseDesktopEntry(native, link));
  // For a native launcher the target is just the program word; the %F field code is dropped.
  EXPECT_EQ(link.Target, "gedit");
  // Without a [Desktop Entry] group the text is no launcher at all, even with a wine Exec line.
  EXPECT_FALSE(ParseDesktopEntry("[Other]\nExec=wine x.exe\n", link));
}

// ---------------------------------------------------------------------------
// Wine's registry files

TEST(WineRegistryTest, ReadsKeysAndStringValues) {
  TWineRegistryFile reg;
  reg.Parse(
      "WINE REGISTRY Version 2\n"
      ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
      "\n#arch=win64\n\n"
      "[Software\\\\Infodoc] 1700000000\n"
      "#time=1d9a2b3c4d5e6f7\n"
      "\"IDDATABASE\"=\"IDDB\"\n"
      "\n[Software\\\\Infodoc\\\\IDDB] 1700000000\r\n"
      "\"SQLSERVER\"=\"SRV\\\\SQLEXPRESS\"\r\n"
      "\"IDSYSTEM\"=\"C:\\\\INFODOC\"\r\n"
      "@=\"standard\"\n"
      "\"Navn\"=\"Bj\\xf8rn \\\"Q\\\" \\x2603\\x263a\"\n"
      "\"Path\"=str(2):\"%SystemRoot%\\\\x\"\n"
      "\"Binary\"=hex:01,02,\\\n"
      "  03,04\n"
      "\"Etter\"=\"ok\"\n"
      "\"Tall\"=dword:00000001\n"
      "[Avbrutt\\\\n\n"
      "\"Navnløs=\"x\n"
      "\"Hengende\"=\"uten slutt\n");
  std::string v;
  EXPECT_TRUE(reg.ReadString("Software\\Infodoc", "IDDATABASE", v));
  EXPECT_EQ(v, "IDDB");
  // Key paths ignore case and surrounding backslashes, and value names ignore case.
  EXPECT_TRUE(reg.ReadString("\\software\\INFODOC\\iddb\\", "sqlserver", v));
  EXPECT_EQ(v, "SRV\\SQLEXPRESS");
  // An empty value name reads the @ default value.
  EXPECT_TRUE(reg.ReadString("Software\\Infodoc\\IDDB", "", v));
  EXPECT_EQ(v, "standard");
  // The \x escapes become code points and come back as UTF-8.
  EXPECT_TRUE(reg.ReadString("Software\\Infodoc\\IDDB", "Navn", v));
  EXPECT_EQ(v, "Bjørn \"Q\" ☃☺");
  // A str(2) value reads like a plain string, and its %SystemRoot% is left unexpanded.
  EXPECT_TRUE(reg.ReadString("Software\\Infodoc\\IDDB", "Path", v));
  EXPECT_EQ(v, "%SystemRoot%\\x");
  // Etter follows the continued hex lines and is still found, so the continuation was consumed as
  // one value.
  EXPECT_TRUE(reg.ReadString("Software\\Infodoc\\IDDB", "Etter", v));
  // Binary and dword values are not strings, and a string with no closing quote yields nothing.
  EXPECT_FALSE(reg.ReadString("Software\\Infodoc\\IDDB", "Binary", v));
  EXPECT_FALSE(reg.ReadString("Software\\Infodoc\\IDDB", "Tall", v));
  EXPECT_FALSE(reg.ReadString("Software\\Infodoc\\IDDB", "Hengende", v));
  EXPECT_FALSE(reg.ReadString("Software\\Mangler", "x", v));
  // KeyExists is true for a parent reached only through its children, and false for a mere prefix
  // of a key name.
  EXPECT_TRUE(reg.KeyExists("SOFTWARE"));
  EXPECT_TRUE(reg.KeyExists("Software\\Infodoc\\IDDB"));
  EXPECT_FALSE(reg.KeyExists("Software\\Info"));
}

// ---------------------------------------------------------------------------
// Paths, data-link files and connection texts

TEST(WinePrefixTest, WindowsPathsBecomePathsOfThePrefix) {
  const TScratchFolder scratch("finder");
  const std::string root = scratch.Path();
  const std::string prefix = MakeWinePrefix(root);
  fs::create_directories(prefix + "drive_c/Programfiler/SystemX");
  fs::create_directories(root + "ddrive/Data");
  fs::create_symlink(root + "ddrive", prefix + "dosdevices/d:");
  // canonical resolves the dosdevices link and any link inside the scratch path, matching what
  // ToLocalPath is expected to return.
  const std::string driveC = fs::canonical(prefix + "drive_c").string() + "/";
  const std::string driveD = fs::canonical(root + "ddrive").string() + "/";
  TWinePrefix wine(prefix);
  EXPECT_EQ(wine.WindowsFolder(), driveC + "windows/");
  // Existing folders come back in their on-disk casing, a missing tail keeps the given casing,
  // drive D goes through its own dosdevices link, and an absolute host path passes through. An
  // unmapped drive, UNC forms, .. steps, drive-relative and relative paths, a line break and the
  // empty string all give "".
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\PROGRAMFILER\\systemx\\sx.exe", driveC + "Programfiler/SystemX/sx.exe"},
      {"c:/programfiler/SystemX/", driveC + "Programfiler/SystemX/"},
      {"C:\\", driveC},
      {"C:\\Ny\\mappe", driveC + "Ny/mappe"},
      {"d:\\data\\x.gdb", driveD + "Data/x.gdb"},
      {"/srv/infodoc/", "/srv/infodoc/"},
      {"E:\\x", ""},
      {"\\\\server\\share\\x", ""},
      {"//server/share", ""},
      {"C:\\Programfiler\\..\\..\\etc\\passwd", ""},
      {"/srv/../etc", ""},
      {"C:relativ", ""},
      {"relativ\\sti", ""},
      {std::string("C:\\x\ny"), ""},
      {"", ""},
  };
  for (const auto& [windows, local] : cases) EXPECT_EQ(wine.ToLocalPath(windows), local) << windows;
  // A TWinePrefix without a prefix maps nothing.
  EXPECT_EQ(TWinePrefix().ToLocalPath("C:\\x"), "");
}

TEST(DataLinkTest, ReadsUtf16AndUtf8Files) {
  const std::string text = "sqlite3://db=/srv/tindra.db";
  // A UTF-16LE file with its BOM, the [oledb] header and the comment line yields just the
  // connection text.
  EXPECT_EQ(DataLinkText("\xFF\xFE" + Utf16("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + text + "\r\n")),
            text);
  // A UTF-8 BOM is skipped, and blank lines and surrounding spaces are trimmed.
  EXPECT_EQ(DataLinkText("\xEF\xBB\xBF" + text), text);
  EXPECT_EQ(DataLinkText("\n\n  " + text + "  \n"), text);
  // A header and a comment alone leave nothing.
  EXPECT_EQ(DataLinkText("[oledb]\n; only a comment\n"), "");
  EXPECT_EQ(DataLinkText("\xFF\xFE\x41"), "");  // one odd byte
}

TEST(ConnectionTextTest, MaskingHidesEveryPasswordValue) {
  // Covers ODBC PWD, a braced value with }} inside, Firebird password= with and without quotes,
  // OLE DB Password, a key name containing spaces and a password nested in a quoted property.
  // Masking keeps the spacing around '=' and leaves "pwd" alone where it is only part of a path.
  const std::pair<std::string, std::string> cases[] = {
      {"odbc://DRIVER={FreeTDS};SERVER=s;UID=u;PWD=s3cret;ClientCharset=UTF-8",
       "odbc://DRIVER={FreeTDS};SERVER=s;UID=u;PWD=***;ClientCharset=UTF-8"},
      {"odbc://DSN=x;pwd={s3;cr}}et};DB=Prod", "odbc://DSN=x;pwd=***;DB=Prod"},
      {"firebird://service=h:/x.fdb user=SYSDBA password=s3cret charset=UTF8",
       "firebird://service=h:/x.fdb user=SYSDBA password=*** charset=UTF8"},
      {"firebird://service=/x.fdb password=\"s3 cret\" charset=UTF8", "firebird://service=/x.fdb password=*** charset=UTF8"},
      {"Provider=SQLOLEDB.1;Password=s3cret;User ID=sa;Data Source=x", "Provider=SQLOLEDB.1;Password=***;User ID=sa;Data Source=x"},
      {"Jet OLEDB:Database Password=\"s3cret\";Mode=Read", "Jet OLEDB:Database Password=***;Mode=Read"},
      {"Provider=MSDASQL.1;Extended Properties=\"DSN=x;PWD=s3cret\"", "Provider=MSDASQL.1;Extended Properties=\"DSN=x;PWD=***\""},
      {"PWD = s3cret", "PWD = ***"},
      {"sqlite3://db=/srv/pwdfile.db", "sqlite3://db=/srv/pwdfile.db"},
  };
  for (const auto& [text, masked] : cases) {
    EXPECT_EQ(MaskConnectionText(text), masked);
    // Every secret in the table starts with "s3", so this catches any fragment left unmasked.
    EXPECT_EQ(MaskConnectionText(text).find("s3"), std::string::npos) << text;
  }
}

TEST(ConnectionTextTest, OleDbTextsBecomeTheirLinuxEquivalents) {
  // The SQL Server provider becomes a FreeTDS ODBC text: Data Source loses its "tcp:" and its
  // ",1433" becomes PORT, and Initial Catalog becomes DATABASE. The password stops at the first
  // ';', so the "w" segment, which has no '=', is dropped.
  EXPECT_EQ(OleDbToConnectionText("Provider=SQLOLEDB.1;Password=p;w;Persist Security Info=False;User ID=u;"
                                  "Initial Catalog=Tindra;Data Source=tcp:srv\\SQLEXPRESS,1433",
                                  "FreeTDS"),
            "odbc://DRIVER={FreeTDS};SERVER=srv\\SQLEXPRESS;PORT=1433;DATABASE=Tindra;UID=u;PWD=p;ClientCharset=UTF-8");
  // A braced value keeps its braces, so the ';' inside survives.
  EXPECT_EQ(OleDbToConnectionText("Provider=SQLNCLI11;Server=srv;Database=db;UID=u;PWD={a;b}", "TDS"),
            "odbc://DRIVER={TDS};SERVER=srv;DATABASE=db;UID=u;PWD={a;b};ClientCharset=UTF-8");
  // Integrated Security cannot be carried over, so the result is empty.
  EXPECT_EQ(OleDbToConnectionText("Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=srv", "FreeTDS"), "");
  // Under MSDASQL, Data Source becomes the DSN, the other keys pass through, and User ID and
  // Password become UID and PWD.
  EXPECT_EQ(OleDbToConnectionText("Provider=MSDASQL.1;Persist Security Info=False;Data Source=CinSoft;HOST=h;"
                                  "PORT=2100;User ID=u;Password=p",
                                  "FreeTDS"),
            "odbc://DSN=CinSoft;HOST=h;PORT=2100;UID=u;PWD=p");
  // Extended Properties, with its quotes removed, becomes the ODBC text as it stands.
  EXPECT_EQ(OleDbToConnectionText("Provider=MSDASQL.1;Extended Properties=\"DRIVER={X};DBQ=/d\"", "FreeTDS"),
            "odbc://DRIVER={X};DBQ=/d");
  EXPECT_EQ(OleDbToConnectionText("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb", "FreeTDS"), "");
  EXPECT_EQ(OleDbToConnectionText("  sqlite3://db=/x.db ", "FreeTDS"), "sqlite3://db=/x.db");
}

TEST(OdbcDriverTest, SectionsOfOdbcinst) {
  const auto drivers = OdbcDriverSections("[ODBC]\nTrace=No\n\n[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n[FreeTDS]\n"
                                          "Driver=libtdsodbc.so\n[freetds]\n[ODBC Drivers]\n");
  // Only two of the five sections count as drivers.
  ASSERT_EQ(drivers.size(), 2u);
  // "*FoxPro*" matches nothing, so the "*TDS*" glob picks FreeTDS; with no match at all the result
  // is "".
  EXPECT_EQ(FindOdbcDriver(drivers, {"*FoxPro*", "*TDS*"}), "FreeTDS");
  EXPECT_EQ(FindOdbcDriver(drivers, {"*Oracle*"}), "");
}

// ---------------------------------------------------------------------------
// The finder over a fake Wine prefix

class EPRFinderTest : public ::testing::Test {
 protected:
  // Builds the prefix and the program folder, opens the install ini under the program's Settings
  // and a local private ini, and points env_'s registry at two ini files in the scratch folder.
  void SetUp() override {
    prefix_ = MakeWinePrefix(root_);
    program_ = root_ + "prog/";
    fs::create_directories(program_ + "Settings");
    fs::create_directories(root_ + "local");
    driveC_ = fs::canonical(prefix_ + "drive_c").string() + "/";
    install_ = std::make_unique<TIniFile>(program_ + "Settings/kavelo.ini");
    local_ = std::make_unique<TIniFile>(root_ + "local/kavelo.ini");
    env_.SetRegistry(root_ + "registry-user.ini", root_ + "registry-machine.ini");
    // sources_ keeps raw pointers to both ini files; install_ and local_ are declared before
    // sources_ and finder_, so they outlive both.
    sources_.InstallIni = install_.get();
    sources_.LocalPrivateIni = local_.get();
    sources_.ProgramFolder = program_;
    sources_.WinePrefix = prefix_;
    sources_.WineUser = "lege";
    sources_.XdgDesktopFolder = root_ + "home/Desktop";
    sources_.XdgDataHome = root_ + "home/.local/share";
    // An explicit empty driver list means no ODBC driver is registered unless a test sets one,
    // which is why the FoxPro tables stay out of reach in ConnectionTexts.
    sources_.OdbcDrivers = std::vector<std::string>{};
    // The backends allowed in connection texts; RegisteredDriversOpenFoxProAndOracle drops odbc to
    // show that no provider is offered then.
    sources_.SociBackends = std::vector<std::string>{"sqlite3", "odbc", "firebird"};
  }
  // Drops the finder before the members it points into go.
  void TearDown() override { finder_.reset(); }
  void Write(const std::string& relative, std::string_view bytes) { scratch_.Write(relative, bytes); }
  // Writes a link holding only a working folder and an optional target; the tests place each EPR
  // through that working folder.
  void Link(const std::string& relative, const std::string& workingDir, const std::string& target = "") {
    TLinkSpec spec;
    spec.workingDir = workingDir;
    spec.target = target;
    Write(relative, ShellLink(spec));
  }
  // Tests adjust files and sources_ first and then call this; each call replaces any earlier
  // finder.
  TEPRFinder& Init() {
    finder_ = std::make_unique<TEPRFinder>(sources_);
    finder_->Initialize(-1);
    return *finder_;
  }

  // First, so that it goes last.
  const TScratchFolder scratch_{"finder"};
  // Initialized from scratch_, which is declared above it and so is constructed first.
  const std::string root_ = scratch_.Path();
  std::string prefix_, driveC_, program_;
  std::unique_ptr<TIniFile> install_, local_;
  TEnvScope env_;
  TEPRSources sources_;
  std::unique_ptr<TEPRFinder> finder_;
  // log_ is constructed before Init ever creates a finder, so it records every message of
  // detection.
  TLogCapture log_;
};

TEST_F(EPRFinderTest, AConfiguredCinSoftFolderStopsDetection) {
  fs::create_directories(root_ + "impexp");
  // A configured CinSoft folder counts as found and ends detection: the pvision.ini written below
  // is never examined, no status is logged, and FoundCount stays -1.
  install_->WriteString("CinSoft", "impexp", root_ + "impexp");
  // Svea is taken from its Present flag alone.
  install_->WriteBool("Svea", "Present", true);
  Write("prefix/drive_c/windows/pvision.ini", "[ProfdocVision]\n");
  TEPRFinder& f = Init();
  EXPECT_TRUE(f.EPRPresent(eprCinSoft));
  EXPECT_EQ(f.EPRPath(eprCinSoft), root_ + "impexp");
  EXPECT_TRUE(f.EPRPresent(eprSvea));
  EXPECT_FALSE(f.EPRPresent(eprProfdocVision));
  EXPECT_EQ(f.FoundCount, -1);
  EXPECT_FALSE(log_.Has("TEPRFinder.LogEPRStatus"));
  EXPECT_FALSE(log_.Has("TEPRFinder.CheckVision"));
  EXPECT_EQ(f.Guess(), eprCinSoft);
}

TEST_F(EPRFinderTest, FindsTheEPRsOfTheWindowsFolderAndDriveC) {
  // These ini names differ in case from the names the log reports, and detection finds them
  // regardless.
  Write("prefix/drive_c/windows/PVISION.INI", "[ProfdocVision]\nDatabaseAlias=vision\n");
  // Data names C:\WINMED, and the expected path is the winmed/data folder that exists below it.
  Write("prefix/drive_c/windows/WinMed.ini", "[SysInfo]\nData=C:\\WINMED\nBRUKER=LIS\n");
  fs::create_directories(driveC_ + "winmed/data");
  Write("prefix/drive_c/windows/pdoc.ini", "[PD-JournalIII]\nMaindir=C:\\PDoc\n");
  fs::create_directories(driveC_ + "PDoc/DBF");
  Write("prefix/drive_c/HMSClient/DADDRESS.INI", "[fs.gdbAddresse]\ntext=localhost:C:\\HMS\\data.gdb\n");
  // Only Cross.udl marks an EPR; KLINIK.UDL adds nothing to FoundCount.
  Write("prog/Cross.udl", "odbc://DSN=cross");
  Write("prog/KLINIK.UDL", "odbc://DSN=klinik");
  TEPRFinder& f = Init();

  EXPECT_EQ(f.WindowsDir, driveC_ + "windows/");
  EXPECT_TRUE(log_.Has("TEPRFinder.CheckVision: Looking for INI-files in " + driveC_ + "windows/"));
  EXPECT_TRUE(log_.Has("Found pvision.ini ^g"));
  EXPECT_TRUE(f.EPRPresent(eprProfdocVision));
  EXPECT_EQ(f.IniFile(eprProfdocVision).FileName(), driveC_ + "windows/PVISION.INI");

  EXPECT_TRUE(f.EPRPresent(eprWinMed));
  EXPECT_EQ(f.EPRPath(eprWinMed), driveC_ + "winmed/data/");
  EXPECT_TRUE(log_.Has("TEPRFinder.CheckWinMed: Found winmed.ini ^g"));
  EXPECT_EQ(f.EPRLastUser(eprWinMed), "LIS");
  EXPECT_TRUE(log_.Has("TEPRFinder.EPRLastUser: SysInfo/BRUKER=LIS"));

  EXPECT_TRUE(f.EPRPresent(eprProfdocJ3));
  EXPECT_EQ(f.EPRPath(eprProfdocJ3), driveC_ + "PDoc/DBF/");
  EXPECT_TRUE(log_.Has("TEPRFinder.CheckJournalIII: Found pdoc.ini ^g ^g"));

  EXPECT_TRUE(f.EPRPresent(eprSystemX));
  EXPECT_EQ(f.EPRPath(eprSystemX), driveC_ + "HMSClient/");
  EXPECT_TRUE(log_.Has("TEPRFinder.CheckSystemX: Found " + driveC_ + "HMSClient/DADDRESS.INI ^g"));

  EXPECT_TRUE(f.EPRPresent(eprCross));
  EXPECT_EQ(f.CrossUdl, program_ + "Cross.udl");

  EXPECT_FALSE(f.EPRPresent(eprInfodoc));
  EXPECT_EQ(f.Plenario, nullptr);
  // Five EPRs are found, with Cross last, yet Guess picks ProfdocJ3, so the guess is not simply
  // the last one found.
  EXPECT_EQ(f.FoundCount, 5);
  EXPECT_EQ(f.LastFound, eprCross);
  EXPECT_TRUE(log_.Has("TEPRFinder.LogEPRStatus: WinMed found in [" + driveC_ + "winmed/data/] ^g"));
  EXPECT_TRUE(log_.Has("TEPRFinder.LogEPRStatus: PROMED not found"));
  EXPECT_EQ(f.Guess(), eprProfdocJ3);
  EXPECT_TRUE(log_.Has("TEPRFinder.Guess = ProfdocJ3"));

  // IniFile throws for an EPR that has no ini file, and names the EPR in the message.
  try {
    f.IniFile(eprTindra);
    FAIL() << "no exception";
  } catch (const EEPRFinder& e) {
    EXPECT_STREQ(e.what(), "TEPRFinder.IniFile: File for Tindra is nil");
  }
  // Initialize may run only once for each finder.
  EXPECT_THROW(f.Initialize(-1), EEPRFinder);
}

TEST_F(EPRFinderTest, WinMedWithoutDataFolderUsesTheDemoData) {
  // With an empty BRUKER and no Data key, the DBF table in the program's demodata folder makes
  // that folder WinMed's data.
  Write("prefix/drive_c/windows/winmed.ini", "[SysInfo]\nBRUKER=\n");
  Write("prog/demodata/TBL00015.DBF", "");
  TEPRFinder& f = Init();
  EXPECT_EQ(f.EPRPath(eprWinMed), program_ + "demodata/");
  EXPECT_EQ(f.DemoDataPath(), program_ + "demodata/");
}

TEST_F(EPRFinderTest, ShortcutsOnDesktopsInTheStartMenuAndWineLaunchers) {
  const std::string desktop = "prefix/drive_c/users/lege/Desktop/";
  // Both name SystemX; the first in folder order sets the path.
  Link(desktop + "SystemX 1.lnk", "C:\\SX1", "C:\\SX1\\sx.exe");
  Link(desktop + "systemx 2.LNK", "C:\\SX2");
  Write("prefix/drive_c/SX1/daddress.ini", "[fs.gdbAddresse]\n");
  Write("prefix/drive_c/SX2/daddress.ini", "[fs.gdbAddresse]\n");
  // A link on the public desktop is enough for Plenario, which gets no path.
  Link("prefix/drive_c/users/Public/Desktop/PlenKlinikk.lnk", "C:\\Plenario");
  // PROMED is found through a Quick Launch link, but its path comes from PromedFile in ida.ini,
  // not from the link's folder.
  Link("prefix/drive_c/users/lege/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch/ProMed.lnk", "C:\\Promed");
  Write("prefix/drive_c/windows/ida.ini", "[ViPR]\nPromedFile=C:\\PromedData\\\n");
  // A start-menu link named Pindrova marks Tindra, with PINDROVA.INI in its working folder as the
  // ini file; this path keeps no trailing slash.
  Link("prefix/drive_c/users/lege/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kavelo/Pindrova.lnk",
       "C:\\Pindrova");
  Write("prefix/drive_c/Pindrova/PINDROVA.INI", "[x]\n");
  // A launcher of a program of this machine is no EPR shortcut, whatever its name.
  Write("home/Desktop/PlenKlinikk-notater.desktop", "[Desktop Entry]\nName=PlenKlinikk\nExec=gedit\n");
  TEPRFinder& f = Init();

  EXPECT_TRUE(f.EPRPresent(eprSystemX));
  EXPECT_EQ(f.EPRPath(eprSystemX), driveC_ + "SX1/");
  EXPECT_EQ(f.IniFile(eprSystemX).FileName(), driveC_ + "SX1/daddress.ini");
  EXPECT_TRUE(log_.Has("TEPRFinder.Initialize: Analyzing SystemX 1.lnk"));
  EXPECT_TRUE(log_.Has("TEPRFinder.Initialize: Scanning " + driveC_ + "users/lege/Desktop"));
  EXPECT_TRUE(log_.Has("PlenKlinikk-notater.desktop is no shortcut of a Windows program"));

  EXPECT_TRUE(f.EPRPresent(eprPlenario));
  EXPECT_EQ(f.EPRPath(eprPlenario), "");

  EXPECT_TRUE(f.EPRPresent(eprPROMED));
  EXPECT_EQ(f.EPRPath(eprPROMED), driveC_ + "PromedData/");
  EXPECT_EQ(f.IniFile(eprPROMED).FileName(), driveC_ + "windows/ida.ini");

  EXPECT_TRUE(f.EPRPresent(eprTindra));
  EXPECT_EQ(f.EPRPath(eprTindra), driveC_ + "Pindrova");
  EXPECT_EQ(f.IniFile(eprTindra).FileName(), driveC_ + "Pindrova/PINDROVA.INI");
}

TEST_F(EPRFinderTest, AnUnreadableShortcutLeavesTheRuleForTheNextOne) {
  // The garbage file comes first in folder order; it is logged and skipped, and the next SystemX
  // link sets the path.
  Write("prefix/drive_c/users/lege/Desktop/A systemx.lnk", "not a link");
  Link("prefix/drive_c/users/lege/Desktop/B SystemX.lnk", "C:\\SX");
  Write("prefix/drive_c/SX/daddress.ini", "");
  // Wine's launcher of a start-menu entry counts like the link itself.
  Write("home/.local/share/applications/wine/Programs/Plenario/PlenKlinikk.desktop",
        "[Desktop Entry]\nName=PlenKlinikk\nExec=env WINEPREFIX=\"/p\" wine C:\\\\\\\\windows\\\\\\\\command\\\\\\\\start.exe "
        "/Unix /p/PlenKlinikk.lnk\nPath=/p/Plenario\n");
  TEPRFinder& f = Init();
  EXPECT_TRUE(log_.Has("A systemx.lnk is no shortcut of a Windows program"));
  EXPECT_EQ(f.EPRPath(eprSystemX), driveC_ + "SX/");
  EXPECT_TRUE(f.EPRPresent(eprPlenario));
}

TEST_F(EPRFinderTest, InfodocAndGanglionFromTheRegistry) {
  // Ganglion comes from the PDATA value, and Infodoc from the IDDB key that IDDATABASE names.
  Write("prefix/user.reg",
        "WINE REGISTRY Version 2\n\n"
        "[Software\\\\Aver & Lauritzen] 1700000000\n\"PDATA\"=\"C:\\\\Ganglion\\\\pdata.gdb\"\n\n"
        "[Software\\\\Infodoc] 1700000000\n\"IDDATABASE\"=\"IDDB\"\n\n"
        "[Software\\\\Infodoc\\\\IDDB] 1700000000\n\"SQLSERVER\"=\"srv\\\\SQL\"\n\"IDSYSTEM\"=\"C:\\\\Infodoc\"\n");
  // IDSYSTEM says C:\Infodoc but the existing folder is INFODOC, and the ini path below it is
  // expected even though no file is written there.
  fs::create_directories(driveC_ + "INFODOC/info-cfg");
  install_->WriteString("Ganglion", "DbUserName", "SYSDBA");
  install_->WriteString("Ganglion", "DbPassword", "s3cret pw");
  install_->WriteString("InfodocPlenario", "ReaderPassword", "r3ader");
  TEPRFinder& f = Init();

  EXPECT_TRUE(f.EPRPresent(eprGanglion));
  // The password contains a space, so it is quoted in the Firebird text.
  EXPECT_EQ(f.ConnectionString(eprGanglion, false),
            "firebird://service=" + driveC_ + "Ganglion/pdata.gdb user=SYSDBA password=\"s3cret pw\" charset=UTF8");
  EXPECT_TRUE(f.EPRPresent(eprInfodoc));
  EXPECT_EQ(f.EPRPath(eprInfodoc), driveC_ + "INFODOC/");
  EXPECT_EQ(f.IniFile(eprInfodoc).FileName(), driveC_ + "INFODOC/info-cfg/infodoc.cfg");
  ASSERT_NE(f.Plenario, nullptr);
  // Infodoc also creates the Plenario object, which reads with the idreader user and the install
  // ini's ReaderPassword.
  EXPECT_EQ(f.AdoSupport(eprInfodoc), 2);
  EXPECT_EQ(f.DbUserName(eprInfodoc), "idreader");
  EXPECT_EQ(f.DbPassword(eprPlenario), "r3ader");
  EXPECT_EQ(f.ConnectionString(eprPlenario, true),
            "odbc://DRIVER={FreeTDS};SERVER=srv\\SQL;DATABASE=IDDB;UID=idreader;PWD=r3ader;ClientCharset=UTF-8");
  // Neither secret may reach the log.
  EXPECT_EQ(log_.Count("s3cret"), 0);
  EXPECT_EQ(log_.Count("r3ader"), 0);
}

TEST_F(EPRFinderTest, AGanglionDatabaseOutOfReachLeavesItAbsentWithoutADialog) {
  Write("prefix/user.reg",
        "WINE REGISTRY Version 2\n\n"
        "[Software\\\\Aver & Lauritzen] 1700000000\n\"PDATA\"=\"\\\\\\\\server\\\\share\\\\pdata.gdb\"\n");
  // A UNC database path cannot be mapped into the prefix, so Ganglion is absent, and the reason is
  // only logged.
  TEPRFinder& f = Init();
  EXPECT_FALSE(f.EPRPresent(eprGanglion));
  EXPECT_TRUE(log_.Has("TEPRFinder.ConnectionString: Ganglion cannot be reached from this machine", 1));
  EXPECT_EQ(log_.Count("cannot be reached", 3), 0);
}

TEST_F(EPRFinderTest, LastUsersAndTheDefaultEPR) {
  Write("prefix/drive_c/windows/pvision.ini", "[ProfdocVision]\n");
  TEPRFinder& f = Init();
  EXPECT_EQ(f.EPRLastUser(eprTindra), "");
  // SaveEPRUser stores the user under the EPR, and the EPR both as the last one used and under the
  // user's name, in the local ini.
  f.SaveEPRUser(eprTindra, "LIS");
  EXPECT_EQ(f.EPRLastUser(eprTindra), "LIS");
  EXPECT_TRUE(log_.Has("TEPRFinder.EPRLastUser: OrvexLogin.Tindra/UserName=LIS"));
  EXPECT_EQ(local_->ReadString("OrvexLogin", "EPRName", ""), "Tindra");
  EXPECT_EQ(local_->ReadString("OrvexLogin.EPR", "LIS", ""), "Tindra");

  // By user name, else the last EPR, else the guess.
  local_->WriteString("OrvexLogin.EPR", "OLE", "pl");
  // The per-user code wins, then EPRName, then Guess; here the guess is ProfdocVision, the only
  // EPR found.
  EXPECT_EQ(f.EPRDefault("OLE"), eprPlenario);
  EXPECT_TRUE(log_.Has("TEPRFinder.EPRDefault(OLE)=pl"));
  EXPECT_EQ(f.EPRDefault("PER"), eprTindra);
  EXPECT_EQ(f.EPRDefault(""), eprTindra);
  local_->WriteString("OrvexLogin", "EPRName", "Ukjent");
  // "Ukjent" names no EPR, so the guess is used.
  EXPECT_EQ(f.EPRDefault("PER"), eprProfdocVision);
  local_->WriteString("OrvexLogin", "EPRName", "");
  EXPECT_EQ(f.EPRDefault(""), eprProfdocVision);

  // The code as stored, without EPRDefault's fall-backs; user names ignore case.
  EXPECT_EQ(f.EPRCode("ole"), "pl");
  // EPRCode looks up user names without regard to case.
  EXPECT_EQ(f.EPRCode("lis"), "Tindra");
  EXPECT_EQ(f.EPRCode("PER"), "");
  EXPECT_EQ(f.EPRCode(""), "");

  // A user name no ini file can hold as a key does no harm.
  f.SaveEPRUser(eprTindra, "A=B");
  // A '=' in the user name still round-trips through SaveEPRUser and EPRLastUser.
  EXPECT_EQ(f.EPRLastUser(eprTindra), "A=B");
}

TEST_F(EPRFinderTest, ConnectionTexts) {
  const std::string udl = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nsqlite3://db=/srv/tindra.db\r\n";
  Write("prog/TINDRA.udl", "\xFF\xFE" + Utf16(udl));
  Write("prefix/drive_c/windows/pdoc.ini", "[PD-JournalIII]\nMaindir=C:\\PDoc\n");
  Write("prefix/drive_c/windows/winmed.ini", "[SysInfo]\nData=C:\\WinMed\n");
  // WinMed's data-link file lies in its DATA folder and has no Initial Catalog, so DATABASE stays
  // empty.
  Write("prefix/drive_c/WinMed/DATA/WinMed.UDL", "Provider=SQLOLEDB.1;Password=s3cret;User ID=wm;Data Source=srv");
  Write("prefix/drive_c/windows/pvision.ini", "[ProfdocVision]\nDatabaseAlias=PV\n");
  Write("prefix/drive_c/hmsclient/daddress.ini", "[fs.gdbAddresse]\nkavelo=dbserver/3051:C:\\HMS\\kavelo.gdb\n");
  Write("prefix/user.reg",
        "WINE REGISTRY Version 2\n[Software\\\\Kavelo\\\\Pindrova]\n"
        "\"ConnectionString\"=\"Provider=SQLOLEDB.1;Password=s3cret;User ID=t;Initial Catalog=Tindra;Data Source=srv\"\n");
  install_->WriteString("CinSoft", "DbHost", "cinhost");
  install_->WriteString("CinSoft", "DbUserName", "cin");
  install_->WriteString("CinSoft", "DbPassword", "s3;cret");
  install_->WriteString("SystemX", "DbUserName", "SYSDBA");
  install_->WriteString("SystemX", "DbPassword", "s3cret");
  TEPRFinder& f = Init();

  // With true, Tindra's text comes from the UTF-16 data-link file in the program folder; with
  // false, the registry's OLE DB ConnectionString is converted instead.
  EXPECT_EQ(f.ConnectionString(eprTindra, true), "sqlite3://db=/srv/tindra.db");
  EXPECT_TRUE(log_.Has("TEPRFinder.ConnectionString: sqlite3://db=/srv/tindra.db from " + program_ + "TINDRA.udl"));
  EXPECT_EQ(f.ConnectionString(eprTindra, false),
            "odbc://DRIVER={FreeTDS};SERVER=srv;DATABASE=Tindra;UID=t;PWD=s3cret;ClientCharset=UTF-8");
  // A data-link file brought from Windows, in the EPR's data folder.
  EXPECT_EQ(f.ConnectionString(eprWinMed, true),
            "odbc://DRIVER={FreeTDS};SERVER=srv;DATABASE=;UID=wm;PWD=s3cret;ClientCharset=UTF-8");

  // FoxPro tables need an ODBC driver for them.
  EXPECT_EQ(f.ConnectionString(eprProfdocJ3, false), "");
  // With no driver registered, the reason is logged and the text is empty.
  EXPECT_TRUE(log_.Has("TEPRFinder.ConnectionString: ProfdocJ3 cannot be reached from this machine: no ODBC driver "
                       "for FoxPro tables is registered ^y",
                       1));
  EXPECT_EQ(f.AdoSupport(eprProfdocJ3), 1);
  EXPECT_EQ(f.AdoSupport(eprProfdocVision), 0);
  // Vision's false form is the DatabaseAlias itself; the true form is empty while no driver is
  // registered.
  EXPECT_EQ(f.ConnectionString(eprProfdocVision, false), "PV");
  EXPECT_EQ(f.ConnectionString(eprProfdocVision, true), "");

  // CinSoft takes host, user and password from the install ini, and the password with ';' is
  // braced; DSN, PORT and DB come from the finder, not from the ini.
  EXPECT_EQ(f.ConnectionString(eprCinSoft, true),
            "odbc://DSN=CinSoft;HOST=cinhost;PORT=2100;DB=Prod;UID=cin;PWD={s3;cret}");
  EXPECT_EQ(f.DbUserName(eprCinSoft), "cin");
  EXPECT_EQ(f.DbPassword(eprSystemX), "s3cret");
  EXPECT_EQ(f.DbPassword(eprTindra), "");
  // SystemX takes its Firebird service from the daddress.ini value, and user and password from the
  // install ini.
  EXPECT_EQ(f.ConnectionString(eprSystemX, false),
            "firebird://service=dbserver/3051:C:\\HMS\\kavelo.gdb user=SYSDBA password=s3cret charset=UTF8");
  EXPECT_EQ(f.ConnectionString(eprDIPS, true), "");
  // Infodoc, which is not found here, makes ConnectionString throw EInfodocPlenario rather than
  // return "".
  EXPECT_THROW(f.ConnectionString(eprInfodoc, true), EInfodocPlenario);

  // AdoSupport levels while no ODBC driver is registered.
  const std::pair<EPRId, int> support[] = {{eprNone, 0}, {eprWinMed, 1}, {eprInfodoc, 0}, {eprPROMED, 2},
                                           {eprTindra, 2}, {eprPlenario, 2}, {eprCinSoft, 2}, {eprCross, 0}};
  for (const auto& [epr, level] : support) EXPECT_EQ(f.AdoSupport(epr), level) << int(epr);
  EXPECT_EQ(log_.Count("s3cret"), 0);
  EXPECT_EQ(log_.Count("s3;cret"), 0);
}

TEST_F(EPRFinderTest, RegisteredDriversOpenFoxProAndOracle) {
  // The driver names open ProfdocJ3, ProfdocVision and PROMED, which are out of reach without
  // them.
  sources_.OdbcDrivers =
      std::vector<std::string>{"PostgreSQL Unicode", "Visual FoxPro Driver", "Oracle 19 ODBC driver", "MDBTools"};
  Write("prefix/drive_c/windows/pdoc.ini", "[PD-JournalIII]\nMaindir=C:\\PDoc\n");
  Link("prefix/drive_c/users/lege/Desktop/ProMed.lnk", "C:\\Promed");
  Write("prefix/drive_c/windows/ida.ini", "[ViPR]\nPromedFile=C:\\PromedData\n");
  Write("prefix/drive_c/PromedData/promed.mdb", "");
  Write("prefix/drive_c/windows/pvision.ini", "[ProfdocVision]\nDatabaseKavelo=db:1521:PV\n");
  install_->WriteString("ProfdocVision", "DbUserName", "pv");
  install_->WriteString("ProfdocVision", "DbPassword", "pw");
  TEPRFinder& f = Init();
  EXPECT_EQ(f.ConnectionString(eprProfdocJ3, false),
            "odbc://DRIVER={Visual FoxPro Driver};SourceDB=" + driveC_ +
                "PDoc/DBF/;SourceType=DBF;Exclusive=No;Collate=SWEFIN;Null=Yes;Deleted=Yes;");
  // A FoxPro driver also makes the VFPOLEDB.1 provider count as registered.
  EXPECT_TRUE(f.ProviderRegistered("VFPOLEDB.1"));
  EXPECT_EQ(f.AdoSupport(eprProfdocVision), 1);
  EXPECT_EQ(f.ConnectionString(eprProfdocVision, false), "db:1521:PV");
  EXPECT_EQ(f.ConnectionString(eprProfdocVision, true), "odbc://DRIVER={Oracle 19 ODBC driver};DBQ=2:PV;UID=pv;PWD=pw");
  // The Access database of PROMED, in the folder ida.ini names.
  EXPECT_EQ(f.ConnectionString(eprPROMED, true), "odbc://DRIVER={MDBTools};DBQ=" + driveC_ + "PromedData/promed.mdb");

  // Without the ODBC backend no provider stands in.
  sources_.SociBackends = std::vector<std::string>{"sqlite3"};
  // A second finder built after the backend list shrinks to sqlite3 offers no ODBC provider, so
  // WinMed's support drops to 0 and PROMED gets no text.
  TEPRFinder other(sources_);
  // Initialize with its default argument.
  other.Initialize();
  EXPECT_FALSE(other.ProviderRegistered("MSDASQL.1"));
  EXPECT_EQ(other.AdoSupport(eprWinMed), 0);
  EXPECT_EQ(other.ConnectionString(eprPROMED, true), "");
}

TEST_F(EPRFinderTest, QuestionsBeforeInitializeAreProgrammingErrors) {
  // Every question asked before Initialize throws std::logic_error.
  TEPRFinder f(sources_);
  EXPECT_THROW(f.Guess(), std::logic_error);
  EXPECT_THROW(f.ConnectionString(eprTindra, true), std::logic_error);
  EXPECT_THROW(f.EPRPresent(eprTindra), std::logic_error);
}

}  // namespace
}  // namespace orvex
