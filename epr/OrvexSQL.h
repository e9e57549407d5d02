#pragma once
// The SQL text of every query the program can run against one EPR's
// database. A statement is composed of a field list per dataset type (what to
// read, from where) and a filter per query instance (which rows). The texts
// hold macros ("[PERSONIDS]") and parameters (":DOB"); the execution layer
// pastes macro values through MacroText/ExpandMacros, which make each value
// safe for the place it stands in, and binds the parameters in the order
// ParamRefs gives.
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "epr/OrvexEPRNames.h"
#include "general/HqDateTime.h"

namespace orvex {

// A query instance or dataset type outside the tables.
class EOrvexSQLError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A macro value that cannot be made safe for its place in a statement.
class ESQLMacroError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The number is the instance's identity everywhere (statistics, logs).
enum class TQueryInstance : std::uint8_t {
  PatCount,
  PatCountFastlege,
  PatCountList,
  User,
  Doctor,
  Lablist,
  PatAll,
  PatById,
  PatByDOB,
  PatByName,
  PatByPatNum,
  PatByDoc,
  PatByFastlege,
  PatByDays,
  AddressByPat,
  DxByRowId,
  DxByCodes,
  DxByPat,
  DxByCodeAndPat,
  LabByRowId,
  LabByPatAndTest1,
  LabByPatAndTest2,
  LabByPatAndTest3,
  LabByPat1,
  LabByPat2,
  LabByPat3,
  LabByTest1,
  LabByTest2,
  LabByTest3,
  Vitals,
  RxByRowId,
  RxByName,
  RxByPat,
  CurrMedByName,
  CurrMedByPat,
  NoteByRowId,
  NoteByPat1,
  NoteByPat2,
  NoteSumByPat,
  ProcessByCode,
  ProcessByPat,
  VisitByDate,
  VisitByPat,
};
inline constexpr int kQueryInstanceCount = 43;

// "PatCount", "PatCountFastlege", ...; empty text outside the table.
std::string_view QueryInstanceName(TQueryInstance instance);

enum TDatasetType : std::uint8_t {
  eqcCount,
  eqcUser,
  eqcLablist,
  eqcPatient,
  eqcAddress,
  eqcDx,
  eqcRx,
  eqcCurrMedic,
  eqcVitals,
  eqcNote1,
  eqcNote2,
  eqcNoteSum,
  eqcLab1,
  eqcLab2,
  eqcLab3,
  eqcProcess,
  eqcVisit,
};
inline constexpr int kDatasetTypeCount = 17;

// "eqcCount", ...; empty text outside the table.
std::string_view DatasetTypeName(TDatasetType type);

// Markers inside the texts. A composed statement that still contains
// kNotUsed is never run.
inline constexpr std::string_view kNotUsed = "(NOT USED)";
inline constexpr std::string_view kNotSupported = "(NOT USED)(NOT SUPPORTED BY EPR)";
inline constexpr std::string_view kNotImplemented = "(NOT USED)(NOT IMPLEMENTED YET)";

// Parameter slots of the execution layer; the names are those in the texts.
inline constexpr int kParamSlotCount = 7;
inline constexpr std::array<std::string_view, kParamSlotCount> kParamSlotNames{
    ":UNDEFINED", ":DOB", ":PERSONNUMBER", ":NATIONALID", ":DATE1", ":DATE2", ":DATE0"};
// The slot of a parameter name given with or without its leading ":" or "@"
// (case-insensitive); 0 for a name that has no slot (":PROCESSCODE").
int ParamSlotOf(std::string_view name);

// Where a macro stands in a statement; it decides how a value is pasted.
enum class TMacroPlace : std::uint8_t {
  TableName,      // a bracketed name in the FROM part ([Object]): kept as written
  CodeList,       // [DXCODES], [DRUGNAMES]: prefix matches built by WhereTextcodes
  ExactCodeList,  // [PERSONIDS] or [LABCODES] standing as a condition: exact matches
  IdList,         // numbers in a list or argument: integers only
  ValueList,      // [LABCODES] inside IN (...): integers as they are, other codes quoted
  QuotedText,     // inside '...': quotes doubled
  DoubleQuotedText,  // inside "...": double quotes doubled
  TextLiteral,    // [LASTNAME], [FIRSTNAME]: a whole text literal
  DateLiteral,    // [DATE0], [DATE1], [DATE2]: a literal made by DateLiteral
  Digits,         // [DOBSWE], [DATE1YMD], [DATE1INT] ... bare: digits only
  Unknown,        // a macro name the program does not set
};
std::string_view MacroPlaceName(TMacroPlace place);

struct TSQLMacroRef {
  std::string Name;      // between the brackets, trimmed
  std::size_t Pos = 0;   // of "[" in the text
  std::size_t Length = 0;  // "[" to "]" inclusive
  TMacroPlace Place = TMacroPlace::Unknown;
};

struct TSQLParamRef {
  std::string Name;     // without the leading ":" or "@"
  int Slot = 0;
  std::size_t Pos = 0;  // of the leading ":" or "@" in the text
};

struct TSQLExpanded {
  std::string Text;
  std::vector<TSQLParamRef> Params;  // in order of appearance, positions in Text
};

class TOrvexSQL {
 public:
  // Builds the templates of `epr` and checks them (SelfTest).
  TOrvexSQL(EPRId epr, bool ado);
  TOrvexSQL(const TOrvexSQL&) = delete;
  TOrvexSQL& operator=(const TOrvexSQL&) = delete;

  // Each entry is the text that follows "SELECT ".
  std::array<std::string, kDatasetTypeCount> FieldLists;
  // A condition, a marker, or a complete statement ("SELECT ..."/"EXECUTE ...").
  std::array<std::string, kQueryInstanceCount> Filters;
  std::uint8_t DateStyle = 0;  // set by the data module after creation
  bool Ado = false;
  EPRId EPR = eprNone;
  TConnectionType ConnectionType = ctNone;

  // The composed statement of an instance.
  std::string SQL(TQueryInstance instance) const;
  // The column a code-list macro is matched against in this EPR; empty text
  // (and an error line) when the EPR has none.
  std::string MacroFieldName(std::string_view macro) const;
  // Logs a line for every instance with a field list but no filter; returns
  // their number.
  int SelfTest();
  // Fills FieldLists and Filters with the texts of `epr`.
  void SetupTemplates(EPRId epr);

  // Items of a comma list (comma-text syntax) as OR-ed matches against
  // `fieldName`: "=" for plain items, LIKE for items holding "%". StartsWith
  // appends "%" and Contains puts one in front of items without one. Quotes
  // inside items are doubled; empty items are left out.
  static std::string WhereTextcodes(std::string_view fieldName, std::string_view commaList, bool contains,
                                    bool startsWith);
  // A date as an SQL literal: style 0 '2024-03-01' (or with " hh:nn:ss"),
  // style 4 {short date [long time]}, style 8 #03/01/2024# . Other styles
  // write style 0.
  static std::string DateLiteral(std::uint8_t style, TDateTime date);
  // EOrvexSQLError "Unsupported Instance [%s]" for an instance above 42.
  static TDatasetType DatasetTypeOf(TQueryInstance instance);
  static TConnectionType ConnectionTypeOf(EPRId epr, bool ado);

  // True when a composed statement may be run (it carries no marker).
  static bool IsRunnable(std::string_view sql);
  // The macros of a statement with their places, in order of appearance. A
  // bracketed name before the first " WHERE " is a table name, as is [Object]
  // or [DATE] anywhere.
  static std::vector<TSQLMacroRef> MacroRefs(std::string_view sql);
  // The parameters outside macros, in order; they are bound in this order.
  static std::vector<TSQLParamRef> ParamRefs(std::string_view sql);
  // The text that replaces a macro: `value` made safe for the macro's place.
  // ESQLMacroError when it cannot be (a non-number in an id list, ...).
  std::string MacroText(const TSQLMacroRef& ref, std::string_view value) const;
  // Replaces every macro by MacroText of the value `valueOf` gives for its
  // name, and lists the parameters of the result. Values are never scanned
  // for parameters.
  TSQLExpanded ExpandMacros(std::string_view sql,
                            const std::function<std::string(std::string_view name)>& valueOf) const;
};

}  // namespace orvex
