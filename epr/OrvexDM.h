#pragma once
// The data module: the program's only door to the EPR's data. One part opens,
// keeps, releases and closes the connection of the current EPR and reads its
// user list; one turns a query instance into an open data set, with the
// macros expanded (made safe for their place) and the parameters bound; the
// record loader (OrvexLoad.cpp) identifies the patient and turns the rows of
// those data sets, or Infodoc's own files, into the patient's record.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "epr/OrvexDB.h"
#include "epr/OrvexEPRNames.h"
#include "epr/OrvexLoad.h"
#include "epr/OrvexSQL.h"
#include "general/HqStrings.h"

namespace orvex {

class TEPRFinder;
class TPatient;
class TDrugEntry;
class THqRegEx;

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
  // Infodoc's own data files (EPR 4; with its SQL Server edition they still
  // hold the old journal): made by Connect, freed by ConnectionClose of the
  // file connection. Plenario (EPR 8) has the parser only, for its
  // structured note texts.
  std::unique_ptr<TInfodocJournal> InfodocJournal;
  std::unique_ptr<TInfodocPersonalia> InfodocPersonalia;
  std::unique_ptr<TInfodocParser> InfodocParser;
  // Called with every new parser, after the loader has wired its handlers.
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
  // Opens the instance's statement and hands its rows to walk, which returns
  // how many it took; opening (from start) and walking go into the
  // statistics. False when the statement is marked not used.
  bool WalkRows(TQueryInstance instance, long double start, const std::function<std::int64_t(TDataset&)>& walk);
  void ResetStatistics();

  static std::string VariantLiteral(const TVariant& value);
  static TFieldType AdoDataTypeOf(const TVariant& value);

  // ---- record loading ----
  // Identification by the patient's ID; the number of patients found.
  int AddIdentifications(TPatient& patient);
  // Reads the parts of the record named by flags (TBuildFlags): 1 on
  // success, 0 when an error stopped the build, -1 for a patient without ID.
  int Build(TPatient& patient, int flags);
  // Identification by birth date (and person number) when the EPR showed no
  // ID: the number of matching patients; the record is read when it is one.
  int BuildByPatInfo(const TPatInfo& info, TPatient& patient, int flags);
  // Prescriptions and fixed medication only (the interaction re-check); the
  // number of prescriptions added.
  int AddPrescriptions(TPatient& patient);
  // Learns the EPR's lab codes: from its mapping file, else from its lab list.
  void LabMapRead();
  // 1 ICPC, 2 ICD-9, 4 ICD-10, from the coding-system column of a diagnosis row.
  std::uint8_t DxSystemGuess(std::string_view text, TDateTime date);

  // Batch loaders: each makes the patient current, runs its query, walks the
  // rows and logs a summary; the number of rows added, -1 when aborted.
  int AddIdBatch(TPatient& patient);
  int AddDxBatch(TPatient& patient, TQueryInstance instance);
  int AddRxBatch(TPatient& patient, TQueryInstance instance);
  int AddLabBatch(TPatient& patient, TQueryInstance instance);
  int AddVitalsBatch(TPatient& patient);
  int AddNoteBatch(TPatient& patient, TQueryInstance instance);
  int AddINR(TPatient& patient);
  int AddSemistructured(TPatient& patient, int flags, std::string_view extraCondition);
  // The loader of the instance's dataset type.
  void AddBatch(TPatient& patient, TQueryInstance instance);
  // AddBatch for the patient's key; errors are logged, never raised.
  void AddBatches(TPatient& patient, TQueryInstance instance);

  // Handlers of one fact, also called by Infodoc's text parser.
  void HandleNewDx(std::string_view code, std::string_view text, int source, int system, TDateTime date);
  TDrugEntry* HandleNewDrug(std::string_view atc, std::string_view name, int source, bool fixed, TDateTime stopDate,
                            TDateTime startDate, std::string_view strength, TDateTime date);
  void HandleNewNote(std::string_view text, int source, TDateTime date);
  void HandleParsedText(int kind, std::string_view text, TDateTime date);
  void HandleDirtyLab(int varId, std::string_view name, std::string_view text, TDateTime date);

  // Makes the patient current and searches for its key.
  void HandleSender(TPatient& patient);
  // Notes the key; true when a patient is current.
  bool SelectPatient(std::string_view key);
  // One row of a patient query as an identification.
  TPatInfo RowToPatInfo(const TDataset& row);
  void PatInfoToPatient(const TPatInfo& info);
  // A key YYYYMMDD-NNNN into the :NATIONALID, :PERSONNUMBER and :DOB slots.
  void ParsePersonNumber(std::string_view text);
  // The rows of one note (ProfdocJ3, Cross) as one text; the data set is left
  // on the first row of the next note.
  std::string JoinNoteRows(TDataset& rows);
  // Adds every line of a text under the date its lines begin with.
  void SplitDatedLines(std::string_view text);

  int BuildCount = 0;
  std::array<int, 5> DxSystemCount{};  // by coding system 1..4
  TStringList SeenKeys;                // sorted, without duplicates
  TPatient* CurrentPatient = nullptr;
  TDrugEntry* LastDrug = nullptr;      // the last prescription added
  int NoteRowCount = 0;                // note rows read, for the log

 private:
  // ---- record loading
  TDateTime RowDate(const TDataset& row, int index) const;
  int InfodocBuild(TPatient& patient, int flags);
  int InfodocSearch(const TPatInfo& info, TPatient& patient);
  std::string InfodocKey(TPatient& patient);
  int ProcessPersonDatasetRows(TDataset& rows);
  void AddNoteValues(TDataset& rows, int& added);
  void AddWeightAndHeight(std::string_view labName, std::string_view text, TDateTime date);
  void AddNoteRows(TDataset& rows, int source, int& added, int& skipped);
  std::unique_ptr<THqRegEx> regEx_;  // unclean lab values
  int dxBuild_ = 0, drugBuild_ = 0, labBuild_ = 0;  // semistructured chapters read in these builds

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
  EPRId announcedEPR_ = eprNone;  // the EPR whose OnNewEPR was raised last
  std::vector<TSQLParamRef> paramRefs_;  // of the statement last parsed, positions in its text
};

}  // namespace orvex
