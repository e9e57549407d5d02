#pragma once
// The data module: the program's only door to the EPR's data. One half opens,
// keeps, releases and closes the connection of the current EPR and reads its
// user list; the other turns a query instance into an open data set, with the
// macros expanded (made safe for their place) and the parameters bound. The
// record loader drives both and walks the rows of the data sets it gets.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "epr/OrvexDB.h"
#include "epr/OrvexEPRNames.h"
#include "epr/OrvexSQL.h"
#include "general/HqStrings.h"

namespace orvex {

class TEPRFinder;

// What the data module asks of the EPR finder. It asks the process's finder
// unless told otherwise (tests answer from fixtures).
struct TEPRAccess {
  std::function<std::string(EPRId epr, bool forAdo)> ConnectionString;
  std::function<std::string(EPRId epr)> DbUserName;
  std::function<std::string(EPRId epr)> DbPassword;
  std::function<int(EPRId epr)> AdoSupport;  // 0, 1 or 2
  std::function<std::string(EPRId epr)> EPRPath;
  std::function<std::string(EPRId epr)> EPRLastUser;
  std::function<std::string(std::string_view kind)> OdbcDriverFor;  // "Oracle", "FreeTDS"
};
// Every question put to `finder`.
TEPRAccess EPRFinderAccess(TEPRFinder& finder);

class TInfodocJournal;
class TInfodocPersonalia;
class TInfodocParser;

enum TParamSlot : int { psUndefined, psDOB, psPersonNumber, psNationalId, psDate1, psDate2, psDate0 };
using TParamArray = std::array<TVariant, kParamSlotCount>;

struct TQueryStatistics {
  long double OpenMs = 0;     // time spent opening
  long double ProcessMs = 0;  // time spent on the rows
  std::int64_t Rows = 0;
  std::int64_t Runs = 0;
};

class TdmOrvex {
 public:
  TdmOrvex();
  ~TdmOrvex();
  TdmOrvex(const TdmOrvex&) = delete;
  TdmOrvex& operator=(const TdmOrvex&) = delete;

  // ---- connections ----
  // Opens the connection of an EPR read-only (closing an open one first) and
  // reads its users. Raises on failure; true on success.
  bool Connect(EPRId epr, const std::string& userName);
  // Closes the connection and frees the template set; the connection objects stay.
  void ConnectionClose();
  // Raises for a template set without a connection type.
  bool Connected() const;
  // Closes the connection between patients, and opens it again when reopen.
  void ConnectionRelease(bool reopen);
  TConnectionType ConnectionType() const;
  std::string_view ConnectionTypeName() const;
  EPRId EPR() const;
  std::string_view EPRName() const;
  // The connection of the current type; nullptr when none exists.
  TDbConnection* ActiveConnection() const;
  // LoginUser, or else the last user of the EPR, which is then kept.
  std::string AppUser();
  const TStringList& UserList() const { return UserFasts; }
  // The provider layer is recent enough for the ADO-like connection types.
  bool AdoVersionOK() const;
  void ReadUsers();

  EPRId CurrentEPR = eprNone;
  std::unique_ptr<TOrvexSQL> Sql;
  std::uint8_t DateStyle = 0;
  std::string AdoVersion;  // "0.00" when it could not be read
  std::string LoginUser;
  TStringList UserSignToFast;  // signature=doctor code
  TStringList UserFastToSign;  // doctor code=signature
  TStringList UserSigns;       // sorted, without duplicates
  TStringList UserFasts;
  bool AbortRequested = false;  // the batch loaders stop when set
  bool LabMapLoaded = false;    // kept across connects to the same EPR
  std::function<void(TdmOrvex& sender)> OnNewEPR;

  TEPRAccess Finder;
  // Infodoc's own data files (EPR 4 without its SQL Server edition): made by
  // Connect, freed by ConnectionClose. Plenario (EPR 8) has the parser only,
  // for its structured note texts.
  std::unique_ptr<TInfodocJournal> InfodocJournal;
  std::unique_ptr<TInfodocPersonalia> InfodocPersonalia;
  std::unique_ptr<TInfodocParser> InfodocParser;
  // Called with every new parser, so the record loader can take its texts.
  std::function<void(TInfodocParser& parser)> OnInfodocParser;
  // Infodoc's folder when the finder knows none.
  std::string InfodocDefaultDir = "/INFODOC/";
  int ConnectTimeoutSeconds = 10;
  int CommandTimeoutSeconds = 120;

  // ---- query execution ----
  TParamArray Params;
  TStringList Macros;                  // NAME=value
  std::vector<TVariant> ParamValues;   // of the statement last parsed, in order
  std::vector<std::string> ParamNames; // without ":" or "@"
  TStringList QueryLog;                // every statement run and every error
  std::string LastQuery;
  std::array<TQueryStatistics, kQueryInstanceCount> Statistics;

  // Stores a parameter and derives the macros of dates and birth date.
  void ParamSet(int slot, const TVariant& value);
  // DOCFAST is derived from DOCSIGN and never set directly (std::logic_error).
  void MacroSet(std::string_view name, std::string_view value);
  std::string MacroGet(std::string_view name) const;
  // Expands the macros of sqlText in place and collects its parameters;
  // returns their number.
  int ParseParameters(std::string& sqlText);
  // The open data set of a statement (valid until the next statement or the
  // connection closes); nullptr when the statement is marked not used.
  TDataset* DatasetBySQL(std::string& sqlText);
  TDataset* DatasetByType(TQueryInstance instance);
  // Phase 0 counts a run and the time since start as opening time; phase 1
  // adds the rows and the time as processing time.
  void CountStatistics(TQueryInstance instance, int phase, std::int64_t rows, long double start);
  void ResetStatistics();

  static std::string VariantLiteral(const TVariant& value);
  static TFieldType AdoDataTypeOf(const TVariant& value);

 private:
  void OpenWithSessionSettings();
  void AdoOpen(TDbConnection& connection);
  void AdoClose(TDbConnection& connection);
  TDbConnection& KlinikConnection();
  TDbTarget AdoConnectionTarget(const std::string& text);
  void CloseForgotten(TDataset& query);
  void SetMacroValue(std::string_view name, std::string_view value);
  void RefreshDateMacros();
  bool HasOpenConnection() const;

  std::unique_ptr<TDbConnection> adoMain_;
  std::unique_ptr<TDbConnection> adoKlinik_;  // EPR 14's second database
  std::unique_ptr<TDbConnection> ibDatabase_;
  std::unique_ptr<TDbConnection> oraSession_;
  void NewInfodocParser();
  std::string infodocDir_;  // the folder the journal reader was given
  bool klinikStatement_ = false;  // the statement being run goes to EPR 14's second database
  std::vector<TSQLParamRef> paramRefs_;  // of the statement last parsed, positions in its text
};

}  // namespace orvex
