#include "epr/ClassInfodocPlenario.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "general/HqLogObject.h"
#include "general/HqStrings.h"
#include "general/IniFiles.h"
#include "platform/SystemInfo.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class TLogLines {
 public:
  TLogLines() : log_(LogObject()) {
    saved_ = {log_.ConsoleProgram, log_.Timestamps, log_.MinLevel, log_.Lines};
    log_.ConsoleProgram = false;
    log_.Timestamps = false;
    log_.MinLevel = 0;
    log_.Lines = &lines_;
  }
  ~TLogLines() {
    log_.ConsoleProgram = std::get<0>(saved_);
    log_.Timestamps = std::get<1>(saved_);
    log_.MinLevel = std::get<2>(saved_);
    log_.Lines = std::get<3>(saved_);
  }
  bool Has(std::string_view part) const {
    for (const std::string& line : lines_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  TLogObject& log_;
  std::tuple<bool, bool, std::uint8_t, TStringList*> saved_;
  TStringList lines_;
};

class InfodocPlenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = GetEnv("ORVEX_TEST_SCRATCH");
    if (base.empty()) base = fs::temp_directory_path().string();
    std::string pattern = base + "/plenario-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern + "/";
    fs::create_directories(root_ + "prefix");
    SaveEnv("ORVEX_USER_REGISTRY", root_ + "registry-user.ini");
    SaveEnv("ORVEX_MACHINE_REGISTRY", root_ + "registry-machine.ini");
    config_ = std::make_unique<TIniFile>(root_ + "kavelo.ini");
  }
  void TearDown() override {
    for (const auto& [name, value] : savedEnv_)
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void SaveEnv(const std::string& name, const std::string& value) {
    savedEnv_.emplace_back(name, GetEnv(name.c_str()));
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(root_ + relative, std::ios::binary) << text;
  }
  std::unique_ptr<TInfodocPlenario> Make() {
    auto p = std::make_unique<TInfodocPlenario>(TEPRRegistry(root_ + "prefix"), config_.get());
    p->TdsDriver = "FreeTDS";
    return p;
  }

  std::string root_;
  std::vector<std::pair<std::string, std::string>> savedEnv_;
  std::unique_ptr<TIniFile> config_;
  TLogLines log_;
};

TEST_F(InfodocPlenarioTest, FoundUnderTheMachineOnly) {
  // As a 64-bit prefix keeps what a 32-bit EPR writes, and as a 32-bit prefix does.
  for (const std::string software : {"Software\\\\Wow6432Node", "Software"}) {
    SCOPED_TRACE(software);
    Write("prefix/system.reg", "WINE REGISTRY Version 2\n\n[" + software + "\\\\Infodoc] 1\n\"IDDATABASE\"=\"IDDB\"\n\n[" +
                                   software + "\\\\Infodoc\\\\IDDB] 1\n\"SQLSERVER\"=\"srv\\\\SQLEXPRESS\"\n"
                                   "\"IDSYSTEM\"=\"C:\\\\INFODOC\"\n");
    config_->WriteString("InfodocPlenario", "ReaderPassword", "r;p");
    auto p = Make();
    EXPECT_TRUE(p->Installed);
    EXPECT_EQ(p->IdDatabase, "IDDB");
    EXPECT_EQ(p->SqlServer, "srv\\SQLEXPRESS");
    EXPECT_EQ(p->IdSystem, "C:\\INFODOC");
    EXPECT_TRUE(log_.Has("TInfodocPlenario.AfterConstruction: Infodoc Plenario er installert. ^g"));
    EXPECT_TRUE(log_.Has("TInfodocPlenario.GetConnInfo: SQLSERVER=srv\\SQLEXPRESS, IDSYSTEM=C:\\INFODOC"));
    EXPECT_EQ(p->UserName(), "idreader");
    EXPECT_EQ(p->ConnectionString(),
              "odbc://DRIVER={FreeTDS};SERVER=srv\\SQLEXPRESS;DATABASE=IDDB;UID=idreader;PWD={r;p};ClientCharset=UTF-8");
    EXPECT_EQ(p->ConnectionString("Annen", "meg", "pw"),
              "odbc://DRIVER={FreeTDS};SERVER=srv\\SQLEXPRESS;DATABASE=Annen;UID=meg;PWD=pw;ClientCharset=UTF-8");
  }
}

TEST_F(InfodocPlenarioTest, TheCurrentUserComesFirstAndOurOwnRegistryBeforeWines) {
  Write("prefix/user.reg", "WINE REGISTRY Version 2\n[Software\\\\Infodoc]\n\"IDDATABASE\"=\"FraWine\"\n");
  Write("prefix/system.reg", "WINE REGISTRY Version 2\n[Software\\\\Infodoc]\n\"IDDATABASE\"=\"Maskin\"\n");
  EXPECT_EQ(Make()->IdDatabase, "FraWine");
  Write("registry-user.ini", "[Software\\Infodoc]\nIDDATABASE=Egen\n[Software\\Infodoc\\Egen]\nSQLSERVER=egen-srv\n");
  const auto p = Make();
  EXPECT_EQ(p->IdDatabase, "Egen");
  EXPECT_EQ(p->SqlServer, "egen-srv");
}

TEST_F(InfodocPlenarioTest, ADatabaseWithoutServerIsInstalledWithAnEmptyDataSource) {
  Write("prefix/user.reg", "WINE REGISTRY Version 2\n[Software\\\\Infodoc]\n\"IDDATABASE\"=\"IDDB\"\n");
  const auto p = Make();
  EXPECT_TRUE(p->Installed);
  EXPECT_FALSE(log_.Has("TInfodocPlenario.GetConnInfo: SQLSERVER"));
  EXPECT_EQ(p->ConnectionString(), "odbc://DRIVER={FreeTDS};SERVER=;DATABASE=IDDB;UID=idreader;PWD=;ClientCharset=UTF-8");
  EXPECT_TRUE(log_.Has("The setting [InfodocPlenario] ReaderPassword is empty ^y"));
}

TEST_F(InfodocPlenarioTest, NotInstalledRefusesAConnectionText) {
  const auto p = Make();
  EXPECT_FALSE(p->Installed);
  EXPECT_TRUE(log_.Has("TInfodocPlenario.AfterConstruction: Infodoc Plenario er ikke installert. ^y"));
  try {
    p->ConnectionString();
    FAIL() << "no exception";
  } catch (const EInfodocPlenario& e) {
    EXPECT_STREQ(e.what(), "TInfodocPlenario.ConnectionString: Infodoc Plenario er ikke installert. ^y");
  }
}

TEST_F(InfodocPlenarioTest, AdministratorMode) {
  Write("prefix/user.reg", "WINE REGISTRY Version 2\n[Software\\\\Infodoc]\n\"IDDATABASE\"=\"IDDB\"\n");
  config_->WriteString("InfodocPlenario", "ReaderPassword", "leser");
  const auto p = Make();
  p->AdminMode = true;
  EXPECT_EQ(p->UserName(), "sa");
  EXPECT_EQ(p->Password(), "IDDB");  // as the EPR sets its administrator up
  config_->WriteString("InfodocPlenario", "AdminPassword", "admin");
  EXPECT_EQ(p->Password(), "admin");
  p->SetAdminPassword("fra kommandolinjen");
  EXPECT_EQ(p->Password(), "fra kommandolinjen");
  EXPECT_EQ(p->ReaderPassword(), "leser");
  EXPECT_NE(p->ConnectionString().find(";UID=sa;PWD=fra kommandolinjen;"), std::string::npos);
  p->AdminMode = false;
  EXPECT_EQ(p->Password(), "leser");
}

}  // namespace
}  // namespace orvex
