/*
 * Reads registry values that tell where an installation keeps its SQL Server database, and builds
 * the ODBC connection text for it. Both constructors end in AfterConstruction, which sets
 * Installed from the registry. ConnectionString fills empty arguments from IdDatabase, UserName
 * and Password. Those two pick the reader or administrator login by AdminMode, with passwords from
 * the config ini.
 */
#include "epr/ClassInfodocPlenario.h"

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqShared.h"
#include "general/HqStrUtils.h"
#include "general/IniFiles.h"

namespace orvex {

namespace {

std::string DefaultTdsDriver() {
  // FindOdbcDriver picks a registered driver by these patterns; when it finds none, the bare name
  // "FreeTDS" is used.
  const std::string found = FindOdbcDriver(OdbcDriverNames(), {"*FreeTDS*", "*TDS*"});
  return found.empty() ? std::string("FreeTDS") : found;
}

std::string DefaultPrefix() {
  THqSettings& settings = Settings();
  // Takes the first non-empty [Wine] Prefix among the local private, machine and installation ini,
  // in that order, skipping a missing ini; without one, the default prefix folder is used.
  for (const TIniFile* ini : {settings.LocalPrivateIni.get(), settings.MachineIni.get(), settings.InstallIni.get()})
    if (ini) {
      const std::string configured = ini->ReadString("Wine", "Prefix", "");
      if (!configured.empty()) return DefaultWinePrefixFolder(configured);
    }
  return DefaultWinePrefixFolder("");
}

}  // namespace

TInfodocPlenario::TInfodocPlenario()
    : TdsDriver(DefaultTdsDriver()), registry_(DefaultPrefix()), config_(Settings().InstallIni.get()) {
  AfterConstruction();
}

TInfodocPlenario::TInfodocPlenario(TEPRRegistry registry, const TIniFile* config)
    : TdsDriver(DefaultTdsDriver()), registry_(std::move(registry)), config_(config) {
  AfterConstruction();
}

void TInfodocPlenario::AfterConstruction() {
  // || stops at the first root that has a database name, so the machine root is read only when the
  // current user's has none.
  Installed = GetConnInfo(HKEY_CURRENT_USER) || GetConnInfo(HKEY_LOCAL_MACHINE);
  LogObject().Add(Installed ? "TInfodocPlenario.AfterConstruction: Infodoc Plenario er installert. ^g"
                            : "TInfodocPlenario.AfterConstruction: Infodoc Plenario er ikke installert. ^y",
                  1);
  if (Installed && ReaderPassword().empty())
    LogObject().AddFmt("TInfodocPlenario.AfterConstruction: The setting [%s] ReaderPassword is empty ^y", {kSection},
                       1);
}

// Each call overwrites IdDatabase. SqlServer and IdSystem are read only when IDDATABASE is set, so
// otherwise they keep earlier values. A registry error is only logged, and the result still
// depends on whether IDDATABASE was read before it.
bool TInfodocPlenario::GetConnInfo(TRegRoot root) {
  try {
    IdDatabase = registry_.ReadString(root, "Software\\Infodoc", "IDDATABASE");
    if (!IdDatabase.empty()) {
      const std::string key = "Software\\Infodoc\\" + IdDatabase;
      SqlServer = registry_.ReadString(root, key, "SQLSERVER");
      IdSystem = registry_.ReadString(root, key, "IDSYSTEM");
      if (!SqlServer.empty())
        LogObject().AddFmt("TInfodocPlenario.GetConnInfo: SQLSERVER=%s, IDSYSTEM=%s", {SqlServer, IdSystem}, 1);
    }
  } catch (const std::exception& e) {
    LogObject().AddFmt("TInfodocPlenario.GetConnInfo: failed: %s", {e.what()}, 4);
  }
  return !IdDatabase.empty();
}

std::string TInfodocPlenario::ConnectionString(std::string_view catalog, std::string_view user,
                                               std::string_view password) const {
  // Checked first, so nothing is built from the empty fields an absent installation leaves.
  if (!Installed) throw EInfodocPlenario("TInfodocPlenario.ConnectionString: Infodoc Plenario er ikke installert. ^y");
  const std::string c = catalog.empty() ? IdDatabase : std::string(catalog);
  const std::string u = user.empty() ? UserName() : std::string(user);
  const std::string p = password.empty() ? Password() : std::string(password);
  return SqlServerOdbcText(TdsDriver, SqlServer, c, u, p);
}

std::string TInfodocPlenario::UserName() const { return AdminMode ? kAdminUser : kReaderUser; }

// The admin password comes from the AdminPassword member first, then the config's AdminPassword,
// then the database name. With no config the setting counts as empty.
std::string TInfodocPlenario::Password() const {
  if (!AdminMode) return ReaderPassword();
  if (!AdminPassword.empty()) return AdminPassword;
  const std::string configured = config_ ? config_->ReadString(kSection, "AdminPassword", "") : std::string();
  return configured.empty() ? IdDatabase : configured;
}

std::string TInfodocPlenario::ReaderPassword() const {
  return config_ ? config_->ReadString(kSection, "ReaderPassword", "") : std::string();
}

}  // namespace orvex
