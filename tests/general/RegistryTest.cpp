/*
 * Exercises TRegistry, which keeps registry keys as sections of an ini file, one file for the
 * current user and one for the machine. The fixture points both roots at scratch files through the
 * environment. File names are resolved from those variables and, without them, from the XDG
 * configuration folders. The tests cover lookup of keys without regard to case, normalising of key
 * paths, read access that must leave every file untouched, and exact round trips of written
 * values. They also cover errors when a file cannot be written, and the log object reading the
 * registered owner from the machine file.
 */
#include "general/HqRegistry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/IniFiles.h"
#include "tests/support/Environment.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // Sends both roots to the scratch files; the first test shows RegistryFileName returns these
  // until the registry variables are cleared.
  RegistryTest() { env_.SetRegistry(userFile_, machineFile_); }
  // Binary mode keeps the CRLF line ends the tests write, so parsing of such files is what gets
  // checked.
  void PutMachine(const std::string& text) { std::ofstream(machineFile_, std::ios::binary) << text; }

  testing::TScratchFolder scratch_{"orvex-reg"};
  const std::string dir_ = scratch_.Path();
  const std::string userFile_ = dir_ + "user/registry.ini";  // its folder does not exist yet
  const std::string machineFile_ = dir_ + "machine.ini";
  testing::TEnvScope env_;
};

TEST_F(RegistryTest, FilesComeFromTheEnvironmentOrTheDefaults) {
  EXPECT_EQ(RegistryFileName(HKEY_CURRENT_USER), userFile_);
  EXPECT_EQ(RegistryFileName(HKEY_LOCAL_MACHINE), machineFile_);
  env_.Set("ORVEX_USER_REGISTRY", std::nullopt);
  env_.Set("ORVEX_MACHINE_REGISTRY", std::nullopt);
  // Without the override variables, the user file falls under XDG_CONFIG_HOME and the machine file
  // under the system configuration folder.
  env_.Set("XDG_CONFIG_HOME", "/home/lege/.cfg");
  EXPECT_EQ(RegistryFileName(HKEY_CURRENT_USER), "/home/lege/.cfg/Kavelo/registry.ini");
  EXPECT_EQ(RegistryFileName(HKEY_LOCAL_MACHINE), "/etc/xdg/Kavelo/registry.ini");
  env_.Set("XDG_CONFIG_HOME", std::nullopt);
  env_.Set("HOME", std::nullopt);
  // Without XDG_CONFIG_HOME or HOME there is no user file name, so a registry on that root neither
  // finds keys nor creates them.
  EXPECT_EQ(RegistryFileName(HKEY_CURRENT_USER), "");
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("SOFTWARE"));
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Kavelo", true));
}

TEST_F(RegistryTest, KeysAreSectionsFoundWithoutCase) {
  // One section name starts with a backslash and the other has a doubled and a trailing separator;
  // the quoted value and the @ entry test value parsing.
  PutMachine(
      "[\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
      "RegisteredOwner=Dr. Berg\r\n"
      "[SOFTWARE\\\\Infodoc\\Main\\]\r\n"
      "IDDATABASE=\"Main DB\"\r\n"
      "@=the default\r\n");
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // A key exists when a section equals it or continues it after a separator, compared without
  // case.
  const std::pair<const char*, bool> keys[] = {
      {"SOFTWARE", true},  // exists through the keys below it
      {"software\\microsoft", true},
      {"\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", true},
      {"SOFTWARE\\INFODOC\\main", true},
      {"SOFTWARE\\Info", false},  // a prefix of a name is not a key
      {"SOFTWARE\\Infodoc\\Main\\Sub", false},
      {"SOFTWARE\\Kavelo", false},
  };
  for (const auto& [key, exists] : keys) EXPECT_EQ(reg.KeyExists(key), exists) << key;

  ASSERT_TRUE(reg.OpenKeyReadOnly("software"));
  // Subkeys are the next path part below the open key, each once, in file order and spelled as the
  // file stores them.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Microsoft", "Infodoc"}));
  ASSERT_TRUE(reg.OpenKeyReadOnly("Infodoc\\Main"));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "software\\Infodoc\\Main");  // as the caller spelled it
  EXPECT_EQ(reg.ReadString("iddatabase"), "Main DB");
  // The empty name reads the @ entry, and a missing name reads as empty rather than raising.
  EXPECT_EQ(reg.ReadString(""), "the default");
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_TRUE(reg.ValueExists("IDDATABASE"));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"IDDATABASE", ""}));
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\SOFTWARE\\Nothing"));

  reg.SetRootKey(HKEY_CURRENT_USER);  // another file, nothing in it
  // Changing the root closes the open key.
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_FALSE(reg.KeyExists("SOFTWARE"));
  EXPECT_EQ(reg.ReadString("IDDATABASE"), "");
}

TEST_F(RegistryTest, ReadAccessNeverWrites) {
  PutMachine("[SOFTWARE\\Kavelo]\r\nA=1\r\n");
  TRegistry reader(KEY_READ);
  reader.SetRootKey(HKEY_LOCAL_MACHINE);
  // Read access may open an existing key even when asked to create, but never creates a missing
  // one.
  EXPECT_FALSE(reader.OpenKey("SOFTWARE\\Kavelo\\New", true));
  ASSERT_TRUE(reader.OpenKey("SOFTWARE\\Kavelo", true));
  EXPECT_THROW(reader.WriteString("A", "2"), ERegistryException);
  EXPECT_FALSE(reader.DeleteValue("A"));
  EXPECT_FALSE(reader.DeleteKey("\\SOFTWARE\\Kavelo"));

  TRegistry full;
  full.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(full.OpenKeyReadOnly("SOFTWARE\\Kavelo"));
  // Full access does not help when the key was opened read-only; the open mode decides.
  EXPECT_THROW(full.WriteString("A", "2"), ERegistryException);
  EXPECT_EQ(TIniFile(machineFile_).ReadString("SOFTWARE\\Kavelo", "A", ""), "1");
  EXPECT_FALSE(FileExists(userFile_));
}

TEST_F(RegistryTest, WritesCreateKeysAndKeepValuesExactly) {
  TRegistry reg(KEY_WRITE);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Kavelo\\Orvex", true));  // creates the file's folder too
  EXPECT_TRUE(TIniFile(userFile_).SectionExists("SOFTWARE\\Kavelo\\Orvex"));
  // The key written with a leading backslash is found by its parent path in any letter case.
  EXPECT_TRUE(reg.KeyExists("\\software\\kavelo"));

  // Each value holds something an ini line could lose: outer blanks, quotes, a trailing backslash,
  // =, ; and brackets, nothing, non-ASCII letters and the default name.
  const std::pair<const char*, const char*> values[] = {
      {"Blanks", "  both ends  "}, {"Quoted", "\"quoted\""}, {"Path", "C:\\Program Files\\Kavelo\\"},
      {"Mixed", "a=b;c [d]"},     {"Empty", ""},            {"Letters", "Bjørn Ærø"},
      {"", "default value"},
  };
  for (const auto& [name, value] : values) reg.WriteString(name, value);
  TRegistry other(KEY_READ);
  ASSERT_TRUE(other.OpenKeyReadOnly("SOFTWARE\\KAVELO\\ORVEX"));
  for (const auto& [name, value] : values) EXPECT_EQ(other.ReadString(name), value) << name;

  // A key that so far exists only through a key below it gets its own section.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Kavelo", false));
  reg.WriteString("Shared", "yes");
  EXPECT_EQ(TIniFile(userFile_).ReadString("SOFTWARE\\Kavelo", "Shared", ""), "yes");

  EXPECT_THROW(reg.WriteString("a=b", "x"), ERegistryException);  // no such name in an ini line
  EXPECT_TRUE(reg.DeleteValue("Shared"));
  EXPECT_FALSE(reg.ValueExists("Shared"));

  TRegistry deleter;
  EXPECT_TRUE(deleter.DeleteKey("SOFTWARE\\kavelo"));  // and everything below
  // With the subtree gone not even the top key is left, and a second delete returns false.
  EXPECT_FALSE(deleter.KeyExists("SOFTWARE"));
  EXPECT_FALSE(deleter.DeleteKey("SOFTWARE\\Kavelo"));
}

TEST_F(RegistryTest, AnUnwritableFileRaises) {
  // A plain file stands where the registry folder would have to be made.
  std::ofstream(dir_ + "plain") << "x";
  TRegistry reg;
  env_.Set("ORVEX_USER_REGISTRY", dir_ + "plain/registry.ini");
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Kavelo", true));
  env_.Set("ORVEX_USER_REGISTRY", userFile_);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kavelo", true));
  env_.Set("ORVEX_USER_REGISTRY", dir_ + "plain/registry.ini");  // the file moved away under us
  try {
    // The file name is looked up again at this write, so the changed variable sends it to the
    // unwritable place.
    reg.WriteString("AppDir", "/opt/orvex/");
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    // rfind from position 0 matches only at the start, so this checks a prefix of the message.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to set data for 'AppDir'", 0), 0u) << e.what();
  }
}

TEST_F(RegistryTest, TheLogReadsTheRegisteredOwner) {
  struct {
    const char* file;
    const char* owner;
    const char* organization;
  } cases[] = {
      {"", "", ""},
      {"[SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\nRegisteredOwner=Dr. Berg\nRegisteredOrganization=Legesenteret\n"
       "[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\nRegisteredOwner=Other\nRegisteredOrganization=Other AS\n",
       "Dr. Berg", "Legesenteret"},
      // No organisation under the first key: both come from the second.
      {"[SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\nRegisteredOwner=Dr. Berg\n"
       "[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\nRegisteredOwner=Dr. Lie\nRegisteredOrganization=Fjordlegene\n",
       "Dr. Lie", "Fjordlegene"},
      {"[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\nRegisteredOwner=Dr. Lie\n", "Dr. Lie", ""},
  };
  // The first key is used only when it holds both values; otherwise both come from the second, and
  // a missing value stays empty.
  for (const auto& c : cases) {
    PutMachine(c.file);
    TLogObject log;
    EXPECT_EQ(log.RegisteredOwner, c.owner) << c.file;
    EXPECT_EQ(log.RegisteredOrganization, c.organization) << c.file;
  }
  env_.Set("ORVEX_MACHINE_REGISTRY", dir_);  // a folder: ignored like any failure
  TLogObject log;
  EXPECT_EQ(log.RegisteredOwner, "");
}

}  // namespace
}  // namespace orvex
