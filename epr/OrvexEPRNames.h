#pragma once
// The EPR kinds the program can work with and the kinds of database
// connection it opens for them. The names appear in log lines, file names
// (data-link and lab-map files) and settings keys, so they are spelled exactly
// and never change.
#include <array>
#include <cstdint>
#include <string_view>

namespace orvex {

using EPRId = std::uint8_t;

enum : EPRId {
  eprNone = 0,
  eprWinMed = 1,
  eprSystemX = 2,
  eprProfdocVision = 3,
  eprInfodoc = 4,
  eprPROMED = 5,
  eprTindra = 6,
  eprGanglion = 7,
  eprPlenario = 8,
  eprCinSoft = 9,
  eprProfdocJ3 = 10,
  eprBrisel = 11,
  eprSvea = 12,
  eprIMxLege = 13,
  eprCross = 14,
  eprDIPS = 15,
};
inline constexpr int kEPRCount = 16;

inline constexpr std::array<std::string_view, kEPRCount> kEPRNames{
    "NONE",     "WinMed",  "SystemX",   "ProfdocVision", "Infodoc", "PROMED",  "Tindra", "Ganglion",
    "Plenario", "CinSoft", "ProfdocJ3", "Brisel",        "Svea",    "IMxLege", "Cross",  "DIPS"};

// The name of an EPR; empty text for a number outside the table.
std::string_view EPRName(int epr);

// The first EPR 1..15 whose name equals `text` ignoring case; else the short
// forms "PL" (Plenario), "ID" (Infodoc) and "WM" (WinMed), also ignoring case;
// else 0.
EPRId EPRFromName(std::string_view text);

using TConnectionType = std::uint8_t;

enum : TConnectionType {
  ctNone = 0,
  ctInfodoc3 = 1,   // Infodoc's own data files
  ctFoxProAdo = 2,  // the ADO-like provider layer over FoxPro tables
  ctAccessAdo = 3,
  ctMssqlAdo = 4,
  ctOracleAdo = 5,
  ctDb2Ado = 6,
  ctOdbcAdo = 7,
  ctInterbase = 8,  // InterBase client library
  ctOracle = 9,     // Oracle through its own access components
};
inline constexpr int kConnectionTypeCount = 10;

inline constexpr std::array<std::string_view, kConnectionTypeCount> kConnectionTypeNames{
    "NONE",      "INFODOC3", "FOXPRO_ADO", "ACCESS_ADO", "MSSQL_ADO",
    "ORACLE_ADO", "DB2_ADO", "ODBC_ADO",   "INTERBASE",  "ORACLE"};

// The name of a connection type; empty text for a number outside the table.
std::string_view ConnectionTypeName(int type);

// FOXPRO_ADO .. ODBC_ADO: the types that go through the ADO-like provider layer.
constexpr bool IsAdoConnectionType(int type) { return type >= ctFoxProAdo && type <= ctOdbcAdo; }

}  // namespace orvex
