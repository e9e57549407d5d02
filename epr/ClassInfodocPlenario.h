#pragma once
// Where an Infodoc Plenario installation keeps its SQL Server database, and
// the connection text for it. The EPR finder asks it whether Infodoc is
// installed and for the login of EPRs 4 and 8; the grant tool uses it in
// administrator mode to create the reader login.
//
// The facts come from the registry the EPR wrote (our own ini-backed registry
// or the Wine prefix's user.reg/system.reg, read only). The passwords are
// installation settings, shared by Orvex and the grant tool:
//   [InfodocPlenario] ReaderPassword   the reader login's password
//   [InfodocPlenario] AdminPassword    the administrator's; empty means the
//                                      database name, as the EPR sets it up
#include <string>

#include "epr/OrvexEPRSources.h"

namespace orvex {

class TIniFile;

class EInfodocPlenario : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TInfodocPlenario {
 public:
  static constexpr const char* kReaderUser = "idreader";
  static constexpr const char* kAdminUser = "sa";
  static constexpr const char* kSection = "InfodocPlenario";

  // Reads the registry at once, current user first, then the machine.
  // `config` (not owned, may be null) holds the password settings; the default
  // constructor reads the settings store's installation ini and the registry
  // of the default Wine prefix.
  TInfodocPlenario();
  TInfodocPlenario(TEPRRegistry registry, const TIniFile* config);

  std::string IdSystem;    // the Infodoc program folder, as the registry holds it
  std::string IdDatabase;  // the database name
  std::string SqlServer;   // the server
  bool Installed = false;
  bool AdminMode = false;
  std::string AdminPassword;

  bool GetConnInfo(TRegRoot root);
  // Empty arguments take IdDatabase, UserName and Password. EInfodocPlenario
  // "TInfodocPlenario.ConnectionString: Infodoc Plenario er ikke installert. ^y"
  // when not installed. The text holds a password: log it only masked.
  std::string ConnectionString(std::string_view catalog = {}, std::string_view user = {},
                               std::string_view password = {}) const;
  std::string UserName() const;
  std::string Password() const;
  // The reader login's password whatever the mode (the grant tool sets it).
  std::string ReaderPassword() const;
  void SetAdminPassword(std::string_view text) { AdminPassword.assign(text); }

  // The FreeTDS driver the connection text names: a registered one, else "FreeTDS".
  std::string TdsDriver;

 private:
  void AfterConstruction();

  TEPRRegistry registry_;
  const TIniFile* config_ = nullptr;
};

}  // namespace orvex
