/*
 * Tests that TInfodocPlenario finds the Infodoc database settings in a Wine prefix's registry
 * files and in the program's own registry ini files, and builds an ODBC connection text from them.
 * The fixture makes a scratch folder holding an empty prefix, points the environment's registry at
 * two ini files and opens a config ini. Make builds the object on that prefix and config, with
 * FreeTDS as the driver. Each test writes registry or config text first, then checks the fields,
 * the log, the user name, the password and the connection text.
 */
#include "epr/ClassInfodocPlenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "general/IniFiles.h"
#include "tests/support/Environment.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

using testing::TEnvScope;
using testing::TLogCapture;
using testing::TScratchFolder;

class InfodocPlenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the prefix even when a test writes no .reg file, so
    // NotInstalledRefusesAConnectionText sees an existing but empty prefix.
    fs::create_directories(root_ + "prefix");
    env_.SetRegistry(root_ + "registry-user.ini", root_ + "registry-machine.ini");
    config_ = std::make_unique<TIniFile>(root_ + "kavelo.ini");
  }
  void Write(const std::string& relative, const std::string& text) { scratch_.Write(relative, text); }
  std::unique_ptr<TInfodocPlenario> Make() {
    // Registry values are read when the object is built, so a test that changes a registry file
    // calls Make again instead of reusing the old object. The config is read again on each call,
    // as AdministratorMode shows with AdminPassword written after Make.
    auto p = std::make_unique<TInfodocPlenario>(TEPRRegistry(root_ + "prefix"), config_.get());
    // Ends up as DRIVER={FreeTDS} in every expected connection text.
    p->TdsDriver = "FreeTDS";
    return p;
  }

  // First, so that it goes last.
  const TScratchFolder scratch_{"plenario"};
  // Relies on scratch_ being declared above it, because members are initialised in declaration
  // order.
  const std::string root_ = scratch_.Path();
  TEnvScope env_;
  std::unique_ptr<TIniFile> config_;
  TLogCapture log_;
};

TEST_F(InfodocPlenarioTest, FoundUnderTheMachineOnly) {
  // As a 64-bit prefix keeps what a 32-bit EPR writes, and as a 32-bit prefix does.
  for (const std::string software : {"Software\\\\Wow6432Node", "Software"}) {
    SCOPED_TRACE(software);
    // Wine's .reg format doubles backslashes in key names and values, so the C++ literal holds
    // four per separator. IDDATABASE names the subkey under Infodoc that holds SQLSERVER and
    // IDSYSTEM, and the value comes back with single backslashes.
    Write("prefix/system.reg", "WINE REGISTRY Version 2\n\n[" + software + "\\\\Infodoc] 1\n\"IDDATABASE\"=\"IDDB\"\n\n[" +
                                   software + "\\\\Infodoc\\\\IDDB] 1\n\"SQLSERVER\"=\"srv\\\\SQLEXPRESS\"\n"
                                   "\"IDSYSTEM\"=\"C:\\\\INFODOC\"\n");
    // The semicolon in this password makes the connection text wrap it as PWD={r;p}, while the
    // plain "pw" at the next check stays bare.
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
    // This overload replaces the database, user and password but keeps the driver and server from
    // the registry.
    EXPECT_EQ(p->ConnectionString("Annen", "meg", "pw"),
              "odbc://DRIVER={FreeTDS};SERVER=srv\\SQLEXPRESS;DATABASE=Annen;UID=meg;PWD=pw;ClientCharset=UTF-8");
  }
}

// Wine's user.reg beats its system.reg. Then registry-user.ini beats both, and SQLSERVER is read
// from the subkey that ini's own IDDATABASE names.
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
  // With no SQLSERVER and no reader password, SERVER= and PWD= are left empty and a warning about
  // the empty setting is logged.
  EXPECT_EQ(p->ConnectionString(), "odbc://DRIVER={FreeTDS};SERVER=;DATABASE=IDDB;UID=idreader;PWD=;ClientCharset=UTF-8");
  EXPECT_TRUE(log_.Has("The setting [InfodocPlenario] ReaderPassword is empty ^y"));
}

TEST_F(InfodocPlenarioTest, NotInstalledRefusesAConnectionText) {
  const auto p = Make();
  EXPECT_FALSE(p->Installed);
  EXPECT_TRUE(log_.Has("TInfodocPlenario.AfterConstruction: Infodoc Plenario er ikke installert. ^y"));
  // With no registry files at all, ConnectionString throws an EInfodocPlenario whose text repeats
  // the not-installed message under the ConnectionString name.
  try {
    p->ConnectionString();
    FAIL() << "no exception";
  } catch (const EInfodocPlenario& e) {
    EXPECT_STREQ(e.what(), "TInfodocPlenario.ConnectionString: Infodoc Plenario er ikke installert. ^y");
  }
}

// In administrator mode the password comes from SetAdminPassword first, then [InfodocPlenario]
// AdminPassword, then the database name. The reader password stays apart and is returned again
// once AdminMode is off.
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
