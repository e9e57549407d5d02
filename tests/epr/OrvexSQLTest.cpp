/*
 * Tests TOrvexSQL, which keeps a field list and a filter per query instance for each EPR and
 * composes them into a SQL text. It finds bracketed macros and colon or at-sign parameters in that
 * text, and expands the macros with values checked against the place each one stands in. The path
 * under test is: construct with an EPR and an ADO flag, call SQL for an instance, call MacroRefs
 * and ParamRefs on the text, then call ExpandMacros with a lookup callback to get a TSQLExpanded
 * holding the final text and its parameters. The name tables of OrvexEPRNames are checked as well.
 * The last test compiles the expanded texts against in-memory SQLite schemas shaped like each
 * EPR's tables.
 */
#include "epr/OrvexSQL.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "epr/OrvexEPRNames.h"
#include "general/HqDateTime.h"
#include "general/HqFormatSettings.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "tests/support/LogCapture.h"

namespace orvex {
namespace {

using Q = TQueryInstance;
using testing::TLogCapture;

// Index of the line holding exactly this message at this level, or -1.
int LineOf(const TLogCapture& capture, std::string_view message, std::uint8_t level) {
  const TStringList& lines = capture.Lines();
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    // Matching a space plus the message at the end keeps the message "TOrvexSQL.SelfTest" from
    // matching the "TOrvexSQL.SelfTest Done" line. The first matching line wins.
    if (line.starts_with(LevelPrefix(level)) && line.ends_with(" " + std::string(message))) return i;
  }
  return -1;
}

// Date style each EPR's connection uses.
std::uint8_t DateStyleOf(int epr) { return epr == eprWinMed || epr == eprProfdocJ3 ? 4 : epr == eprPROMED ? 8 : 0; }

// Macro values a connected data module could hold.
std::string SampleValue(int epr, std::string_view name) {
  const TDateTime d1 = EncodeDate(2024, 3, 1), d2 = EncodeDate(2024, 3, 31);
  // Uses std::less<> so that find takes the string_view name directly. Each value is shaped to
  // pass the check for the place its macro stands in: integer lists, a double-quoted drug name
  // with a space, a LIKE pattern ending in %, and plain digits.
  static const std::map<std::string, std::string, std::less<>> kPlain{
      {"PERSONIDS", "123,456"},  {"ROWIDS", "7,8"},       {"LABCODES", "12,34"},
      {"DXCODES", "T90,K86"},    {"DRUGNAMES", "\"ALBYL E\",PARACET"},
      {"DOCSIGN", "17"},         {"DOCFAST", "17"},       {"LASTNAME", "Hansen%"},
      {"FIRSTNAME", "Kari"},     {"DOBSWE", "700101"},    {"DATE1YMD", "20240301"},
      {"DATE2YMD", "20240331"},  {"DATE1INT", "45352"},   {"DATE2INT", "45382"},
      {"DATE1CPR", "010324"}};
  // Date macros are built with the EPR's own style, so the date-literal check in ExpandMacros
  // accepts them.
  if (name == "DATE0") return TOrvexSQL::DateLiteral(DateStyleOf(epr), EncodeDate(2009, 3, 1));
  if (name == "DATE1") return TOrvexSQL::DateLiteral(DateStyleOf(epr), d1);
  if (name == "DATE2") return TOrvexSQL::DateLiteral(DateStyleOf(epr), d2);
  auto it = kPlain.find(name);
  // A name not in the table gets empty text.
  return it == kPlain.end() ? std::string() : it->second;
}

TSQLExpanded ExpandSample(const TOrvexSQL& sql, const std::string& text) {
  // The callback is called once for each macro name found and uses the EPR of the TOrvexSQL it was
  // given.
  return sql.ExpandMacros(text, [&](std::string_view name) { return SampleValue(sql.EPR, name); });
}

// Returns the first reference with that name, or nullptr.
const TSQLMacroRef* FindMacro(const std::vector<TSQLMacroRef>& refs, std::string_view name) {
  for (const TSQLMacroRef& r : refs)
    if (r.Name == name) return &r;
  return nullptr;
}

// ---- names -----------------------------------------------------------------------

TEST(OrvexEPRNames, TablesAreSpelledExactly) {
  // Entries are indexed by EPRId from 0 up to kEPRCount - 1. An id outside that range, above or
  // below, gives an empty name rather than an exception.
  const std::vector<std::string_view> eprs{"NONE",     "WinMed",  "SystemX",   "ProfdocVision", "Infodoc", "PROMED",
                                           "Tindra",   "Ganglion", "Plenario", "CinSoft",       "ProfdocJ3", "Brisel",
                                           "Svea",     "IMxLege", "Cross",     "DIPS"};
  for (int i = 0; i < kEPRCount; ++i) EXPECT_EQ(EPRName(i), eprs[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(EPRName(16), "");
  EXPECT_EQ(EPRName(-1), "");

  // ConnectionTypeName works the same way. IsAdoConnectionType is true for the *_ADO kinds checked
  // here and false for INFODOC3 and INTERBASE.
  const std::vector<std::string_view> types{"NONE",       "INFODOC3", "FOXPRO_ADO", "ACCESS_ADO", "MSSQL_ADO",
                                            "ORACLE_ADO", "DB2_ADO",  "ODBC_ADO",   "INTERBASE",  "ORACLE"};
  for (int i = 0; i < kConnectionTypeCount; ++i)
    EXPECT_EQ(ConnectionTypeName(i), types[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(ConnectionTypeName(10), "");
  EXPECT_FALSE(IsAdoConnectionType(ctInfodoc3));
  EXPECT_TRUE(IsAdoConnectionType(ctFoxProAdo));
  EXPECT_TRUE(IsAdoConnectionType(ctOdbcAdo));
  EXPECT_FALSE(IsAdoConnectionType(ctInterbase));
}

TEST(OrvexEPRNames, EPRFromName) {
  // The lookup ignores case and accepts the two-letter forms PL, ID and WM. Anything else gives 0
  // (NONE): the empty text, a trailing space or a prefix such as "Tin".
  const std::vector<std::pair<std::string, int>> cases{
      {"WinMed", 1},   {"winmed", 1},  {"TINDRA", 6},    {"profdocvision", 3}, {"DIPS", 15}, {"dips", 15},
      {"Plenario", 8}, {"PL", 8},      {"pl", 8},        {"ID", 4},            {"Id", 4},    {"WM", 1},
      {"NONE", 0},     {"none", 0},    {"", 0},          {"Tindra ", 0},       {"Tin", 0},   {"Epj", 0},
      {"Brisel", 11},  {"svea", 12},   {"IMXLEGE", 13}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(EPRFromName(text), expected) << "'" << text << "'";
}

// ---- instances, dataset types, connection types --------------------------------

TEST(OrvexSQL, InstanceTables) {
  EXPECT_EQ(QueryInstanceName(Q::PatCount), "PatCount");
  EXPECT_EQ(QueryInstanceName(Q::LabByPatAndTest3), "LabByPatAndTest3");
  EXPECT_EQ(QueryInstanceName(Q::VisitByPat), "VisitByPat");
  // VisitByPat at 42, together with the failure for 43 below, fixes the last valid instance value.
  EXPECT_EQ(static_cast<int>(Q::VisitByPat), 42);
  EXPECT_EQ(static_cast<int>(Q::LabByPatAndTest3), 22);

  const std::vector<std::pair<Q, TDatasetType>> types{
      {Q::PatCountList, eqcCount}, {Q::Doctor, eqcUser},          {Q::Lablist, eqcLablist},
      {Q::PatByDays, eqcPatient},  {Q::AddressByPat, eqcAddress}, {Q::DxByCodeAndPat, eqcDx},
      {Q::LabByRowId, eqcLab1},    {Q::LabByPatAndTest2, eqcLab2}, {Q::LabByTest3, eqcLab3},
      {Q::Vitals, eqcVitals},      {Q::RxByRowId, eqcRx},         {Q::CurrMedByName, eqcCurrMedic},
      {Q::NoteByRowId, eqcNote1},  {Q::NoteByPat2, eqcNote2},     {Q::NoteSumByPat, eqcNoteSum},
      {Q::ProcessByCode, eqcProcess}, {Q::VisitByPat, eqcVisit}};
  for (auto [q, t] : types) EXPECT_EQ(TOrvexSQL::DatasetTypeOf(q), t) << QueryInstanceName(q);
  EXPECT_EQ(DatasetTypeName(eqcCurrMedic), "eqcCurrMedic");
  EXPECT_EQ(DatasetTypeName(eqcVisit), "eqcVisit");

  try {
    TOrvexSQL::DatasetTypeOf(static_cast<Q>(43));
    FAIL() << "no exception";
  } catch (const EOrvexSQLError& e) {
    // The message holds the instance's number, since an invalid value has no name.
    EXPECT_STREQ(e.what(), "Unsupported Instance [43]");
  }
  // The constructor logs as it runs, so a capture is opened before each TOrvexSQL is built.
  TLogCapture capture;
  TOrvexSQL sql(eprTindra, true);
  // SQL refuses an out-of-range instance with the same exception type as DatasetTypeOf.
  EXPECT_THROW(sql.SQL(static_cast<Q>(200)), EOrvexSQLError);
}

TEST(OrvexSQL, ConnectionTypePerEPRAndAdo) {
  struct TCase {
    EPRId epr;
    TConnectionType noAdo, ado;
  };
  // The ADO flag changes the connection type only for ProfdocVision (Oracle to Oracle ADO) and
  // Infodoc (Infodoc3 to MSSQL ADO). NONE, Brisel, Svea and DIPS get ctNone either way.
  const std::vector<TCase> cases{
      {eprNone, ctNone, ctNone},          {eprWinMed, ctFoxProAdo, ctFoxProAdo},
      {eprSystemX, ctInterbase, ctInterbase}, {eprProfdocVision, ctOracle, ctOracleAdo},
      {eprInfodoc, ctInfodoc3, ctMssqlAdo}, {eprPROMED, ctAccessAdo, ctAccessAdo},
      {eprTindra, ctMssqlAdo, ctMssqlAdo}, {eprGanglion, ctInterbase, ctInterbase},
      {eprPlenario, ctMssqlAdo, ctMssqlAdo}, {eprCinSoft, ctOdbcAdo, ctOdbcAdo},
      {eprProfdocJ3, ctFoxProAdo, ctFoxProAdo}, {eprBrisel, ctNone, ctNone},
      {eprSvea, ctNone, ctNone},          {eprIMxLege, ctOdbcAdo, ctOdbcAdo},
      {eprCross, ctDb2Ado, ctDb2Ado},      {eprDIPS, ctNone, ctNone}};
  TLogCapture capture;
  for (const TCase& c : cases) {
    EXPECT_EQ(TOrvexSQL::ConnectionTypeOf(c.epr, false), c.noAdo) << EPRName(c.epr);
    EXPECT_EQ(TOrvexSQL::ConnectionTypeOf(c.epr, true), c.ado) << EPRName(c.epr);
  }
  // The constructor stores the derived connection type, the ADO flag and a date style, which is 0
  // for Infodoc.
  TOrvexSQL infodoc(eprInfodoc, false);
  EXPECT_EQ(infodoc.ConnectionType, ctInfodoc3);
  EXPECT_FALSE(infodoc.Ado);
  EXPECT_EQ(infodoc.DateStyle, 0);
  TOrvexSQL vision(eprProfdocVision, true);
  EXPECT_EQ(vision.ConnectionType, ctOracleAdo);
  EXPECT_TRUE(vision.Ado);
}

// ---- creation and self-test -------------------------------------------------------

TEST(OrvexSQL, CreateLogsAndSelfTestPasses) {
  TLogCapture capture;
  TOrvexSQL sql(eprWinMed, true);
  const int created = LineOf(capture, "TOrvexSQL.Create Interface: WinMed.  ADO: True", 1);
  const int selfTest = LineOf(capture, "TOrvexSQL.SelfTest", 1);
  const int done = LineOf(capture, "TOrvexSQL.SelfTest Done", 1);
  const int completed = LineOf(capture, "TOrvexSQL.Create completed", 1);
  // Checks the order of the log lines: Create, SelfTest, SelfTest Done, Create completed. This
  // shows that the constructor runs the self-test before it finishes.
  ASSERT_GE(created, 0);
  EXPECT_LT(created, selfTest);
  EXPECT_LT(selfTest, done);
  EXPECT_LT(done, completed);
  EXPECT_EQ(capture.Count("missing filter"), 0);
  EXPECT_EQ(capture.Count("CreateUnsupported"), 0);
  // A 0 result means the self-test found nothing to report for WinMed with ADO.
  EXPECT_EQ(sql.SelfTest(), 0);

  capture.Clear();
  TOrvexSQL none(eprNone, false);
  EXPECT_GE(LineOf(capture, "TOrvexSQL.Create Interface: NONE.  ADO: False", 1), 0);
  // An EPR without a database of its own still constructs but logs CreateUnsupported at level 5
  // and has ctNone.
  EXPECT_GE(LineOf(capture, "TOrvexSQL.CreateUnsupported EPR \"NONE\"", 5), 0);
  EXPECT_EQ(none.ConnectionType, ctNone);
}

TEST(OrvexSQL, SelfTestLeavesTheOwnTemplates) {
  TLogCapture capture;
  TOrvexSQL sql(eprTindra, true);
  // Copies are taken so the later comparisons show that SelfTest leaves both template tables as
  // they were and that SQL still composes from them.
  const auto fields = sql.FieldLists;
  const auto filters = sql.Filters;
  EXPECT_EQ(sql.SelfTest(), 0);
  EXPECT_EQ(sql.FieldLists, fields);
  EXPECT_EQ(sql.Filters, filters);
  // The composed text is "SELECT " plus the field list plus the filter, and the filter supplies
  // the FROM and the WHERE.
  EXPECT_EQ(sql.SQL(Q::PatById), "SELECT PersonId,DOB,PersNo,GenderId,FstName,LstName,Investor FROM ViewOrvexPatient "
                                 "WHERE PersonId IN ([PERSONIDS])");
}

// ---- composition ------------------------------------------------------------------

struct TComposeCase {
  EPRId epr;
  Q instance;
  std::string expected;
};

TEST(OrvexSQL, ComposedStatements) {
  // A marker text like this makes IsRunnable reject the statement. A marker may fill the field
  // list while a filter is still appended, as in SystemX LabByPat2, or fill the filter after a
  // real field list, as in CinSoft PatAll.
  const std::string notSupported = "SELECT (NOT USED)(NOT SUPPORTED BY EPR)";
  // Plenario composes Infodoc's patient statements, so this prefix is shared by both EPRs'
  // expectations. Its double spaces are part of the composed text and must match exactly.
  const std::string infodocPatient =
      "SELECT DISTINCT rk.RegKontaktId, rk.FodtDato, rk.PersonNummer, rk.Kjonn, rk.ForNavn, rk.EtterNavn, fl.PAL  "
      "FROM IDSYS.REGKONTAKT rk, IDSYS.JOUKART k,IDSYS.JOUKARTA fl  WHERE (fl.JouKartID=k.JouKartID) AND "
      "(rk.RegKontaktID = k.RegKontaktID) ";
  const std::string plenarioJoins =
      " JOIN IDSYS.JouNotat jn on jn.jouNotatId=jr.JouNotat_Id JOIN IDSYS.JouHend jh on jh.JouHendId=jn.JouHend_Id "
      "JOIN IDSYS.JouKart jk on jk.JourId=jh.Jou_Id ";
  const std::string ganglionPatient =
      "SELECT PERSON_CPR,PERSON_CPR,PERSON_CPR,PERSON_CPR,FORNAVN,EFTERNAVN,EGENLAEGEYDERNR FROM PERSON WHERE "
      "PASSANT='F'";
  // Each case pins one composed text character for character. A change to any field list or filter
  // in TOrvexSQL must be mirrored here.
  const std::vector<TComposeCase> cases{
      // WinMed
      {eprWinMed, Q::Lablist, "SELECT ID,NAVN FROM TBL00020"},
      {eprWinMed, Q::Vitals,
       "SELECT PASIENTID,PRØVEDATO,SYSTOLISK,DIASTOLISK,PULS,HØYDE,VEKT FROM TBL00060 WHERE (PRØVEDATO>:DATE0) AND "
       "(PASIENTID IN ([PERSONIDS])) AND (PRØVEDATO>:DATE0)"},
      {eprWinMed, Q::CurrMedByPat,
       "SELECT MED.PASIENTID,MED.DATO,MED.ATCNR,MED.MEDIKAMENT,MED.STYRKE,0,SEP.DATO FROM TBL00092 MED LEFT OUTER "
       "JOIN TBL00106 SEP ON SEP.ID=MED.ID AND SEP.PASIENTID=MED.PASIENTID WHERE (MED.PASIENTID IN ([PERSONIDS]))"},
      {eprWinMed, Q::PatCountFastlege,
       "SELECT COUNT(*) FROM TBL00015 WHERE (STATUS=1) AND (FASTLEGE='[DOCSIGN]') AND ERRTVFAST"},
      {eprWinMed, Q::LabByPatAndTest2, "SELECT PASIENTID,DATOSVAR,PRØVEID,SVAR FROM TBL00081"},
      {eprWinMed, Q::NoteByRowId, "SELECT PASIENTID,NOTATDATO,NOTAT,SIGNATUR FROM TBL00013 WHERE (ID IN([ROWIDS]))"},
      {eprWinMed, Q::ProcessByPat,
       "SELECT T39.PASIENTID,T39.DATO,T41.TAKSTID FROM TBL00039 T39, TBL00041 T41 WHERE "
       "(T41.REGNRESDNT=T39.REGNRESDNT) AND (PASIENTID IN ([PERSONIDS])) AND (DATO>:DATE0)"},
      {eprWinMed, Q::NoteByPat2, notSupported},
      {eprWinMed, Q::PatByDays,
       "SELECT DISTINCT TB.PASIENTID,P.FDATO,P.PERSNR,P.KJØNN,P.FORNAVN,P.ETTERNAVN,P.FASTLEGE,P.ERRTVFAST,P.STATUS "
       "FROM TBL00026 TB, TBL00015 P WHERE (TB.PASIENTID=P.ID) AND (( TB.DATO>=:DATE1) AND ( TB.DATO<=:DATE2)) AND "
       "(( TB.SIGNATUR='[DOCSIGN]') OR ( P.FASTLEGE='[DOCSIGN]')) "},
      // SystemX
      {eprSystemX, Q::PatById,
       "SELECT ID,K.FDATO,K.PERSNR,K.KJOENN,K.FNAVN,K.ENAVN,B.INIT FROM KARTOTEK K LEFT OUTER JOIN BRUKERE B ON "
       "K.DOC_ID=B.USERID WHERE (ID IN ([PERSONIDS]))"},
      {eprSystemX, Q::CurrMedByPat,
       "SELECT ID,R.DATO,M.ATCCODE,R.MED,R.STYRKE FROM MEDFASTE R JOIN MEDLEXT M ON R.MEDLNUMB=M.MEDLNUMB WHERE "
       "(SEPDATE IS NULL) AND (ID IN ([PERSONIDS]))"},
      {eprSystemX, Q::LabByPat2, "SELECT (NOT USED)(NOT SUPPORTED BY EPR) WHERE (ID IN ([PERSONIDS]))"},
      {eprSystemX, Q::NoteSumByPat, "SELECT (NOT USED)(NOT IMPLEMENTED YET)"},
      {eprSystemX, Q::PatByDays,
       "SELECT DISTINCT K.ID,FDATO,PERSNR,KJOENN,FNAVN,ENAVN,FLEGE,ASTATUS FROM KARTOTEK K, AVTBOK A, BRUKERE B WHERE "
       "(K.ID=A.ID) AND (A.DOC_ID=B.USERID) AND ((B.INIT='[DOCFAST]') OR (K.FLEGE='[DOCFAST]')) AND (A.DATO "
       ">=[DATE1]) AND (A.DATO<=[DATE2])"},
      // ProfdocVision
      {eprProfdocVision, Q::PatCount, "SELECT COUNT(*) FROM PATIENT"},
      {eprProfdocVision, Q::PatCountList, "SELECT (NOT USED)"},
      {eprProfdocVision, Q::NoteByPat2,
       "SELECT c.pat_id,n.written_ts,nb.section_txt,s.user_login FROM contact c,note n,section nb,sys_user s WHERE "
       "(c.contact_id=n.contact_id) and (nb.note_id=n.note_id) and (s.user_id=n.owner_id) AND (c.cont_ts>[DATE0]) "
       "AND (c.pat_id IN ([PERSONIDS]))"},
      {eprProfdocVision, Q::DxByCodeAndPat,
       "SELECT c.pat_id,c.cont_ts,d.diag_code,d.diag_name,d.diagsys_id,s.user_login FROM contact c, diagcont dc, "
       "diagnosis d, sys_user s WHERE (dc.contact_id=c.contact_id) AND (d.diag_id=dc.diag_id) AND (dc.owner_id = "
       "s.user_id) AND [DXCODES] AND ((c.pat_id IN ([PERSONIDS])))"},
      {eprProfdocVision, Q::VisitByPat, "SELECT pat_id,cont_ts FROM contact WHERE (pat_id IN ([PERSONIDS]))"},
      {eprProfdocVision, Q::ProcessByCode,
       "SELECT (NOT USED)(NOT IMPLEMENTED YET) WHERE (NOT USED)(NOT IMPLEMENTED YET)"},
      // Infodoc
      {eprInfodoc, Q::PatById, infodocPatient + " AND rk.RegKontaktId IN ([PERSONIDS])"},
      {eprInfodoc, Q::DxByPat, notSupported},
      {eprInfodoc, Q::AddressByPat,
       "SELECT RegKontaktId,Adresse,SUBSTRING(Post,1,CHARINDEX(' ',Post)) AS PostNr,SUBSTRING(Post,CHARINDEX(' "
       "',Post)+1,255) AS PostSted FROM IDSYS.RegKontaktAdr WHERE (RegKontaktId IN ([PERSONIDS])) AND "
       "(InfAdrTypeId=201) AND (GyldigTil IS NULL)"},
      {eprInfodoc, Q::VisitByDate, "SELECT RegKontaktId,OrdreDato FROM IDSYS.OEKFAKTURA WHERE OrdreDato>=[DATE1]"},
      // Plenario: Infodoc's texts with its own clinical ones
      {eprPlenario, Q::PatByDoc, infodocPatient + " AND (fl.PAL='[DOCSIGN]')"},
      {eprPlenario, Q::DxByPat,
       "SELECT jk.RegKontaktId,jh.HendDateTm,jd.Value,jd.ValueText,jd.Classification_JouInfType_Id, NULL as "
       "StartDate, NULL as StopDate  FROM IDSYS.JouDiagnose jd  JOIN IDSYS.JouNotat jn on "
       "jn.jouNotatId=jd.JouNotat_Id JOIN IDSYS.JouHend jh on jh.JouHendId=jn.JouHend_Id JOIN IDSYS.JouKart jk on "
       "jk.JourId=jh.Jou_Id  AND (jh.HendDateTm>:DATE0) WHERE (jk.RegKontaktId IN ([PERSONIDS]))"},
      {eprPlenario, Q::CurrMedByPat,
       "SELECT jk.RegKontaktId,jh.HendDateTm,jr.ATC,jr.Name,jr.Strength,NULL,jr.SepositDateTm  FROM IDSYS.JouRp jr " +
           plenarioJoins + " AND (jh.HendDateTm>:DATE0) AND (jr.RpType=1)  WHERE (jk.RegKontaktId IN ([PERSONIDS]))"},
      {eprPlenario, Q::RxByName,
       "SELECT jk.RegKontaktId,jh.HendDateTm,jr.ATC,jr.Name,jr.Strength,NULL,jr.SepositDateTm  FROM IDSYS.JouRp jr " +
           plenarioJoins + " AND (jh.HendDateTm>:DATE0) WHERE [DRUGNAMES] ORDER BY jk.RegKontaktId"},
      {eprPlenario, Q::NoteByPat1,
       "SELECT jk.RegKontaktId,jh.HendDateTm,jt.Tekst,NULL as CreatedBy,jci.JouChapterDefinition_Id FROM "
       "IDSYS.JouText jt JOIN IDSYS.JouNotat jn on jn.jouNotatId=jt.JouNotat_Id JOIN IDSYS.JouHend jh on "
       "jh.JouHendId=jn.JouHend_Id JOIN IDSYS.JouKart jk on jk.JourId=jh.Jou_Id  JOIN "
       "IDSYS.JouChaptersInDefinition jci ON jci.JouChaptersInDefinitionId=jt.JouChaptersInDefinition_Id WHERE "
       "jci.JouChapterDefinition_Id NOT IN (2,3,8,15,20) AND (jh.HendDateTm>:DATE0) AND (jk.RegKontaktId IN "
       "([PERSONIDS]))"},
      {eprPlenario, Q::LabByPat1, notSupported},
      {eprPlenario, Q::VisitByDate,
       "SELECT jk.RegKontaktId,jh.HendDateTm FROM IDSYS.JouHend jh JOIN IDSYS.JouKart jk on jk.JourId=jh.Jou_Id "
       "WHERE (jh.HendDateTm>=:DATE1) AND (jh.HendDateTm<:DATE2)"},
      // PROMED
      {eprPROMED, Q::PatByDoc,
       "SELECT Object_Id,BirthDate,SocialSecurityNumber,Sex,FirstName,LastName,PermantenPhysician_ID FROM [Object] "
       "WHERE PermantenPhysician_ID=[DOCSIGN]"},
      {eprPROMED, Q::User, "SELECT DISTINCT Consultant_ID,Consultant_ID FROM Consultation "},
      {eprPROMED, Q::RxByPat,
       "SELECT Object_Id,Fradato,ATC,MEDIKAMENTNAVN,STYRKE FROM [Medikament I Resept] WHERE ( Object_Id IN "
       "([PERSONIDS]))"},
      {eprPROMED, Q::ProcessByCode, "SELECT (NOT USED)(NOT IMPLEMENTED YET) WHERE (NOT USED)(NOT IMPLEMENTED YET)"},
      // Tindra
      {eprTindra, Q::PatCount, "SELECT COUNT(*) FROM ViewOrvexPatient"},
      {eprTindra, Q::LabByPat1, "SELECT PersonId, EventTime, ItemId, ItemValue FROM ViewOrvexLab WHERE (PersonId IN "
                                "([PERSONIDS]))"},
      {eprTindra, Q::NoteByPat2,
       "SELECT PersonId,EventTime,ItemText,CompUser FROM ViewOrvexNoteCRF WHERE (PersonId IN ([PERSONIDS]))"},
      {eprTindra, Q::Vitals, "SELECT (NOT USED)(NOT SUPPORTED BY EPR) WHERE (PersonId IN ([PERSONIDS]))"},
      {eprTindra, Q::PatByDays,
       "SELECT DISTINCT p.PersonId,p.DOB,p.PersNo,p.GenderId,p.Fstname,p.LstName,p.Investor FROM ViewOrvexPatient p "
       "JOIN ViewOrvexVisits v ON p.PersonId=v.PersonId WHERE (v.EventDate>=[DATE1INT]) AND ( "
       "v.EventDate<=[DATE2INT])"},
      // Ganglion
      {eprGanglion, Q::PatById, ganglionPatient + " AND [PERSONIDS]"},
      {eprGanglion, Q::PatByDoc, ganglionPatient + " AND EGENLAEGEYDERNR=\"[DOCFAST]\""},
      {eprGanglion, Q::PatByDays, ganglionPatient + " WHERE (NOT USED)(NOT IMPLEMENTED YET)"},
      {eprGanglion, Q::NoteByPat1, "SELECT PERSON_CPR,0 AS EMPTYFIELD,TEXT,0 FROM JOURN WHERE [PERSONIDS]"},
      {eprGanglion, Q::VisitByPat, "SELECT (NOT USED)(NOT IMPLEMENTED YET)"},
      {eprGanglion, Q::PatByDOB,
       ganglionPatient +
           " AND (SUBSTRING(PERSON_CPR FROM 5 FOR 2)||SUBSTRING(PERSON_CPR FROM 3 FOR 2)||SUBSTRING(PERSON_CPR FROM 1 "
           "FOR 2)='[DOBSWE]')"},
      // CinSoft
      {eprCinSoft, Q::PatCount, "SELECT max(idnr) FROM PUB.pasient"},
      {eprCinSoft, Q::PatAll,
       "SELECT idnr, fodt, persnr, kjonn, medlem, navn_pas, hvem FROM PUB.pasient WHERE (NOT USED)(NOT SUPPORTED BY "
       "EPR)"},
      {eprCinSoft, Q::PatByDOB, "SELECT idnr, fodt, persnr, kjonn, medlem, navn_pas, hvem FROM PUB.pasient WHERE "
                                "fodt=:DOB"},
      {eprCinSoft, Q::CurrMedByPat, "SELECT (NOT USED)"},
      {eprCinSoft, Q::Doctor, "SELECT hvem,navn_per FROM PUB.person WHERE (NOT USED)(NOT IMPLEMENTED YET)"},
      // ProfdocJ3
      {eprProfdocJ3, Q::CurrMedByName,
       "SELECT DISTINCT DL.ID,DE.DATUM,VR.ATCKOD,DL.PNMN,DL.STRNUM,DL.STRENH,DE.UDATUM FROM MEDICIN\\druglist DL JOIN "
       "MEDICIN\\dosedit DE ON DE.ordid=DL.ordid LEFT OUTER JOIN MEDICIN\\varureg VR ON VR.varuid=dl.varuid WHERE ( "
       "DE.DATUM >=:DATE0)  AND (DE.STATUS='S') AND (DE.USTATUS='')  AND ([DRUGNAMES])"},
      {eprProfdocJ3, Q::NoteByPat1,
       "SELECT JC.ID,JC.NOTDATE,J.TEXT,JN.DOC_ID2,J.KEYWORD,J.SUBKEYW,J.JNOTID,J.ROW FROM JOURNAL\\JCONTACT "
       "JC,JOURNAL\\JNOTAT JN,JOURNAL\\JOURNAL J WHERE (JC.JCONTID=JN.JCONTID) AND (JN.JNOTID=J.JNOTID) AND "
       "(JC.NOTDATE >= :DATE0) AND [PERSONIDS] ORDER BY J.JNOTID,J.ROW"},
      {eprProfdocJ3, Q::User, "SELECT DISTINCT DOC_ID2,DOC_ID1,LNAVN FROM ANVANDAR\\MEDISIN WHERE (AKTIV)"},
      {eprProfdocJ3, Q::PatCountList,
       "SELECT doc_id2,doc_id1,lnavn,count(*) FROM anvandar\\medisin m JOIN kartotek\\kartotek k on "
       "k.flege=m.doc_id1 GROUP BY doc_id2,doc_id1,lnavn"},
      {eprProfdocJ3, Q::PatByDOB, "SELECT ID,FDATO,PERSNR,KJOENN,NAVN,NAVN,FLEGE FROM KARTOTEK\\KARTOTEK WHERE "
                                  "FDATO='[DOBSWE]'"},
      // IMxLege
      {eprIMxLege, Q::LabByPat1, "EXECUTE IMc_ROS_HentSvar [PERSONIDS],[DATE1YMD],0,[DATE2YMD],235959,0"},
      {eprIMxLege, Q::PatById, "SELECT P1PID1,P1FDATO,P1PNR,P1SEX,P1NAVN,NULL,P1FLEGN FROM P1PERSON  WHERE "
                               "[PERSONIDS]"},
      {eprIMxLege, Q::User, notSupported},
      // Cross
      {eprCross, Q::Doctor, "SELECT SIGNATUREID,USERID,CAREGIVER FROM MASTERUSER WHERE CATEGORYID=5 AND VALID='Y'"},
      {eprCross, Q::LabByPatAndTest1,
       "SELECT PID,CDATE,TESTNAME,VALUENUM FROM LABTESTVALUE V JOIN LABTESTS T ON T.TESTID=V.TESTID AND "
       "T.ORDERDEPTID=V.ADDRESSID  WHERE (PID IN ([PERSONIDS])) AND (T.TESTID IN ([LABCODES]))"},
      {eprCross, Q::NoteByRowId,
       "SELECT P.PID,P.NOTETIME,N.TEXT,P.SIGNID,T.NOTETYPETEXT,P.CATEGORYID,P.NOTEID FROM NOTES N JOIN NOTEHEADER P "
       "ON P.NOTEID=N.NOTEID JOIN NOTETYPE T ON T.NOTETYPEID=P.NOTETYPEID WHERE (NOT USED)(NOT SUPPORTED BY EPR)"},
      {eprCross, Q::PatByDOB, "SELECT PID,BIRTHDATE,SUBSTR(PERSONNO,8,4),SEX,NAME,NAMEVER,DISTRICT FROM PERSON WHERE "
                              "(BIRTHDATE=:DOB) AND STATUS LIKE '1%' "},
      {eprCross, Q::PatByFastlege,
       "SELECT p.pid,p.birthdate,SUBSTR(personno,8,4),p.sex,p.name,p.namever,u.userid FROM PERSON p JOIN listing l "
       "ON l.pid=p.pid JOIN masteruser u ON u.signatureid=l.signatureid WHERE (userid='[DOCSIGN]') AND (p.status "
       "LIKE '1%') "},
      // EPRs without a database of ours
      {eprNone, Q::PatById, notSupported},
      {eprBrisel, Q::PatCount, notSupported},
      {eprSvea, Q::DxByPat, notSupported},
      {eprDIPS, Q::PatById, notSupported},
  };
  TLogCapture capture;
  for (const TComposeCase& c : cases) {
    TOrvexSQL sql(c.epr, true);
    EXPECT_EQ(sql.SQL(c.instance), c.expected) << EPRName(c.epr) << " " << QueryInstanceName(c.instance);
  }
  // None of the listed instances may have an empty field list, which would log "is undefined".
  EXPECT_EQ(capture.Count("is undefined"), 0);
}

TEST(OrvexSQL, EmptyFieldListComposesBareSelectAndLogsIt) {
  TLogCapture capture;
  TOrvexSQL sql(eprTindra, true);
  // Tindra's PatCountList has neither a field list nor a filter, so only "SELECT " is left and a
  // level-4 warning names the instance.
  EXPECT_EQ(sql.SQL(Q::PatCountList), "SELECT ");
  EXPECT_GE(LineOf(capture, "TOrvexSQL.SQL: QueryInstance [PatCountList] is undefined.", 4), 0);
  // A complete statement in the filter needs no field list.
  capture.Clear();
  EXPECT_EQ(sql.SQL(Q::PatCount), "SELECT COUNT(*) FROM ViewOrvexPatient");
  EXPECT_EQ(capture.Count("is undefined"), 0);
}

// Every composed statement of every EPR: the ones with a marker are never run;
// the others are well-formed before and after their macros are expanded.
TEST(OrvexSQL, EveryTemplateIsPlausible) {
  // Walks the text once. A single quote toggles only outside double quotes and the reverse, and
  // parentheses count only outside both. An extra ')' stops the walk at depth -1: "a)(b" gives
  // "parentheses". A doubled quote as in 'O''Neil' toggles twice and stays balanced.
  auto balanced = [](const std::string& s, std::string& why) {
    int depth = 0;
    bool inSingle = false, inDouble = false;
    for (char c : s) {
      if (c == '\'' && !inDouble) inSingle = !inSingle;
      else if (c == '"' && !inSingle) inDouble = !inDouble;
      else if (!inSingle && !inDouble && c == '(') ++depth;
      else if (!inSingle && !inDouble && c == ')' && --depth < 0) break;
    }
    // Parentheses are reported before quotes when both are off.
    why = depth != 0 ? "parentheses" : inSingle ? "single quotes" : inDouble ? "double quotes" : "";
    return why.empty();
  };
  // The only bracketed names allowed as table names. Expansion leaves them in place, so they are
  // stripped before the leftover '[' check below.
  const std::vector<std::string_view> tableNames{"Object", "Medikament I Resept"};

  TLogCapture capture;
  int runnable = 0;
  std::vector<std::string> undefined;
  for (int epr = 0; epr < kEPRCount; ++epr) {
    // Every EPR is built with ADO, and DateStyle is set to the style SampleValue builds its dates
    // with, so the date macros pass their check.
    TOrvexSQL sql(static_cast<EPRId>(epr), true);
    sql.DateStyle = DateStyleOf(epr);
    for (int i = 0; i < kQueryInstanceCount; ++i) {
      const auto q = static_cast<Q>(i);
      const std::string where = std::string(EPRName(epr)) + " " + std::string(QueryInstanceName(q));
      const std::string text = sql.SQL(q);
      // A text IsRunnable refuses is skipped, but it must still start with SELECT, since only the
      // markers should make it unrunnable.
      if (!TOrvexSQL::IsRunnable(text)) {
        // Only the markers themselves may make a statement unrunnable.
        EXPECT_TRUE(text.starts_with("SELECT ")) << where;
        continue;
      }
      // An empty field list with no filter is collected here rather than failed, and the list is
      // compared as a whole at the end.
      if (text == "SELECT ") {
        undefined.push_back(where);
        continue;
      }
      ++runnable;
      // EXECUTE appears for stored-procedure calls such as IMxLege LabByPat1.
      EXPECT_TRUE(text.starts_with("SELECT ") || text.starts_with("EXECUTE ")) << where << ": " << text;
      std::string why;
      EXPECT_TRUE(balanced(text, why)) << where << " unbalanced " << why << ": " << text;

      for (const TSQLMacroRef& ref : TOrvexSQL::MacroRefs(text)) {
        // Every macro must have a known place; an Unknown place makes MacroText throw, as shown in
        // MacroValuesAreMadeSafeForTheirPlace.
        EXPECT_NE(ref.Place, TMacroPlace::Unknown) << where << " [" << ref.Name << "]";
        if (ref.Place == TMacroPlace::TableName) {
          EXPECT_NE(std::find(tableNames.begin(), tableNames.end(), ref.Name), tableNames.end())
              << where << " [" << ref.Name << "] would not be expanded";
        }
        // Where the execution layer matches these through the EPR's column.
        if ((epr == eprGanglion || epr == eprProfdocJ3) && (ref.Name == "PERSONIDS" || ref.Name == "LABCODES")) {
          EXPECT_EQ(ref.Place, TMacroPlace::ExactCodeList) << where;
        }
      }
      for (const TSQLParamRef& p : TOrvexSQL::ParamRefs(text)) {
        if (p.Slot == 0) {
          // A parameter with no known slot, where ParamSlotOf gives 0, is allowed only for
          // PROCESSCODE in ProcessByCode.
          EXPECT_TRUE(p.Name == "PROCESSCODE" && q == Q::ProcessByCode) << where << " :" << p.Name;
        }
      }

      TSQLExpanded expanded;
      // The sample values must pass every place check of every runnable statement, so a new macro
      // or a stricter check shows up here as an exception.
      ASSERT_NO_THROW(expanded = ExpandSample(sql, text)) << where;
      EXPECT_TRUE(balanced(expanded.Text, why)) << where << " unbalanced " << why << ": " << expanded.Text;
      std::string rest = expanded.Text;
      for (std::string_view name : tableNames) rest = StringReplace(rest, "[" + std::string(name) + "]", "");
      // After the allowed table names are stripped, no '[' may remain, so every macro was
      // replaced.
      EXPECT_EQ(rest.find('['), std::string::npos) << where << ": " << expanded.Text;
      EXPECT_EQ(rest.find("DATE1CPR"), std::string::npos) << where;
      // Expansion keeps exactly the template's parameters. A value cannot add one or drop one.
      EXPECT_EQ(expanded.Params.size(), TOrvexSQL::ParamRefs(text).size()) << where;
    }
  }
  EXPECT_EQ(undefined, std::vector<std::string>{"Tindra PatCountList"});
  // Guards against most templates silently turning into markers.
  EXPECT_GT(runnable, 250);
}

// ---- macro places and safe values ------------------------------------------------

TEST(OrvexSQL, MacroPlaces) {
  struct TCase {
    EPRId epr;
    Q instance;
    std::string macro;
    TMacroPlace place;
  };
  // The same macro gets different places from its surroundings. PERSONIDS is an IdList in WinMed
  // but an ExactCodeList in Ganglion and IMxLege PatById. DOCSIGN is QuotedText inside '...' in
  // WinMed but an IdList where PROMED compares it bare.
  const std::vector<TCase> cases{
      {eprWinMed, Q::PatById, "PERSONIDS", TMacroPlace::IdList},
      {eprWinMed, Q::RxByRowId, "ROWIDS", TMacroPlace::IdList},
      {eprWinMed, Q::PatByDoc, "DOCSIGN", TMacroPlace::QuotedText},
      {eprWinMed, Q::DxByCodeAndPat, "DXCODES", TMacroPlace::CodeList},
      {eprWinMed, Q::PatByName, "LASTNAME", TMacroPlace::TextLiteral},
      {eprWinMed, Q::LabByTest1, "LABCODES", TMacroPlace::ValueList},
      {eprSystemX, Q::VisitByDate, "DATE1", TMacroPlace::DateLiteral},
      {eprProfdocVision, Q::LabByPat1, "DATE0", TMacroPlace::DateLiteral},
      {eprPROMED, Q::PatByDoc, "DOCSIGN", TMacroPlace::IdList},
      {eprPROMED, Q::PatByDoc, "Object", TMacroPlace::TableName},
      {eprPROMED, Q::PatCount, "Object", TMacroPlace::TableName},
      {eprPROMED, Q::RxByName, "Medikament I Resept", TMacroPlace::TableName},
      {eprPROMED, Q::PatByDays, "DATE1YMD", TMacroPlace::QuotedText},
      {eprTindra, Q::VisitByDate, "DATE1INT", TMacroPlace::Digits},
      {eprGanglion, Q::PatById, "PERSONIDS", TMacroPlace::ExactCodeList},
      {eprGanglion, Q::LabByTest1, "LABCODES", TMacroPlace::ExactCodeList},
      {eprGanglion, Q::PatByDoc, "DOCFAST", TMacroPlace::DoubleQuotedText},
      {eprCinSoft, Q::PatByDays, "DOCSIGN", TMacroPlace::QuotedText},
      {eprProfdocJ3, Q::NoteByPat1, "PERSONIDS", TMacroPlace::ExactCodeList},
      {eprProfdocJ3, Q::RxByName, "DRUGNAMES", TMacroPlace::CodeList},
      {eprIMxLege, Q::PatById, "PERSONIDS", TMacroPlace::ExactCodeList},
      {eprIMxLege, Q::LabByPat1, "PERSONIDS", TMacroPlace::IdList},
      {eprIMxLege, Q::LabByPat1, "DATE2YMD", TMacroPlace::Digits},
      {eprIMxLege, Q::PatByDOB, "DOBSWE", TMacroPlace::Digits},
      {eprCross, Q::LabByPatAndTest1, "LABCODES", TMacroPlace::ValueList},
      {eprCross, Q::DxByPat, "PERSONIDS", TMacroPlace::IdList},
  };
  TLogCapture capture;
  for (const TCase& c : cases) {
    TOrvexSQL sql(c.epr, true);
    const auto refs = TOrvexSQL::MacroRefs(sql.SQL(c.instance));
    const TSQLMacroRef* ref = FindMacro(refs, c.macro);
    ASSERT_NE(ref, nullptr) << EPRName(c.epr) << " " << QueryInstanceName(c.instance) << " " << c.macro;
    // Compares place names rather than enum values so a failure prints readable text.
    EXPECT_EQ(MacroPlaceName(ref->Place), MacroPlaceName(c.place))
        << EPRName(c.epr) << " " << QueryInstanceName(c.instance) << " " << c.macro;
  }
  // A bracketed name is a table name before the WHERE, a macro after it.
  const auto refs = TOrvexSQL::MacroRefs("SELECT X FROM [LASTNAME] WHERE [FOO]=1 AND [Object]=2");
  // [LASTNAME] counts as a table name before the WHERE even though it is a macro name. [Object] is
  // a table name even after the WHERE, and [FOO] after the WHERE has no known place. Pos counts
  // from 0 at the '[': "SELECT X FROM [LASTNAME] WHERE " is 31 characters. Length 5 covers "[FOO]"
  // with its brackets.
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].Place, TMacroPlace::TableName);
  EXPECT_EQ(refs[1].Place, TMacroPlace::Unknown);
  EXPECT_EQ(refs[2].Place, TMacroPlace::TableName);
  EXPECT_EQ(refs[1].Pos, 31u);
  EXPECT_EQ(refs[1].Length, 5u);
}

// Expands one macro of an instance's statement and returns the whole text.
std::string ExpandWith(EPRId epr, Q instance, std::map<std::string, std::string, std::less<>> values) {
  // Takes the map by value. Every macro not given here falls back to SampleValue, so only the
  // macro under test carries the unusual value.
  TOrvexSQL sql(epr, true);
  return sql
      .ExpandMacros(sql.SQL(instance),
                    [&](std::string_view name) {
                      auto it = values.find(name);
                      return it != values.end() ? it->second : SampleValue(epr, name);
                    })
      .Text;
}

TEST(OrvexSQL, MacroValuesAreMadeSafeForTheirPlace) {
  TLogCapture capture;
  // Numeric lists are integers, nothing else.
  EXPECT_EQ(ExpandWith(eprWinMed, Q::PatById, {{"PERSONIDS", "123"}}),
            "SELECT ID,FDATO,PERSNR,KJØNN,FORNAVN,ETTERNAVN,FASTLEGE FROM TBL00015 WHERE ID IN (123)");
  // An IdList takes only comma-separated integers. Spaces are trimmed and signs kept, so " 5, -6 "
  // becomes "5,-6". An empty value, a trailing comma, hex digits and anything with operators
  // throw.
  EXPECT_EQ(ExpandWith(eprSystemX, Q::DxByRowId, {{"ROWIDS", " 5, -6 "}}),
            "SELECT ID,DATO,ICPCNR,DIAGN,LIST,DOC_ID,KRONISK,OBSDIA FROM DIAGNOSE WHERE (RECNR IN (5,-6))");
  for (std::string bad : {"1) OR (1=1", "", "12,", "0x1F", "1;DELETE FROM TBL00015"})
    EXPECT_THROW(ExpandWith(eprWinMed, Q::PatById, {{"PERSONIDS", bad}}), ESQLMacroError) << bad;
  // In PROMED, DOCSIGN stands bare after '=', so it is an IdList and text that is not a number
  // throws.
  EXPECT_THROW(ExpandWith(eprPROMED, Q::PatByDoc, {{"DOCSIGN", "1 OR 1=1"}}), ESQLMacroError);
  EXPECT_THROW(ExpandWith(eprIMxLege, Q::LabByPat1, {{"PERSONIDS", "1;DROP TABLE X"}}), ESQLMacroError);

  // Text inside quotes has its quotes doubled.
  EXPECT_EQ(ExpandWith(eprWinMed, Q::PatByDoc, {{"DOCSIGN", "O'Neil') OR ('1'='1"}}),
            "SELECT ID,FDATO,PERSNR,KJØNN,FORNAVN,ETTERNAVN,FASTLEGE FROM TBL00015 WHERE (STATUS=1) AND "
            "(FASTLEGE='O''Neil'') OR (''1''=''1')");
  // The template puts fixed text before the macro inside the same literal. The quote in "X'Y" is
  // still doubled, giving 'ALX''Y'.
  EXPECT_NE(ExpandWith(eprCinSoft, Q::PatByDays, {{"DOCSIGN", "X'Y"}}).find("( tb.ressid='ALX''Y' )"),
            std::string::npos);
  // In a double-quoted place, double quotes are doubled instead: AB"C becomes "AB""C".
  EXPECT_NE(ExpandWith(eprGanglion, Q::PatByDoc, {{"DOCFAST", "AB\"C"}}).find("EGENLAEGEYDERNR=\"AB\"\"C\""),
            std::string::npos);

  // Keys that are texts are matched as quoted exact codes.
  EXPECT_EQ(ExpandWith(eprProfdocJ3, Q::PatById, {{"PERSONIDS", "12,34"}}),
            "SELECT ID,FDATO,PERSNR,KJOENN,NAVN,NAVN,FLEGE FROM KARTOTEK\\KARTOTEK WHERE ((ID='12') OR (ID='34'))");
  // An ExactCodeList is expanded with the EPR's own column as ORed equalities on quoted values.
  // The column is ID for ProfdocJ3, PERSON_CPR for Ganglion and P1PID1 for IMxLege.
  EXPECT_EQ(ExpandWith(eprGanglion, Q::NoteByPat1, {{"PERSONIDS", "010170-1235"}}),
            "SELECT PERSON_CPR,0 AS EMPTYFIELD,TEXT,0 FROM JOURN WHERE (PERSON_CPR='010170-1235')");
  EXPECT_EQ(ExpandWith(eprIMxLege, Q::PatById, {{"PERSONIDS", "77"}}),
            "SELECT P1PID1,P1FDATO,P1PNR,P1SEX,P1NAVN,NULL,P1FLEGN FROM P1PERSON  WHERE (P1PID1='77')");
  // A wildcard in a key would match other patients' rows.
  EXPECT_THROW(ExpandWith(eprProfdocJ3, Q::DxByPat, {{"PERSONIDS", "1%"}}), ESQLMacroError);
  // The check applies to every item of the list and to LABCODES as well as PERSONIDS.
  EXPECT_THROW(ExpandWith(eprGanglion, Q::PatById, {{"PERSONIDS", "010170-1235,%"}}), ESQLMacroError);
  EXPECT_THROW(ExpandWith(eprGanglion, Q::LabByTest1, {{"LABCODES", "NPU%"}}), ESQLMacroError);

  // Code lists go through WhereTextcodes with the EPR's column.
  EXPECT_EQ(ExpandWith(eprWinMed, Q::DxByCodes, {{"DXCODES", "T90,\"x') OR 1=1 --\""}}),
            "SELECT PASIENTID,DATO,ICPCNR,BESKR,KODEVERK FROM TBL00004 WHERE ((ICPCNR LIKE 'T90%') OR (ICPCNR LIKE "
            "'x'') OR 1=1 --%'))");
  // A CodeList becomes LIKE prefixes on the EPR's column. A double-quoted code with a quote inside
  // stays one literal with the quote doubled, and % is added at its end.
  EXPECT_EQ(ExpandWith(eprCross, Q::RxByName, {{"DRUGNAMES", "ALBYL"}}),
            "SELECT PID,PRESCSTARTDATE,ATC,DRUGNAME,DRUGSTRENGTH,0,PRESCSTOPDATE FROM OPPRESCRIPTION WHERE "
            "(UPPER(DRUGNAME) LIKE 'ALBYL%') ORDER BY PID");
  // Lab codes in an IN list: numbers stay numbers, other codes are quoted.
  EXPECT_EQ(ExpandWith(eprCross, Q::LabByTest1, {{"LABCODES", "12, 'NPU02319',A'B"}}),
            "SELECT PID,CDATE,TESTNAME,VALUENUM FROM LABTESTVALUE V JOIN LABTESTS T ON T.TESTID=V.TESTID AND "
            "T.ORDERDEPTID=V.ADDRESSID  WHERE (T.TESTID IN (12,'NPU02319','A''B'))");

  // Digits and date literals are checked, not trusted.
  EXPECT_EQ(ExpandWith(eprTindra, Q::VisitByDate, {{"DATE1INT", "45352"}}),
            "SELECT PersonId,EventDate FROM ViewOrvexVisits WHERE EventDate>=45352");
  // A Digits place accepts digits only, so 45352 is pasted bare and anything after it throws.
  EXPECT_THROW(ExpandWith(eprTindra, Q::VisitByDate, {{"DATE1INT", "45352 OR 1=1"}}), ESQLMacroError);
  EXPECT_THROW(ExpandWith(eprIMxLege, Q::PatByDOB, {{"DOBSWE", "700101)"}}), ESQLMacroError);
  // A DateLiteral place accepts one whole literal in any style: quoted ISO with a time, #...# with
  // its trailing space, or braces. A literal followed by more SQL throws.
  EXPECT_EQ(ExpandWith(eprSystemX, Q::VisitByDate, {{"DATE1", "'2024-03-01 10:15:00'"}}),
            "SELECT ID,DATO FROM REGNKORT WHERE (DATO >='2024-03-01 10:15:00')");
  EXPECT_NO_THROW(ExpandWith(eprPROMED, Q::VisitByDate, {{"DATE1", "#03/01/2024# "}}));
  EXPECT_NO_THROW(ExpandWith(eprWinMed, Q::VisitByDate, {{"DATE1", "{01.03.2024 10:15:00}"}}));
  EXPECT_THROW(ExpandWith(eprSystemX, Q::VisitByDate, {{"DATE1", "'2024-03-01' OR '1'='1'"}}), ESQLMacroError);

  // Bracketed table names stay as they are, with or without a WHERE.
  EXPECT_EQ(ExpandWith(eprPROMED, Q::PatCount, {}), "SELECT COUNT(*) FROM [Object]");
  // PROMED's bracketed table names survive expansion whether or not the statement has a WHERE.
  EXPECT_EQ(ExpandWith(eprPROMED, Q::RxByPat, {{"PERSONIDS", "5"}}),
            "SELECT Object_Id,Fradato,ATC,MEDIKAMENTNAVN,STYRKE FROM [Medikament I Resept] WHERE ( Object_Id IN (5))");

  // Names become a literal without quotes; empty is NULL.
  EXPECT_EQ(ExpandWith(eprTindra, Q::PatByName, {{"LASTNAME", "O'Brien%"}}),
            "SELECT PersonId,DOB,PersNo,GenderId,FstName,LstName,Investor FROM ViewOrvexPatient WHERE (LstName LIKE "
            "'OBrien%') ORDER BY LstName,FstName");
  // A TextLiteral loses its quotes rather than doubling them, so O'Brien% becomes 'OBrien%', while
  // % is kept for LIKE.
  TOrvexSQL sql(eprTindra, true);
  // MacroText can be called directly with a reference of name, position, length and place. A value
  // of only spaces in a TextLiteral gives NULL.
  EXPECT_EQ(sql.MacroText({"FIRSTNAME", 0, 11, TMacroPlace::TextLiteral}, "  "), "NULL");
  EXPECT_THROW(sql.MacroText({"FOO", 0, 5, TMacroPlace::Unknown}, "1"), ESQLMacroError);
  // An EPR without the column of a code list refuses it.
  TOrvexSQL infodoc(eprInfodoc, true);
  // Infodoc has no column for DXCODES (MacroFieldName gives ""), so a CodeList for it throws.
  EXPECT_THROW(infodoc.MacroText({"DXCODES", 0, 9, TMacroPlace::CodeList}, "T90"), ESQLMacroError);
}

TEST(OrvexSQL, ParametersInOrderAndNeverFromValues) {
  TLogCapture capture;
  TOrvexSQL winmed(eprWinMed, true);
  // ParamRefs keeps the order in which parameters appear. Slots come from the parameter's name:
  // PROCESSCODE has none (0) and DATE0 has 6.
  const auto params = TOrvexSQL::ParamRefs(winmed.SQL(Q::ProcessByCode));
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].Name, "PROCESSCODE");
  EXPECT_EQ(params[0].Slot, 0);
  EXPECT_EQ(params[1].Name, "DATE0");
  EXPECT_EQ(params[1].Slot, 6);

  // A value holding ":" is pasted, not read as a parameter; positions point
  // at the parameters in the expanded text.
  TOrvexSQL cinsoft(eprCinSoft, true);
  // The value "A:B @C" holds both parameter prefixes. It is pasted inside the literal and not read
  // as parameters, so only DATE1 (slot 4) and DATE2 (slot 5) are found.
  const TSQLExpanded e = cinsoft.ExpandMacros(cinsoft.SQL(Q::PatByDays), [](std::string_view name) {
    return name == "DOCSIGN" ? std::string("A:B @C") : std::string();
  });
  ASSERT_EQ(e.Params.size(), 2u);
  EXPECT_EQ(e.Params[0].Name, "DATE1");
  EXPECT_EQ(e.Params[0].Slot, 4);
  EXPECT_EQ(e.Params[1].Name, "DATE2");
  EXPECT_EQ(e.Params[1].Slot, 5);
  // Pos points at the ':' in the expanded text, so the substring runs for the name's length plus
  // one.
  for (const TSQLParamRef& p : e.Params) EXPECT_EQ(e.Text.substr(p.Pos, p.Name.size() + 1), ":" + p.Name);
  EXPECT_NE(e.Text.find("'ALA:B @C'"), std::string::npos);

  TOrvexSQL cross(eprCross, true);
  // Cross's PatByPatNum uses one parameter in slot 3, while WinMed's uses two, in slots 1 and 2.
  const auto byNumber = TOrvexSQL::ParamRefs(cross.SQL(Q::PatByPatNum));
  ASSERT_EQ(byNumber.size(), 1u);
  EXPECT_EQ(byNumber[0].Slot, 3);
  const auto visit = TOrvexSQL::ParamRefs(winmed.SQL(Q::PatByPatNum));
  ASSERT_EQ(visit.size(), 2u);
  EXPECT_EQ(visit[0].Slot, 1);
  EXPECT_EQ(visit[1].Slot, 2);

  // Either ':' or '@' is accepted before the name, and case is ignored: "@date2" gives 5. A name
  // without a prefix, and PROCESSCODE, give 0.
  EXPECT_EQ(ParamSlotOf(":DOB"), 1);
  EXPECT_EQ(ParamSlotOf("@date2"), 5);
  EXPECT_EQ(ParamSlotOf("UNDEFINED"), 0);
  EXPECT_EQ(ParamSlotOf(":PROCESSCODE"), 0);
}

// ---- WhereTextcodes, DateLiteral, MacroFieldName -----------------------------------

TEST(OrvexSQL, WhereTextcodes) {
  struct TCase {
    std::string field, list;
    bool contains, startsWith;
    std::string expected;
  };
  // The flags are contains, then startsWith. startsWith adds a % after the code, contains adds one
  // before it, and both flags give %ab%. A code that already holds % gets nothing added. With
  // neither flag each code becomes an equality. Outside double quotes a space splits codes as a
  // comma does, so "ALBYL E" gives two codes. A trailing comma is dropped, and an empty list gives
  // empty text.
  const std::vector<TCase> cases{
      {"ICPCNR", "T90,T89", false, true, "((ICPCNR LIKE 'T90%') OR (ICPCNR LIKE 'T89%'))"},
      {"ICPCNR", "T90", false, true, "(ICPCNR LIKE 'T90%')"},
      {"NR", "E1%", false, true, "(NR LIKE 'E1%')"},
      {"NR", "E1%", true, false, "(NR LIKE 'E1%')"},
      {"X", "ab", true, false, "(X LIKE '%ab')"},
      {"X", "ab", true, true, "(X LIKE '%ab%')"},
      {"ID", "12,34", false, false, "((ID='12') OR (ID='34'))"},
      {"ID", "12", false, false, "(ID='12')"},
      {"NAVN", "O'Brien", false, false, "(NAVN='O''Brien')"},
      {"NAVN", "\"x') OR 1=1 --\"", false, false, "(NAVN='x'') OR 1=1 --')"},
      {"M", "\"ALBYL E\",PARACET", false, true, "((M LIKE 'ALBYL E%') OR (M LIKE 'PARACET%'))"},
      {"M", "ALBYL E", false, false, "((M='ALBYL') OR (M='E'))"},
      {"ICPCNR", "T90,", false, true, "(ICPCNR LIKE 'T90%')"},
      {"ICPCNR", "", false, true, ""},
  };
  TLogCapture capture;
  for (const TCase& c : cases) {
    capture.Clear();
    EXPECT_EQ(TOrvexSQL::WhereTextcodes(c.field, c.list, c.contains, c.startsWith), c.expected) << c.list;
    // Several codes are wrapped in an outer pair of parentheses. The info line naming field, list
    // and result is logged only in that case, not for one code or none.
    const bool several = c.expected.starts_with("((");
    EXPECT_EQ(LineOf(capture, "TOrvexSQL.WhereTextcodes: " + c.field + " + " + c.list + " => " + c.expected, 1) >= 0,
              several)
        << c.list;
  }
}

TEST(OrvexSQL, DateLiteralPerStyle) {
  const TDateTime day = EncodeDate(2024, 3, 1);
  const TDateTime withTime = EncodeDateTime(2024, 3, 1, 7, 5, 9);
  TScopedFormatSettings norwegian(TFormatSettings::Norwegian());
  // Style 0 gives quoted ISO and adds the time only when it is not midnight. A year below 1000 is
  // padded to four digits. Any style not handled, such as 3, falls back to this one.
  EXPECT_EQ(TOrvexSQL::DateLiteral(0, day), "'2024-03-01'");
  EXPECT_EQ(TOrvexSQL::DateLiteral(0, withTime), "'2024-03-01 07:05:09'");
  EXPECT_EQ(TOrvexSQL::DateLiteral(0, EncodeDate(999, 1, 2)), "'0999-01-02'");
  // Style 4 uses braces and the locale's date separator: dots under Norwegian settings, slashes
  // under UK ones.
  EXPECT_EQ(TOrvexSQL::DateLiteral(4, day), "{01.03.2024}");
  EXPECT_EQ(TOrvexSQL::DateLiteral(4, withTime), "{01.03.2024 07:05:09}");
  // Style 8 is month first inside #...# with a trailing space and always drops the time.
  EXPECT_EQ(TOrvexSQL::DateLiteral(8, day), "#03/01/2024# ");
  EXPECT_EQ(TOrvexSQL::DateLiteral(8, withTime), "#03/01/2024# ");
  EXPECT_EQ(TOrvexSQL::DateLiteral(3, day), "'2024-03-01'");
  {
    TScopedFormatSettings english(TFormatSettings::EnglishUK());
    EXPECT_EQ(TOrvexSQL::DateLiteral(4, day), "{01/03/2024}");
    // ISO style ignores the format settings.
    EXPECT_EQ(TOrvexSQL::DateLiteral(0, day), "'2024-03-01'");
  }
}

TEST(OrvexSQL, MacroFieldName) {
  // Rows DXCODES, DRUGNAMES, PERSONIDS, LABCODES; columns EPR 0..15.
  const std::vector<std::pair<std::string, std::vector<std::string>>> table{
      {"DXCODES",
       {"", "ICPCNR", "ICPCNR", "d.diag_code", "", "DiagNr", "DxCode", "KODE", "jd.Value", "DiagNr", "NR", "", "", "",
        "P.CODE", ""}},
      {"DRUGNAMES",
       {"", "MED.MEDIKAMENT", "R.MED", "mp.descr", "", "MEDIKAMENTNAVN", "DrugName", "PNAVN", "jr.Name", "medik",
        "DL.PNMN", "", "", "", "UPPER(DRUGNAME)", ""}},
      {"PERSONIDS", {"", "", "", "", "", "", "", "PERSON_CPR", "", "", "ID", "", "", "P1PID1", "PID", ""}},
      {"LABCODES", {"", "", "", "", "", "", "", "NPU", "", "", "", "", "", "", "T.TESTID", ""}},
  };
  TLogCapture capture;
  for (int epr = 0; epr < kEPRCount; ++epr) {
    TOrvexSQL sql(static_cast<EPRId>(epr), true);
    for (const auto& [macro, fields] : table) {
      capture.Clear();
      const std::string& expected = fields[static_cast<std::size_t>(epr)];
      EXPECT_EQ(sql.MacroFieldName(macro), expected) << EPRName(epr) << " " << macro;
      // An empty result is always paired with a level-4 MacroFieldNameUnhandled line, and a found
      // column never logs it.
      EXPECT_EQ(LineOf(capture, "TOrvexSQL.MacroFieldNameUnhandled [" + macro + "]", 4) >= 0, expected.empty())
          << EPRName(epr) << " " << macro;
    }
  }
  TOrvexSQL winmed(eprWinMed, true);
  // The macro name is matched without regard to case. ROWIDS is not one of the handled macros and
  // gives "".
  EXPECT_EQ(winmed.MacroFieldName("dxcodes"), "ICPCNR");
  EXPECT_EQ(winmed.MacroFieldName("ROWIDS"), "");
}

// ---- the texts against a real SQL parser ---------------------------------------------

// An in-memory SQLite database with tables named and shaped as the templates
// of one EPR read them.
class TSqliteSchema {
 public:
  // Owns one in-memory SQLite connection for its whole life and closes it in the destructor.
  // ALLTRIM is registered as a function that returns its argument unchanged, which is enough here
  // since statements are only compiled, never run.
  explicit TSqliteSchema(const std::string& ddl) {
    sqlite3_open(":memory:", &db_);
    // FoxPro's ALLTRIM, so that the WinMed texts resolve.
    sqlite3_create_function(
        db_, "ALLTRIM", 1, SQLITE_UTF8, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) { sqlite3_result_value(ctx, argv[0]); }, nullptr,
        nullptr);
    char* error = nullptr;
    // sqlite3_exec runs the whole multi-statement DDL and stops at the first failing statement.
    // That error text is kept for the test to assert empty, with "?" when SQLite gives no message.
    if (sqlite3_exec(db_, ddl.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ddlError_ = error ? error : "?";
      sqlite3_free(error);
    }
  }
  ~TSqliteSchema() { sqlite3_close(db_); }
  const std::string& DdlError() const { return ddlError_; }
  // Empty text when the statement compiles against the schema.
  std::string PrepareError(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    // Prepares without running, which checks syntax and resolves every table and column name
    // against the schema. Only the first statement in the text is compiled.
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    // The message is copied before finalize, which also accepts the null statement a failed
    // prepare leaves.
    std::string error = rc == SQLITE_OK ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return error;
  }

 private:
  sqlite3* db_ = nullptr;
  std::string ddlError_;
};

struct TSqliteCase {
  EPRId epr;
  std::string ddl;
};

TEST(OrvexSQL, TemplatesCompileInSqlite) {
  // Each schema holds only the tables and columns the templates of that EPR read, with untyped
  // columns. CinSoft attaches a second in-memory database named PUB so that names such as
  // PUB.pasient resolve.
  const std::vector<TSqliteCase> cases{
      {eprTindra,
       "CREATE TABLE ViewOrvexUser(UserId,UserName);"
       "CREATE TABLE ViewOrvexLablist(ItemId,ItemVarName);"
       "CREATE TABLE ViewOrvexPatient(PersonId,DOB,PersNo,GenderId,FstName,LstName,Investor);"
       "CREATE TABLE ViewOrvexDx(PersonId,DxDate,DxCode,DxText,DxSystem,StartDate,StopDate);"
       "CREATE TABLE ViewOrvexRx(PersonId,CreatedAt,ATC,DrugName,Strength);"
       "CREATE TABLE ViewOrvexNoteFree(PersonId,CreatedAt,NoteText,CreatedBy);"
       "CREATE TABLE ViewOrvexNoteCRF(PersonId,EventTime,ItemText,CompUser);"
       "CREATE TABLE ViewOrvexLab(PersonId,EventTime,ItemId,ItemValue);"
       "CREATE TABLE ViewOrvexVisits(PersonId,EventDate);"},
      {eprSystemX,
       "CREATE TABLE KARTOTEK(ID,FDATO,PERSNR,KJOENN,FNAVN,ENAVN,DOC_ID,ASTATUS,FLEGE,PATHEIHT,PATWIGHT);"
       "CREATE TABLE BRUKERE(USERID,INIT,KORTNAVN,NAVN,BRKNIVAA);"
       "CREATE TABLE ANALISTE(ANANR,ANALYSIS,ANANAME);"
       "CREATE TABLE ADRESSER(ID,ADR,PNR,ACTIVEADDR,KARTADDR);"
       "CREATE TABLE ADRLISTE(PNR,PADR);"
       "CREATE TABLE DIAGNOSE(RECNR,ID,DATO,ICPCNR,DIAGN,LIST,DOC_ID,KRONISK,OBSDIA);"
       "CREATE TABLE MEDT(RECNR,ID,DATO,MED,STYRKE,MEDLNUMB);"
       "CREATE TABLE MEDFASTE(RECNR,ID,DATO,MED,STYRKE,MEDLNUMB,SEPDATE);"
       "CREATE TABLE MEDLEXT(MEDLNUMB,ATCCODE);"
       "CREATE TABLE JOURNAL(RECNR,ID,NOTEDATE,NOTE,DOC_ID,ANAMNESIS,STATUS,EVALUATION,TREATMENT,ACTIONS);"
       "CREATE TABLE LABANA(RECNR,ID,DATO,ANANR,ANARESULT,SIGNINGID);"
       "CREATE TABLE REGNKORT(RKORTNR,ID,DATO);"
       "CREATE TABLE REGNTAXT(RKORTNR,TAKSTNR);"
       "CREATE TABLE AVTBOK(ID,DOC_ID,DATO);"},
      {eprWinMed,
       "CREATE TABLE TBL00015(ID,FDATO,PERSNR,KJØNN,FORNAVN,ETTERNAVN,FASTLEGE,ADRESSE,POSTNR,STATUS,ERRTVFAST);"
       "CREATE TABLE TBL00017(POSTNR,POSTSTED);"
       "CREATE TABLE TBL00002(ID,SIGNATUR,ETTERNAVN,FORNAVN,BRUKERTYPE);"
       "CREATE TABLE TBL00020(ID,NAVN);"
       "CREATE TABLE TBL00004(ID,PASIENTID,DATO,ICPCNR,BESKR,KODEVERK);"
       "CREATE TABLE TBL00018(ID,PASIENTID,DATO,ATCNR,MEDIKAMENT,STYRKE);"
       "CREATE TABLE TBL00092(ID,PASIENTID,DATO,ATCNR,MEDIKAMENT,STYRKE);"
       "CREATE TABLE TBL00106(ID,PASIENTID,DATO);"
       "CREATE TABLE TBL00060(PASIENTID,PRØVEDATO,SYSTOLISK,DIASTOLISK,PULS,HØYDE,VEKT);"
       "CREATE TABLE TBL00013(ID,PASIENTID,NOTATDATO,NOTAT,SIGNATUR);"
       "CREATE TABLE TBL00005(PASIENTID,ENDRDATO,PREVANNET,ENDRSIGN,FAMSOS,TIDLSYKD,STIMULI);"
       "CREATE TABLE TBL00023(ID,PASIENTID,DATOSVAR,PRØVEID,SVAR);"
       "CREATE TABLE TBL00081(ID,PASIENTID,DATOSVAR,PRØVEID,SVAR);"
       "CREATE TABLE TBL00076(ID,PASIENTID,DATOSVAR,PRØVEID,SVAR);"
       "CREATE TABLE TBL00039(PASIENTID,DATO,REGNRESDNT);"
       "CREATE TABLE TBL00041(TAKSTID,REGNRESDNT);"
       "CREATE TABLE TBL00026(PASIENTID,DATO,SIGNATUR);"},
      {eprCinSoft,
       "ATTACH ':memory:' AS PUB;"
       "CREATE TABLE PUB.pasient(idnr,fodt,persnr,kjonn,medlem,navn_pas,hvem);"
       "CREATE TABLE PUB.person(hvem,navn_per);"
       "CREATE TABLE PUB.ana_reg(kode_ana,komm_ana);"
       "CREATE TABLE PUB.pas_di10(idnr,dato,diagnr,diagnose);"
       "CREATE TABLE PUB.pas_med(idnr,dato,ATC_kode,medik,styrke);"
       "CREATE TABLE PUB.pas_jour(idnr,dato_jo,tekst,hvem);"
       "CREATE TABLE PUB.ana_pas(idnr,dato,reknr);"
       "CREATE TABLE PUB.ana_res(reknr,kode_ana,res);"
       "CREATE TABLE PUB.kons(idnr,dato_ko);"
       "CREATE TABLE PUB.time_res(idnr,dato_bok,ressid,AvdNr);"},
      {eprCross,
       "CREATE TABLE PERSON(PID,BIRTHDATE,PERSONNO,SEX,NAME,NAMEVER,DISTRICT,ADDRESS,ZIPCODE,CITY,STATUS);"
       "CREATE TABLE MASTERUSER(SIGNATUREID,USERID,CAREGIVER,CATEGORYID,VALID);"
       "CREATE TABLE LISTING(PID,SIGNATUREID);"
       "CREATE TABLE DIAGPROB(PID,NOTEID,CODE,TEXT);"
       "CREATE TABLE NOTEHEADER(PID,NOTEID,NOTETIME,SIGNID,CATEGORYID,NOTETYPEID);"
       "CREATE TABLE NOTES(NOTEID,TEXT,SORTORDER);"
       "CREATE TABLE NOTETYPE(NOTETYPEID,NOTETYPETEXT);"
       "CREATE TABLE OPPRESCRIPTION(PID,PRESCSTARTDATE,ATC,DRUGNAME,DRUGSTRENGTH,PRESCSTOPDATE);"
       "CREATE TABLE LABTESTVALUE(PID,CDATE,VALUENUM,TESTID,ADDRESSID);"
       "CREATE TABLE LABTESTS(TESTID,TESTNAME,ORDERDEPTID);"
       "CREATE TABLE FIELDCATALOG(FIELDID,FIELDTEXT);"
       "CREATE TABLE NOTEVALUE(NOTEID,FIELDID,VALUE,TYPE);"},
  };
  TLogCapture capture;
  for (const TSqliteCase& c : cases) {
    TSqliteSchema db(c.ddl);
    ASSERT_EQ(db.DdlError(), "") << EPRName(c.epr);
    TOrvexSQL sql(c.epr, true);
    // Set as in EveryTemplateIsPlausible, so the sample date literals pass the expansion checks.
    sql.DateStyle = DateStyleOf(c.epr);
    int compiled = 0;
    for (int i = 0; i < kQueryInstanceCount; ++i) {
      const auto q = static_cast<Q>(i);
      const std::string text = sql.SQL(q);
      // Marker texts and the bare "SELECT " are skipped, since neither is meant to run.
      if (!TOrvexSQL::IsRunnable(text) || text == "SELECT ") continue;
      const std::string expanded = ExpandSample(sql, text).Text;
      EXPECT_EQ(db.PrepareError(expanded), "") << EPRName(c.epr) << " " << QueryInstanceName(q) << ": " << expanded;
      ++compiled;
    }
    // More than ten compiled statements per EPR shows that the schema and templates were really
    // exercised rather than mostly skipped.
    EXPECT_GT(compiled, 10) << EPRName(c.epr);
  }
}

}  // namespace
}  // namespace orvex
