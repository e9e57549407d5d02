/*
 * Connects the data module to one EPR at a time and runs that EPR's query templates against it.
 * Connect builds a template set for the EPR, takes the connection type from it, and opens the
 * matching connection (main ADO-like, Interbase or Oracle) or the Infodoc files; ConnectionClose
 * and ConnectionRelease undo this per type. ParamSet fills the parameter slots and also rewrites
 * the date and sign macros the templates use. DatasetByType fetches a template, DatasetBySQL
 * checks its syntax, expands macros, turns each parameter into a numbered placeholder and opens
 * the connection's single query, which the caller reads and closes. Connect has to come first:
 * without a template set the query methods raise.
 */
#include "epr/OrvexDM.h"

#include "epr/ClassInfodocJournal.h"
#include "epr/ClassInfodocParser.h"
#include "epr/ClassInfodocPersonalia.h"
#include "epr/OrvexEPR.h"
#include "epr/OrvexEPRSources.h"

#include <cmath>
#include <stdexcept>

#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"
#include "vmr/HqRegEx.h"

namespace orvex {

namespace {

// Raised by Connect for every ADO-like connection type when AdoVersionOK fails.
constexpr std::string_view kMdacMessage =
    "You need to install the file MDAC_TYP.EXE.\r\nLook in Microsoft folder on distribution CD!";
// Run after every open of an Oracle connection, on both the ADO-like and the native Oracle path.
constexpr std::string_view kOracleSessionSql = "ALTER SESSION SET NLS_DATE_FORMAT='YYYY-MM-DD'";

std::string_view TrueFalse(bool b) { return b ? "True" : "False"; }

// The leading "major.minor" of a version text as a number; 0 when there is none.
double LeadingVersion(std::string_view text) {
  // Reads digits, then at most one dot and its digits, and stops at the first other character. For
  // example, "4.0.3 (SOCI)" gives 4 + 0 * 0.1 = 4.0, stopping at the second dot, and the fallback
  // "0.00" gives 0.
  double value = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) value += (text[i] - '0') * scale;
  }
  return value;
}

}  // namespace

// The lambdas capture the finder by reference, so it must outlive every copy of the returned
// access.
TEPRAccess EPRFinderAccess(TEPRFinder& finder) {
  TEPRAccess a;
  a.ConnectionString = [&finder](EPRId epr, bool forAdo) { return finder.ConnectionString(epr, forAdo); };
  a.DbUserName = [&finder](EPRId epr) { return finder.DbUserName(epr); };
  a.DbPassword = [&finder](EPRId epr) { return finder.DbPassword(epr); };
  a.AdoSupport = [&finder](EPRId epr) { return static_cast<int>(finder.AdoSupport(epr)); };
  a.EPRPath = [&finder](EPRId epr) { return finder.EPRPath(epr); };
  a.EPRLastUser = [&finder](EPRId epr) { return finder.EPRLastUser(epr); };
  a.OdbcDriverFor = [&finder](std::string_view kind) { return finder.OdbcDriverFor(kind); };
  return a;
}

// Each lambda calls EPRFinder() anew, so the module can be built before the finder exists and
// always reaches the current one.
TdmOrvex::TdmOrvex() {
  // The process's finder is made on first use, not with the module.
  Finder.ConnectionString = [](EPRId epr, bool forAdo) { return EPRFinder().ConnectionString(epr, forAdo); };
  Finder.DbUserName = [](EPRId epr) { return EPRFinder().DbUserName(epr); };
  Finder.DbPassword = [](EPRId epr) { return EPRFinder().DbPassword(epr); };
  Finder.AdoSupport = [](EPRId epr) { return static_cast<int>(EPRFinder().AdoSupport(epr)); };
  Finder.EPRPath = [](EPRId epr) { return EPRFinder().EPRPath(epr); };
  Finder.EPRLastUser = [](EPRId epr) { return EPRFinder().EPRLastUser(epr); };
  Finder.OdbcDriverFor = [](std::string_view kind) { return EPRFinder().OdbcDriverFor(kind); };
  Macros.Delimiter = ';';
  // The sign and fast lookups are hashed, while the two user lists and SeenKeys stay sorted and
  // silently drop duplicates, so reading the same users twice adds nothing.
  UserSignToFast.SetHashed(true);
  UserFastToSign.SetHashed(true);
  UserSigns.SetSorted(true);
  UserSigns.Duplicates = TDuplicates::dupIgnore;
  UserFasts.SetSorted(true);
  UserFasts.Duplicates = TDuplicates::dupIgnore;
  SeenKeys.SetSorted(true);
  SeenKeys.Duplicates = TDuplicates::dupIgnore;
  regEx_ = std::make_unique<THqRegEx>();
  // If the provider version cannot be read, "0.00" makes AdoVersionOK false, so any later ADO-like
  // Connect raises the installation message instead of failing somewhere deeper.
  try {
    AdoVersion = ProviderVersionText();
  } catch (const std::exception&) {
    AdoVersion = "0.00";
  }
  LogObject().AddFmt("TdmOrvex.DataModuleCreate: ADO version=%s", {AdoVersion}, 1);
}

TdmOrvex::~TdmOrvex() {
  // ConnectionClose raises for an unsupported connection type; the error is logged so that it
  // never leaves the destructor.
  try {
    ConnectionClose();
  } catch (const std::exception& e) {
    LogObject().Add("TdmOrvex.DataModuleDestroy: " + std::string(e.what()) + " ^r", 1);
  }
}

// ---- connections ---------------------------------------------------------------

bool TdmOrvex::AdoVersionOK() const { return LeadingVersion(AdoVersion) >= 2.5; }

// Without a template set (before Connect, or for Brisel and Svea) the type is ctNone.
TConnectionType TdmOrvex::ConnectionType() const { return Sql ? Sql->ConnectionType : TConnectionType{ctNone}; }

std::string_view TdmOrvex::ConnectionTypeName() const { return orvex::ConnectionTypeName(ConnectionType()); }

EPRId TdmOrvex::EPR() const {
  // Brisel and Svea have no template set, so their id comes from CurrentEPR; every other EPR
  // reports the one its set was built for.
  if (CurrentEPR == eprBrisel || CurrentEPR == eprSvea) return CurrentEPR;
  return Sql ? Sql->EPR : EPRId{eprNone};
}

std::string_view TdmOrvex::EPRName() const { return orvex::EPRName(CurrentEPR); }

// Null for Infodoc3 and any other type without a database connection.
TDbConnection* TdmOrvex::ActiveConnection() const {
  const TConnectionType type = ConnectionType();
  if (IsAdoConnectionType(type)) return adoMain_.get();
  if (type == ctInterbase) return ibDatabase_.get();
  if (type == ctOracle) return oraSession_.get();
  return nullptr;
}

std::string TdmOrvex::AppUser() {
  // When Connect was given no user name, the finder's last user of the current EPR is taken once
  // and kept.
  if (LoginUser.empty() && Finder.EPRLastUser) LoginUser = Finder.EPRLastUser(CurrentEPR);
  return LoginUser;
}

bool TdmOrvex::Connected() const {
  // With no template set, only the document-based EPRs count as connected.
  if (!Sql) return CurrentEPR == eprBrisel || CurrentEPR == eprSvea;
  const TConnectionType type = ConnectionType();
  switch (type) {
    case ctInfodoc3: return InfodocJournal && InfodocJournal->Found();
    // FoxPro tables open with the next query, so a released connection still counts.
    case ctFoxProAdo: return adoMain_ != nullptr;
    case ctAccessAdo:
    case ctMssqlAdo:
    case ctOracleAdo:
    case ctDb2Ado:
    case ctOdbcAdo: return adoMain_ && adoMain_->Connected();
    case ctInterbase: return ibDatabase_ && ibDatabase_->Connected();
    case ctOracle: return oraSession_ && oraSession_->Connected();
    default: break;
  }
  // Any other type, ctNone included, raises here; HasOpenConnection guards Connect against this.
  throw EDatabaseError(Format("TdmOrvex.Connected: Unsupported ConnectionType: %s", {ConnectionTypeName()}));
}

// A template set without a connection type has nothing open; asking Connected
// about it would raise and leave every later Connect stuck.
bool TdmOrvex::HasOpenConnection() const {
  if (Sql && Sql->ConnectionType == ctNone) return false;
  return Connected();
}

void TdmOrvex::NewInfodocParser() {
  // Replaces any earlier parser. The callbacks capture this module, and the module owns the
  // parser, so the parser never outlives it.
  InfodocParser = std::make_unique<TInfodocParser>();
  // What the parser reads out of journal texts goes into the current record.
  InfodocParser->OnDx = [this](const std::string& code, const std::string& text, int source, int system,
                               TDateTime date) { HandleNewDx(code, text, source, system, date); };
  InfodocParser->OnDrug = [this](const std::string& atc, const std::string& name, int source, bool fixed,
                                 const std::string& strength, TDateTime date) {
    HandleNewDrug(atc, name, source, fixed, 0, date, strength, date);
  };
  InfodocParser->OnRecord = [this](int kind, const std::string& text, TDateTime date) {
    HandleParsedText(kind, text, date);
  };
  // Gives the owner a chance to configure the new parser after the record handlers are attached.
  if (OnInfodocParser) OnInfodocParser(*InfodocParser);
}

void TdmOrvex::AdoOpen(TDbConnection& connection) {
  // The connection's own default time-out is 10 seconds; the module's setting is copied before
  // every open, reconnects included.
  connection.ConnectTimeoutSeconds = ConnectTimeoutSeconds;
  connection.Open();
  LogObject().Add("TdmOrvex.OnADOConnect", 0);
}

void TdmOrvex::AdoClose(TDbConnection& connection) {
  if (!connection.Connected()) return;
  connection.Close();
  LogObject().Add("TdmOrvex.OnADODisconnect", 0);
}

// Only the two Oracle types get the session setting; for any other type nothing is opened and this
// returns at once.
void TdmOrvex::OpenWithSessionSettings() {
  TDbConnection* connection = nullptr;
  if (ConnectionType() == ctOracleAdo) {
    connection = adoMain_.get();
    if (connection) AdoOpen(*connection);
  } else if (ConnectionType() == ctOracle) {
    connection = oraSession_.get();
    if (connection) {
      connection->ConnectTimeoutSeconds = ConnectTimeoutSeconds;
      connection->Open();
    }
  }
  if (!connection) return;
  // Dates the Oracle EPR returns as text are then all YYYY-MM-DD.
  LogObject().Add("TdmOrvex.OpenWithSessionSettings: " + std::string(kOracleSessionSql), 0);
  // Must follow the open, because the setting belongs to the session and is lost when the
  // connection closes, which is why ConnectionRelease reopens Oracle through here.
  connection->ExecuteDirect(std::string(kOracleSessionSql));
}

bool TdmOrvex::Connect(EPRId epr, const std::string& userName) {
  const bool sameEPR = epr == CurrentEPR;
  // The lab map stays loaded only while the same EPR is connected again.
  LabMapLoaded = LabMapLoaded && sameEPR;
  // DATE0 is written here in the old EPR's date style; RefreshDateMacros below rewrites it once
  // the new style is known.
  ParamSet(psDate0, TVariant::FromDate(std::trunc(IncYear(Now(), -15))));
  ResetStatistics();
  LoginUser = userName;
  LogObject().AddFmt("TdmOrvex.Connect: : EPR=%s", {orvex::EPRName(epr)}, 1);
  // Closes through the previous template set, before CurrentEPR and Sql change, so the old
  // connection type decides what is closed.
  if (HasOpenConnection()) ConnectionClose();
  CurrentEPR = epr;

  bool ado = true;
  DateStyle = 0;
  switch (epr) {
    case eprWinMed:
    // DateStyle is passed to TOrvexSQL::DateLiteral for every date macro; 0 unless the EPR is
    // listed here.
    case eprProfdocJ3: DateStyle = 4; break;
    case eprPROMED: DateStyle = 8; break;
    case eprSystemX:
    case eprGanglion:
    case eprProfdocVision: ado = false; break;
    case eprInfodoc: {
      // Only AdoSupport values 1 and 2 read Infodoc through the ADO-like path; any other value, or
      // no finder function, gives false.
      const int support = Finder.AdoSupport ? Finder.AdoSupport(eprInfodoc) : 0;
      ado = support == 1 || support == 2;
      break;
    }
    case eprBrisel:
    case eprSvea:
      // Their patients arrive as documents; a set left by a failed connect goes too.
      Sql.reset();
      // No connection is opened and no users are read, but the EPR is not announced through
      // OnNewEPR either.
      return true;
    default: break;
  }

  Sql.reset();
  // The connection type used below is taken from the set built for this EPR and the ado flag.
  Sql = std::make_unique<TOrvexSQL>(epr, ado);
  Sql->DateStyle = DateStyle;
  RefreshDateMacros();

  const TConnectionType type = ConnectionType();
  // Plenario gets a parser but no journal or personalia.
  if (epr == eprPlenario) NewInfodocParser();
  // Infodoc keeps its old journal in its own files even where its patients
  // are read through SQL Server: the build reads them in both cases.
  if (epr == eprInfodoc && !InfodocJournal) {
    InfodocJournal = std::make_unique<TInfodocJournal>();
    infodocDir_ = Finder.EPRPath ? Finder.EPRPath(eprInfodoc) : std::string();
    InfodocJournal->SetDirectory(infodocDir_);
    InfodocPersonalia = std::make_unique<TInfodocPersonalia>();
    InfodocPersonalia->SetDirectory(InfodocJournal->Directory());
    NewInfodocParser();
  }

  LogObject().AddFmt("TdmOrvex.Connect: CONN=%s", {ConnectionTypeName()}, 1);
  // When the finder gives no directory, InfodocDefaultDir is used for both the journal and the
  // personalia.
  if (type == ctInfodoc3) {
    if (InfodocJournal->Directory().empty()) {
      infodocDir_ = InfodocDefaultDir;
      InfodocJournal->SetDirectory(infodocDir_);
      InfodocPersonalia->SetDirectory(infodocDir_);
      LogObject().Add("TdmOrvex.Connect: Infodoc default fallback ^y", 1);
    }
    if (!InfodocJournal->Found()) throw EDatabaseError(Format("Infodoc database i katalogen \"%s\"", {infodocDir_}));
  } else if (IsAdoConnectionType(type)) {
    // Checked on every connect, so a provider version below 2.5 blocks all ADO-like EPRs.
    if (!AdoVersionOK()) throw EDatabaseError(std::string(kMdacMessage));
    // The main connection object is kept across connects; only its target is replaced.
    if (!adoMain_) adoMain_ = std::make_unique<TDbConnection>("ADOConnection");
    const std::string text = Finder.ConnectionString ? Finder.ConnectionString(epr, true) : std::string();
    // Only the masked text is logged; the raw text can hold a password.
    LogObject().AddFmt("TdmOrvex.Connect: ConnectionString=%s", {MaskConnectionText(text)}, 1);
    if (Trim(text).empty())
      throw EDatabaseError(Format("TdmOrvex.Connect: No connection text for %s", {orvex::EPRName(epr)}));
    adoMain_->SetTarget(AdoConnectionTarget(text));
    // Oracle over ADO needs the date-format session setting, which OpenWithSessionSettings applies
    // after opening.
    if (type == ctOracleAdo)
      OpenWithSessionSettings();
    else
      AdoOpen(*adoMain_);
  } else if (type == ctInterbase) {
    if (!ibDatabase_) ibDatabase_ = std::make_unique<TDbConnection>("IBDatabase");
    // For Interbase the finder's non-ADO text is either a database name or a full connection text
    // with a backend.
    const std::string database = Finder.ConnectionString ? Finder.ConnectionString(epr, false) : std::string();
    const std::string user = Finder.DbUserName ? Finder.DbUserName(epr) : std::string();
    const std::string password = Finder.DbPassword ? Finder.DbPassword(epr) : std::string();
    if (Trim(database).empty())
      throw EDatabaseError(Format("TdmOrvex.Connect: No connection text for %s", {orvex::EPRName(epr)}));
    // The finder may give the whole connection text, login included.
    ibDatabase_->SetTarget(ConnectionBackend(database).empty() ? FirebirdTarget(database, user, password)
                                                               : DbTarget(database, ConnectTimeoutSeconds));
    LogObject().AddFmt("TdmOrvex.Connect: Database=%s", {ibDatabase_->Target().Display}, 1);
    ibDatabase_->ConnectTimeoutSeconds = ConnectTimeoutSeconds;
    ibDatabase_->Open();
  } else if (type == ctOracle) {
    // The session and its target are built only on the first Oracle connect; later connects reuse
    // the stored target and do not ask the finder again.
    if (!oraSession_) {
      oraSession_ = std::make_unique<TDbConnection>("OraSession");
      const std::string server = Finder.ConnectionString ? Finder.ConnectionString(epr, false) : std::string();
      const std::string user = Finder.DbUserName ? Finder.DbUserName(epr) : std::string();
      const std::string password = Finder.DbPassword ? Finder.DbPassword(epr) : std::string();
      if (Trim(server).empty()) {
        oraSession_.reset();  // made again, with the server, by the next Connect
        throw EDatabaseError(Format("TdmOrvex.Connect: No connection text for %s", {orvex::EPRName(epr)}));
      }
      // host:port:service reaches the server without Oracle's client software.
      const bool direct = OracleDirectMode(server);
      // Falls back to a driver named "Oracle" when the finder names none.
      const std::string driver = Finder.OdbcDriverFor ? Finder.OdbcDriverFor("Oracle") : std::string();
      oraSession_->SetTarget(OracleTarget(server, user, password, driver.empty() ? "Oracle" : driver));
      LogObject().AddFmt("TdmOrvex.Connect: Oracle %s mode, %s",
                         {direct ? "direct" : "client", oraSession_->Target().Display}, 1);
    }
    OpenWithSessionSettings();
  } else {
    throw EDatabaseError(Format("TdmOrvex.Connect: Unsupported ConnectionType: %s", {ConnectionTypeName()}));
  }

  LogObject().AddFmt("TdmOrvex.Connect: Connected to %s ^g", {orvex::EPRName(epr)}, 1);
  // Infodoc3 has no user table, and the Cross EPR reads none.
  if (type != ctInfodoc3 && epr != eprCross) ReadUsers();
  // A connect that failed has already taken the EPR over; the first one that
  // succeeds must still announce it, or its settings and lab map never load.
  if (!sameEPR || epr != announcedEPR_) {
    // Example: Connect(A) fails after CurrentEPR became A; a retry of A has sameEPR true, but
    // announcedEPR_ is still the earlier EPR, so OnNewEPR fires now.
    announcedEPR_ = epr;
    if (OnNewEPR) OnNewEPR(*this);
  }
  return true;
}

void TdmOrvex::ConnectionClose() {
  LogObject().Add("TdmOrvex.ConnectionClose: Called", 1);
  // Without a template set nothing is open, so there is nothing to close.
  if (!Sql) return;
  const TConnectionType type = ConnectionType();
  if (type == ctInfodoc3) {
    InfodocPersonalia.reset();
    InfodocJournal.reset();
    InfodocParser.reset();
  } else if (IsAdoConnectionType(type)) {
    if (adoMain_) {
      AdoClose(*adoMain_);
      // The Klinik connection is closed only when a main connection exists, and without the
      // disconnect log line.
      if (adoKlinik_) adoKlinik_->Close();
    }
  } else if (type == ctInterbase) {
    if (ibDatabase_) ibDatabase_->Close();
  } else if (type == ctOracle) {
    if (oraSession_) oraSession_->Close();
  } else {
    // Nothing is open for such a set; freeing it lets the next Connect start clean.
    Sql.reset();
    throw EDatabaseError(Format("TdmOrvex.ConnectionClose: Unsupported ConnectionType: %s", {ConnectionTypeName()}));
  }
  // Dropping the set makes HasOpenConnection false, and ConnectionType ctNone, until the next
  // Connect.
  Sql.reset();
}

void TdmOrvex::ConnectionRelease(bool reopen) {
  LogObject().AddFmt("TdmOrvex.ConnectionRelease: Reopen=%s ^o", {TrueFalse(reopen)}, 1);
  TDbConnection* active = ActiveConnection();
  // Nothing to release for Infodoc3 or when no connection exists.
  if (!active) return;
  const TConnectionType type = ConnectionType();
  if (IsAdoConnectionType(type)) {
    // An error while closing an ADO-like connection is only logged, and the reopen is still
    // attempted; Interbase and Oracle errors propagate.
    try {
      AdoClose(*active);
    } catch (const std::exception& e) {
      LogObject().Add(e.what(), 1);
    }
    if (reopen) AdoOpen(*active);
  } else if (type == ctInterbase) {
    active->Close();
    // Open without arguments reuses the target stored at connect.
    if (reopen) active->Open();
  } else if (type == ctOracle) {
    active->Close();
    // The Oracle session setting is lost on close and applied again only through this path.
    if (reopen) OpenWithSessionSettings();
  }
}

void TdmOrvex::ReadUsers() {
  const EPRId epr = EPR();
  // Null when the user template is not runnable for this EPR; then only the DOCSIGN log line
  // follows.
  TDataset* ds = DatasetByType(TQueryInstance::User);
  if (ds) {
    for (; !ds->Eof(); ds->Next()) {
      std::string sign, fast;
      // Column choice per EPR: SystemX keeps sign and fast id apart in columns 2 and 1, PROMED
      // uses column 0 for both, every other EPR uses column 1 for both.
      if (epr == eprSystemX) {
        sign = Trim(ds->AsString(2));
        fast = Trim(ds->AsString(1));
      } else if (epr == eprPROMED) {
        sign = fast = Trim(ds->AsString(0));
      } else {
        sign = fast = Trim(ds->AsString(1));
      }
      // Blank signs and signs starting with '$' are skipped.
      if (sign.empty() || sign[0] == '$') continue;
      UserSignToFast.SetValue(sign, fast);
      UserFastToSign.SetValue(fast, sign);
      UserFasts.Add(fast);
      UserSigns.Add(sign);
      // Matching is case-insensitive; MacroSet then also fills DOCFAST from the sign-to-fast map.
      if (AnsiSameText(LoginUser, sign)) MacroSet("DOCSIGN", sign);
    }
    // Closed here because the connection has only one query and the next statement needs it.
    ds->Close();
  }
  LogObject().AddFmt("TdmOrvexUser: %s", {MacroGet("DOCSIGN")}, 1);
}

// ---- query execution -------------------------------------------------------------

void TdmOrvex::ResetStatistics() {
  // Also clears AbortRequested, so a new connect starts with no pending abort.
  Statistics.fill(TQueryStatistics{});
  AbortRequested = false;
}

void TdmOrvex::CountStatistics(TQueryInstance instance, int phase, std::int64_t rows, long double start) {
  const auto i = static_cast<std::size_t>(instance);
  // Instances outside the statistics table are ignored.
  if (i >= Statistics.size()) return;
  const long double elapsed = HighResMilliseconds() - start;
  TQueryStatistics& s = Statistics[i];
  // Phase 0 is the open and counts a run; any other phase adds processing time and rows.
  if (phase == 0) {
    s.OpenMs += elapsed;
    ++s.Runs;
  } else {
    s.ProcessMs += elapsed;
    s.Rows += rows;
  }
}

std::string TdmOrvex::MacroGet(std::string_view name) const { return Macros.Values(name); }

void TdmOrvex::SetMacroValue(std::string_view name, std::string_view value) { Macros.SetValue(name, value); }

void TdmOrvex::MacroSet(std::string_view name, std::string_view value) {
  // DOCFAST is written only as a side effect of DOCSIGN, so the two stay paired.
  if (SameText(name, "DOCFAST")) throw std::logic_error("TdmOrvex.MacroSet: DOCFAST follows DOCSIGN");
  const std::string old = MacroGet(name);
  // A value equal except for letter case changes nothing: no log, no write, and no DOCFAST
  // refresh.
  if (AnsiSameText(old, value)) return;
  LogObject().AddFmt("TdmOrvex.MacroSet: %s = %s => %s", {name, old, value}, 1);
  SetMacroValue(name, value);
  if (SameText(name, "DOCSIGN")) {
    const std::string fast = UserSignToFast.Values(value);
    SetMacroValue("DOCFAST", fast);
    LogObject().AddFmt("TdmOrvex.MacroSet: %s=\"%s\"", {"DOCFAST", fast}, 1);
  }
}

void TdmOrvex::ParamSet(int slot, const TVariant& value) {
  // The slot index is checked before kParamSlotNames and Params are read.
  if (slot < 0 || slot >= kParamSlotCount)
    throw EDatabaseError(Format("TdmOrvex.ParamSet: No parameter slot %d", {slot}));
  const std::string_view name = kParamSlotNames[static_cast<std::size_t>(slot)];
  LogObject().AddFmt("TdmOrvex.ParamSet: %s=%s", {name, value.AsText()}, 1);
  // The value is stored before the macros are derived, so it stays in the slot even when a date
  // conversion below raises.
  Params[static_cast<std::size_t>(slot)] = value;
  switch (slot) {
    case psDOB: MacroSet("DOBSWE", FormatDateTime("yymmdd", value.AsDate())); break;
    // The person number is stored only, with no macro.
    case psPersonNumber: break;
    case psDate1:
    case psDate2: {
      const TDateTime date = value.AsDate();
      const std::string prefix = slot == psDate1 ? "DATE1" : "DATE2";
      // Only DATE1 has the "ddmmyy" form. Example: a date value of 45000.75 gives DATE1INT
      // "45000", its whole day number.
      if (slot == psDate1) MacroSet("DATE1CPR", FormatDateTime("ddmmyy", date));
      MacroSet(prefix + "YMD", FormatDateTime("yyyymmdd", date));
      MacroSet(prefix + "INT", IntToStr(static_cast<std::int64_t>(std::trunc(date))));
      MacroSet(prefix, TOrvexSQL::DateLiteral(DateStyle, date));
      break;
    }
    case psDate0: MacroSet("DATE0", TOrvexSQL::DateLiteral(DateStyle, value.AsDate())); break;
    default:
      // Other slots keep their value but get no macro; this is only logged.
      LogObject().Add("TdmOrvex.ParamSet: " + Format("Unsupported parameter %s", {name}), 4);
      break;
  }
}

// Date literals follow the date style of the EPR; a new EPR may write them
// differently from the one before.
void TdmOrvex::RefreshDateMacros() {
  // Slots that were never set stay without a date macro.
  for (const auto& [slot, macro] : {std::pair{psDate0, "DATE0"}, std::pair{psDate1, "DATE1"}, std::pair{psDate2, "DATE2"}}) {
    const TVariant& v = Params[static_cast<std::size_t>(slot)];
    if (!v.IsNull()) MacroSet(macro, TOrvexSQL::DateLiteral(DateStyle, v.AsDate()));
  }
}

// Builds a literal for direct insertion into SQL text instead of binding.
std::string TdmOrvex::VariantLiteral(const TVariant& value) {
  switch (value.Kind()) {
    case TVariant::TKind::Unassigned:
    case TVariant::TKind::Null: return "NULL";
    // AsText uses the locale form, so a decimal comma becomes a dot: "3,5" gives 3.5.
    case TVariant::TKind::Float: return StringReplace(value.AsText(), ",", ".");
    case TVariant::TKind::Text: {
      const std::string text = value.AsText();
      // A blank or all-space text becomes NULL, not an empty string.
      if (Trim(text).empty()) return "NULL";
      std::string out = "'";
      // Quotes and line feeds are dropped and a carriage return is joined in through CHAR(13).
      // Example: a, quote, b, CR, LF, c gives 'ab' + CHAR(13) + 'c'.
      for (char c : text) {
        if (c == '\'' || c == '\n') continue;
        if (c == '\r')
          out += "' + CHAR(13) + '";
        else
          out.push_back(c);
      }
      return out + "'";
    }
    // Integers and dates are written in their AsText form without quotes.
    default: return value.AsText();
  }
}

TFieldType TdmOrvex::AdoDataTypeOf(const TVariant& value) {
  TFieldType type;
  // Unassigned values count as text and floats as dates; a Null value falls to the default and
  // raises.
  switch (value.Kind()) {
    case TVariant::TKind::Unassigned:
    case TVariant::TKind::Text: type = TFieldType::ftString; break;
    case TVariant::TKind::Integer: type = TFieldType::ftInteger; break;
    case TVariant::TKind::Float:
    case TVariant::TKind::Date: type = TFieldType::ftDateTime; break;
    default:
      throw EDatabaseError(Format("Parameter %s had an unhandled VarType (%s)", {value.AsText(), value.TypeName()}));
  }
  LogObject().AddFmt("Parameter %s had this VarType (%s)", {value.AsText(), value.TypeName()}, 0);
  return type;
}

int TdmOrvex::ParseParameters(std::string& sqlText) {
  LogObject().AddFmt("Parsing for parameters: %s", {sqlText}, 0);
  // The template's own syntax, as the scanner of the original text sees it.
  bool inMacro = false, inParam = false;
  // Only checks nesting: a second ':' or '@' before a tab, line break, ')' or ',' ends the first
  // parameter raises, as does '[' inside a macro or ']' outside one. A space ends a parameter only
  // outside a macro. Example: "a::b" raises.
  for (char c : sqlText) {
    switch (c) {
      case '\t':
      case '\n':
      case '\r':
      case ')':
      case ',': inParam = false; break;
      case ' ':
        if (!inMacro) inParam = false;
        break;
      case ':':
      case '@':
        if (inParam) throw EDatabaseError("Error in SQL syntax.  Already in param");
        inParam = true;
        break;
      case '[':
        if (inMacro) throw EDatabaseError("Error in SQL syntax.  Already in macro");
        inMacro = true;
        break;
      case ']':
        if (!inMacro) throw EDatabaseError("Error in SQL syntax.  Not in macro");
        inMacro = false;
        break;
      default: break;
    }
  }
  // The template set is needed for the expansion, so this raises only after the syntax scan has
  // passed.
  if (!Sql) throw EDatabaseError("TdmOrvex.ParseParameters: No query templates before Connect");
  TSQLExpanded expanded = Sql->ExpandMacros(sqlText, [this](std::string_view name) { return MacroGet(name); });
  ParamValues.clear();
  ParamNames.clear();
  for (const TSQLParamRef& p : expanded.Params) {
    // Each reference takes the current value of its slot, so a name used twice gives two entries
    // in order.
    ParamValues.push_back(Params[static_cast<std::size_t>(p.Slot)]);
    ParamNames.push_back(p.Name);
  }
  // The references are kept with their positions in the expanded text, which DatasetBySQL uses to
  // cut the statement.
  paramRefs_ = std::move(expanded.Params);
  sqlText = std::move(expanded.Text);
  LogObject().AddFmt("Found %d parameters", {static_cast<int>(ParamValues.size())}, 0);
  return static_cast<int>(ParamValues.size());
}

// A connection text of the ADO-like types: a SOCI text, the contents of a
// data-link file ("FILE NAME=..."), or an OLE DB text where we have its equal.
TDbTarget TdmOrvex::AdoConnectionTarget(const std::string& text) {
  std::string connection = Trim(text);
  if (StartsText("FILE NAME=", connection)) {
    // 10 is the length of "FILE NAME="; the rest is the data-link file's path.
    const std::string file = Trim(connection.substr(10));
    if (!ReadDataLinkFile(file, connection))
      throw EDatabaseError(Format("The data-link file \"%s\" holds no connection text", {file}));
  }
  // A text without a SOCI backend is taken as an OLE DB text and converted, with the finder's
  // FreeTDS driver name or "FreeTDS" itself.
  if (ConnectionBackend(connection).empty()) {
    const std::string tds = Finder.OdbcDriverFor ? Finder.OdbcDriverFor("FreeTDS") : std::string();
    const std::string converted = OleDbToConnectionText(connection, tds.empty() ? "FreeTDS" : tds);
    if (converted.empty()) throw EDatabaseError("The connection text has no equivalent on this system");
    connection = converted;
  }
  return DbTarget(connection, ConnectTimeoutSeconds);
}

TDbConnection& TdmOrvex::KlinikConnection() {
  // Made on first use and kept, so its target is set once, when it is first found unconnected.
  if (!adoKlinik_) adoKlinik_ = std::make_unique<TDbConnection>("ADOConnectionKlinik");
  return *adoKlinik_;
}

void TdmOrvex::CloseForgotten(TDataset& query) {
  if (!query.Active()) return;
  // Each connection has one query, so a query left open by an earlier caller must close before the
  // next Open.
  LogObject().Add("TdmOrvex.DatasetBySQL: " + query.Name() + "was open (somebody forgot to close) ^r", 1);
  query.Close();
}

TDataset* TdmOrvex::DatasetBySQL(std::string& sqlText) {
  // A template that is not runnable gives null instead of an error.
  if (!TOrvexSQL::IsRunnable(sqlText)) return nullptr;
  try {
    // sqlText is replaced by its macro-expanded form, which the error log below also shows.
    const int n = ParseParameters(sqlText);
    LastQuery = sqlText;
    const TConnectionType type = ConnectionType();

    // The statement as run: every parameter becomes a numbered placeholder, so
    // that each engine binds the values in the parser's order, repeated names included.
    std::string runText, logText;
    std::vector<TVariant> values;
    std::size_t done = 0;
    for (int k = 0; k < n; ++k) {
      const TSQLParamRef& ref = paramRefs_[static_cast<std::size_t>(k)];
      // The 1 is the ':' or '@' marker in front of the name.
      const std::size_t length = 1 + ref.Name.size();
      TVariant value = ParamValues[static_cast<std::size_t>(k)];
      runText.append(sqlText, done, ref.Pos - done);
      logText.append(sqlText, done, ref.Pos - done);
      done = ref.Pos + length;
      if (IsAdoConnectionType(type)) {
        // A LIKE pattern goes into the text as a literal, which can hold no quote.
        if (value.Kind() == TVariant::TKind::Text && value.AsText().find('%') != std::string::npos) {
          const std::string literal = VariantLiteral(value);
          runText += literal;
          logText += literal;
          continue;
        }
        // For ADO-like types floats count as dates, so they are bound as date values.
        if (AdoDataTypeOf(value) == TFieldType::ftDateTime && value.Kind() == TVariant::TKind::Float)
          value = TVariant::FromDate(value.AsFloat());
      }
      runText += ":p" + std::to_string(values.size() + 1);
      // The log text keeps the original parameter names rather than the numbered placeholders.
      logText.append(sqlText, ref.Pos, length);
      values.push_back(std::move(value));
    }
    runText.append(sqlText, done);
    logText.append(sqlText, done);

    TDbConnection* connection = nullptr;
    if (IsAdoConnectionType(type)) {
      if (!adoMain_) throw EDatabaseError("TdmOrvex.DatasetBySQL: Database not open");
      CloseForgotten(adoMain_->Query());
      // Both ADO-like queries are checked, since this statement may run on either connection.
      if (adoKlinik_) CloseForgotten(adoKlinik_->Query());
      if (klinikStatement_) {
        TDbConnection& klinik = KlinikConnection();
        if (!klinik.Connected()) {
          // Files brought from Windows come in any letter case.
          std::string file = FindInFolder(ProgramFolder(), "Klinik.UDL");
          // When no file matches, the plain path is used, and AdoConnectionTarget raises when it
          // holds no connection text.
          if (file.empty()) file = ProgramFolder() + "Klinik.UDL";
          klinik.SetTarget(AdoConnectionTarget("FILE NAME=" + file));
        }
        connection = &klinik;
      } else {
        connection = adoMain_.get();
      }
      // A released connection opens again with its query, as the provider does.
      if (!connection->Connected()) AdoOpen(*connection);
    } else if (type == ctInterbase || type == ctOracle) {
      connection = type == ctInterbase ? ibDatabase_.get() : oraSession_.get();
      if (!connection || !connection->Connected()) throw EDatabaseError("TdmOrvex.DatasetBySQL: Database not open");
      CloseForgotten(connection->Query());
    } else {
      throw EDatabaseError(Format("TdmOrvex.DatasetBySQL: Unsupported ConnectionType: %s", {ConnectionTypeName()}));
    }
    QueryLog.Add(logText);
    connection->Query().Open(runText, values, CommandTimeoutSeconds);
    return &connection->Query();
  } catch (const std::exception& e) {
    LogObject().Add("TdmOrvex.DatasetBySQL: " + std::string(e.what()) + " " + sqlText + " ^r", 1);
    QueryLog.Add(e.what());
    throw EDatabaseError(e.what());
  }
}

TDataset* TdmOrvex::DatasetByType(TQueryInstance instance) {
  // Infodoc3 has no SQL connection, so every type gives null.
  if (ConnectionType() == ctInfodoc3) return nullptr;  // Infodoc's files are read by the loader
  if (!Sql) throw EDatabaseError("TdmOrvex.DatasetByType: No query templates before Connect");
  std::string sqlText = Sql->SQL(instance);
  bool klinik = false;
  if (Sql->EPR == eprCross) {
    const TDatasetType type = TOrvexSQL::DatasetTypeOf(instance);
    // On the Cross EPR patient, diagnosis and first-note statements, and LabByPat2, run on the
    // Klinik connection; every other statement runs on the main one.
    klinik = instance == TQueryInstance::LabByPat2 || type == eqcPatient || type == eqcDx || type == eqcNote1;
  }
  if (!TOrvexSQL::IsRunnable(sqlText)) return nullptr;
  // Set only after the runnable check, and only for this one call.
  klinikStatement_ = klinik;
  struct TReset {
    bool& flag;
    // Clears the flag on every exit from this call, a raising DatasetBySQL included, so later
    // statements go to the main connection.
    ~TReset() { flag = false; }
  } reset{klinikStatement_};
  return DatasetBySQL(sqlText);
}

}  // namespace orvex
