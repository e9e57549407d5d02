/*
 * Exercises TIniFile against real files in a per-test scratch folder. It covers reading the way
 * Windows does (names without regard to case, quotes stripped, only the first copy of a section
 * read), writes that touch only their own line, refused names, file encodings, and writes from
 * several objects and processes. Each test writes raw bytes with Put and opens one or more
 * TIniFile objects on the path. It then checks either what the reads return or the exact bytes
 * left on disk, read back through Bytes. Several tests open two objects on one path, so a read
 * must reflect the file as it is now, not as an object first loaded it.
 */
#include "general/IniFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "general/HqFormatSettings.h"
#include "general/HqStrUtils.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch folder, so files from one test never reach another.
class IniFileTest : public ::testing::Test {
 protected:
  // Writes the given bytes under name in the scratch folder and returns the full path that
  // TIniFile is then opened on.
  std::string Put(const std::string& name, const std::string& bytes) { return scratch_.Write(name, bytes); }
  static std::string Bytes(const std::string& path) { return testing::ReadFile(path); }

  testing::TScratchFolder scratch_{"orvex-ini"};
  // Declared after scratch_ because members are initialised in declaration order, so the folder
  // exists before Path() is read; the path ends in a separator, since file names are appended to
  // it directly.
  const std::string dir_ = scratch_.Path();
};

// CRLF file covering: a key before any section, padded and quoted values, a line without '=', hex
// and decimal integers, an integer too big for int, bool values, a comma decimal, a non-ASCII
// section, and the same section again in other case.
constexpr char kWindowsFile[] =
    "; written by hand\r\n"
    "Stray=before any section\r\n"
    "[Orvex]\r\n"
    "WatchDir = /srv/watch/  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"abc\r\n"
    "this line has no equals sign\r\n"
    "Hex=$2A\r\n"
    "Hex2=0x2a\r\n"
    "Neg=-7\r\n"
    "Big=99999999999\r\n"
    "BoolOne=1\r\n"
    "BoolTwo=2\r\n"
    "BoolZero=0\r\n"
    "BoolWord=true\r\n"
    "Float=1,5\r\n"
    "FloatDot=2.25\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Blåbær]\r\n"
    "Farge=blå\r\n"
    "[orvex]\r\n"
    "WatchDir=a second copy of the section is never read\r\n";

TEST_F(IniFileTest, ReadsAsWindowsDoes) {
  TIniFile ini(Put("a.ini", kWindowsFile));
  // Trailing blanks are trimmed from the value, so the two spaces after the slash are gone.
  EXPECT_EQ(ini.ReadString("ORVEX", "watchdir", "?"), "/srv/watch/");
  // Quotes are stripped after trimming; the blanks inside them are kept.
  EXPECT_EQ(ini.ReadString("Orvex", "Quoted", "?"), "  spaced  ");
  EXPECT_EQ(ini.ReadString("Orvex", "Single", "?"), "x");
  // Only a matching pair of quotes is removed; a lone opening quote stays part of the value.
  EXPECT_EQ(ini.ReadString("Orvex", "Mismatch", "?"), "\"abc");
  EXPECT_EQ(ini.ReadString("Orvex", "Empty", "?"), "");
  EXPECT_EQ(ini.ReadString("Orvex", "Missing", "?"), "?");
  EXPECT_EQ(ini.ReadString("", "Stray", "?"), "?");  // lines before the first section belong to none
  // Case is ignored for non-ASCII letters as well, so the upper-case section and key match the
  // lower-case ones in the file.
  EXPECT_EQ(ini.ReadString("BLÅBÆR", "FARGE", "?"), "blå");
  EXPECT_TRUE(ini.SectionExists("blåbær"));
  EXPECT_FALSE(ini.SectionExists("Test"));
  EXPECT_TRUE(ini.ValueExists("orvex", "EMPTY"));
  // A line without '=' is skipped rather than read as a key.
  EXPECT_FALSE(ini.ValueExists("Orvex", "this line has no equals sign"));

  struct {
    const char* key;
    int def;
    int expected;
  } ints[] = {{"Hex", 0, 42}, {"Hex2", 0, 42}, {"Neg", 0, -7}, {"Big", 5, 5}, {"WatchDir", 3, 3}, {"Missing", -1, -1}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("Orvex", c.key, c.def), c.expected) << c.key;

  struct {
    const char* key;
    bool def;
    bool expected;
  } bools[] = {{"BoolOne", false, true},  {"BoolTwo", false, true},  {"BoolZero", true, false},
               {"BoolWord", false, false}, {"BoolWord", true, true}, {"Missing", true, true}};
  for (const auto& c : bools) EXPECT_EQ(ini.ReadBool("Orvex", c.key, c.def), c.expected) << c.key << c.def;

  // Both a comma and a point are accepted as the decimal separator.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Orvex", "Float", 0), 1.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Orvex", "FloatDot", 0), 2.25);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Orvex", "WatchDir", -1), -1);

  // Keys come in file order and only from the first copy of the section; the line without '=' adds
  // nothing.
  EXPECT_EQ(ini.ReadSection("Orvex"),
            (std::vector<std::string>{"WatchDir", "Quoted", "Single", "Mismatch", "Hex", "Hex2", "Neg", "Big", "BoolOne",
                                      "BoolTwo", "BoolZero", "BoolWord", "Float", "FloatDot", "Empty"}));
  // Every header is listed as spelled, the later copy included, although reads use only the first.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Orvex", "Blåbær", "orvex"}));
  EXPECT_EQ(ini.ReadSectionValues("blåbær"), (std::vector<std::string>{"Farge=blå"}));
}

TEST_F(IniFileTest, WritesChangeOnlyTheirLine) {
  const std::string path = Put("w.ini",
                               "; keep me\r\n"
                               "junk without equals\r\n"
                               "[Orvex]\r\n"
                               "WatchDir=/old/\r\n"
                               "\r\n"
                               "[Other]\n"  // a file from elsewhere with LF line ends
                               "A=1\n");
  TIniFile ini(path);
  // The found line is rewritten and its key name keeps the file's spelling; the new key goes after
  // the section's last key, before the blank line.
  ini.WriteString("ORVEX", "watchdir", "/new/");  // existing key: the name keeps its spelling
  ini.WriteInteger("orvex", "Count", 3);          // new key, inside its section
  ini.WriteBool("Flags", "On", true);             // new section, at the end
  ini.WriteBool("Flags", "Off", false);
  // LF line ends from the other section come back as CRLF once the file is saved; a new section is
  // appended after one blank separator line.
  EXPECT_EQ(Bytes(path),
            "; keep me\r\n"
            "junk without equals\r\n"
            "[Orvex]\r\n"
            "WatchDir=/new/\r\n"
            "Count=3\r\n"
            "\r\n"
            "[Other]\r\n"
            "A=1\r\n"
            "\r\n"
            "[Flags]\r\n"
            "On=1\r\n"
            "Off=0\r\n");

  TIniFile fresh(dir_ + "new.ini");
  // WriteFloat uses the active format settings: with the Norwegian ones in scope, 1.5 is stored as
  // "1,5" and read back as 1.5.
  TScopedFormatSettings norwegian(TFormatSettings::Norwegian());
  fresh.WriteFloat("S", "F", 1.5);
  EXPECT_EQ(fresh.ReadString("S", "F", ""), "1,5");
  EXPECT_DOUBLE_EQ(fresh.ReadFloat("S", "F", 0), 1.5);
  // A missing file is created holding just the new header and key.
  EXPECT_EQ(Bytes(dir_ + "new.ini"), "[S]\r\nF=1,5\r\n");
}

TEST_F(IniFileTest, ALineBreakInAValueCannotAddLines) {
  TIniFile ini(dir_ + "b.ini");
  ini.WriteString("S", "Note", "first\r\n[Terminate]\r\norvex=1");
  ini.WriteString("S", "Unix", "a\nb");
  // Each CR and each LF becomes a space, so CRLF turns into two spaces and the injected header can
  // never start a line.
  EXPECT_EQ(ini.ReadString("S", "Note", ""), "first  [Terminate]  orvex=1");
  EXPECT_EQ(ini.ReadString("S", "Unix", ""), "a b");
  EXPECT_FALSE(ini.SectionExists("Terminate"));
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"S"});
}

TEST_F(IniFileTest, NamesThatWouldReadBackAsOthersAreRefused) {
  TIniFile ini(dir_ + "n.ini");
  // Each pair would read back as something else: ']' or a line break in a section name, an empty
  // or blank key, '=' or a line break in a key, or a key starting with ';' or '[' that would read
  // as a comment or header.
  const std::pair<const char*, const char*> bad[] = {
      {"A]B", "K"}, {"A\nB", "K"}, {"S", ""}, {"S", "  "}, {"S", "a=b"}, {"S", "x\ny"}, {"S", ";c"}, {"S", "[d"}};
  for (const auto& [section, ident] : bad)
    EXPECT_THROW(ini.WriteString(section, ident, "v"), EIniFileException) << section << "/" << ident;
  EXPECT_THROW(ini.AddSection("x]"), EIniFileException);
  // A refused write leaves no file behind.
  EXPECT_FALSE(FileExists(dir_ + "n.ini"));
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
  const std::string path = Put("e.ini", "[A]\r\nX=1\r\nY=2\r\n[B]\r\nZ=3\r\n[a]\r\nW=4\r\n");
  TIniFile ini(path);
  // DeleteKey matches without regard to case, and deleting a key that is not there changes
  // nothing.
  ini.DeleteKey("a", "x");
  EXPECT_FALSE(ini.ValueExists("A", "X"));
  EXPECT_EQ(ini.ReadString("A", "Y", ""), "2");
  ini.DeleteKey("A", "Missing");
  ini.EraseSection("A");  // every copy of it
  // Both [A] and [a] are gone with their keys, while [B] is untouched.
  EXPECT_EQ(Bytes(path), "[B]\r\nZ=3\r\n");

  TIniFile missing(dir_ + "missing.ini");
  missing.EraseSection("A");
  missing.DeleteKey("A", "X");
  // Erasing or deleting on a missing file does not create it.
  EXPECT_FALSE(FileExists(dir_ + "missing.ini"));

  missing.AddSection("SOFTWARE\\Kavelo");
  missing.AddSection("software\\kavelo");
  // The second AddSection names the same section in other case, so nothing is added.
  EXPECT_EQ(Bytes(dir_ + "missing.ini"), "[SOFTWARE\\Kavelo]\r\n");
}

TEST_F(IniFileTest, FileEncodingsAreRead) {
  TIniFile latin(Put("l.ini", "[S]\r\nName=Bj\xF8rn\r\n"));
  // Bytes that are not valid UTF-8 are read in a single-byte encoding and returned as UTF-8.
  EXPECT_EQ(latin.ReadString("S", "Name", ""), "Bjørn");
  const std::string bomPath = Put("bom.ini", "\xEF\xBB\xBF[S]\r\nName=Åse\r\n");
  TIniFile bom(bomPath);
  EXPECT_EQ(bom.ReadString("s", "name", ""), "Åse");
  bom.WriteString("S", "Name", "Øyvind");
  // A file that starts with the UTF-8 byte-order mark keeps it after a rewrite, and the new value
  // is stored as UTF-8.
  EXPECT_EQ(Bytes(bomPath), "\xEF\xBB\xBF[S]\r\nName=Øyvind\r\n");
}

TEST_F(IniFileTest, ASecondObjectSeesEveryWriteAtOnce) {
  TIniFile a(dir_ + "shared.ini"), b(dir_ + "shared.ini");
  EXPECT_FALSE(b.ReadBool("Terminate", "orvex", false));
  // Same size, same clock tick: only the content tells the writes apart.
  for (int i = 0; i < 200; ++i) {
    // The value flips on every pass; each read through the other object must see the write just
    // made, even though size and time stamp may stay the same.
    a.WriteBool("Terminate", "orvex", i % 2 == 0);
    ASSERT_EQ(b.ReadBool("Terminate", "orvex", i % 2 != 0), i % 2 == 0) << i;
    b.WriteInteger("Terminate", "count", i % 10);
    ASSERT_EQ(a.ReadInteger("Terminate", "count", -1), i % 10) << i;
  }
}

TEST_F(IniFileTest, AChangeWithinOneTimeStampTickIsSeen) {
  // Network shares and older file systems stamp files in coarse ticks: two
  // writes of the same size may leave identical time stamps.
  const std::string path = dir_ + "tick.ini";
  TIniFile writer(path), reader(path);
  // Both entries get the same instant, so after each write the access and modify times are reset
  // to one fixed stamp, and the reader cannot use the stamp to notice a change.
  timespec tick[2];
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &tick[0]), 0);
  tick[1] = tick[0];
  for (int i = 0; i < 6; ++i) {
    writer.WriteBool("Terminate", "orvex", i % 2 == 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), tick, 0), 0);
    ASSERT_EQ(reader.ReadBool("Terminate", "orvex", i % 2 != 0), i % 2 == 0) << i;
  }
}

TEST_F(IniFileTest, WritersInOtherProcessesLoseNoKeys) {
  const std::string path = dir_ + "many.ini";
  // 4 processes times 30 keys gives 120 distinct keys; a write lost to another process's rewrite
  // would leave the count short.
  constexpr int kProcesses = 4, kKeys = 30;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      TIniFile ini(path);
      for (int k = 0; k < kKeys; ++k) {
        try {
          ini.WriteInteger("Keys", "P" + std::to_string(p) + "K" + std::to_string(k), k);
        } catch (...) {
          ++failures;
        }
      }
      ::_exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadSection("Keys").size(), static_cast<std::size_t>(kProcesses * kKeys));
  // Racing writers must not create a second [Keys] header.
  EXPECT_EQ(ini.ReadSections().size(), 1u);
}

TEST_F(IniFileTest, WritesKeepTheFilesRightsAndLinks) {
  const std::string real = Put("real.ini", "[S]\r\nA=1\r\n");
  ::chmod(real.c_str(), 0664);
  fs::create_symlink(real, dir_ + "link.ini");
  TIniFile ini(dir_ + "link.ini");
  // The write goes through the link: the link stays a link, the target gets the key and keeps mode
  // 0664.
  ini.WriteString("S", "B", "2");
  EXPECT_TRUE(fs::is_symlink(dir_ + "link.ini"));
  EXPECT_EQ(TIniFile(real).ReadString("S", "B", ""), "2");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST_F(IniFileTest, WriteToAnUnwritablePlaceRaises) {
  const std::string plain = Put("plain", "not a folder");
  // Nothing can be created under a regular file: Writable reports false, a write raises, and a
  // read falls back to the default.
  TIniFile underFile(plain + "/sub.ini");
  EXPECT_FALSE(underFile.Writable());
  EXPECT_THROW(underFile.WriteString("S", "K", "v"), EIniFileException);
  EXPECT_EQ(underFile.ReadString("S", "K", "def"), "def");

  TIniFile noFolder(dir_ + "no/such/folder/x.ini");
  EXPECT_THROW(noFolder.WriteInteger("S", "K", 1), EIniFileException);

  // A folder path also raises on write.
  TIniFile folder(dir_);  // a folder is not an ini file
  EXPECT_THROW(folder.WriteInteger("S", "K", 1), EIniFileException);
}

TEST_F(IniFileTest, WriteToAReadOnlyFileRaises) {
  // Root ignores permission bits, so the refusal can only be seen as another user.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root; WriteToAnUnwritablePlaceRaises covers it";
  const std::string ro = Put("ro.ini", "[S]\r\nK=old\r\n");
  ::chmod(ro.c_str(), 0444);
  TIniFile readOnly(ro);
  EXPECT_FALSE(readOnly.Writable());
  EXPECT_THROW(readOnly.WriteString("S", "K", "new"), EIniFileException);
  // The refused write leaves the old value in place.
  EXPECT_EQ(readOnly.ReadString("S", "K", ""), "old");
}

}  // namespace
}  // namespace orvex
