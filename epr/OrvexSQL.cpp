/*
 * Builds the SQL text for one EPR (patient record system): each dataset type gets a field list
 * (columns and FROM part), and each query instance gets a filter, filled in by one Setup function
 * per EPR through TTemplateWriter. SQL() joins an instance's filter to the field list of its
 * dataset type, or returns the filter unchanged when it is a whole statement. Bracketed macros
 * such as [PERSONIDS] are found by MacroRefs, given a place from their name and surrounding text,
 * and turned into checked text by MacroText. ExpandMacros puts these together and collects the
 * :name parameters of the template. The constructor must set EPR before SelfTest, because SelfTest
 * rebuilds the templates for every EPR and then restores those of EPR.
 */
#include "epr/OrvexSQL.h"

#include <initializer_list>

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"

namespace orvex {

namespace {

// Read by the numeric value of TQueryInstance, so the order must follow that enum;
// QueryInstanceName returns an empty view past the end.
constexpr std::array<std::string_view, kQueryInstanceCount> kInstanceNames{
    "PatCount",         "PatCountFastlege", "PatCountList",     "User",          "Doctor",
    "Lablist",          "PatAll",           "PatById",          "PatByDOB",      "PatByName",
    "PatByPatNum",      "PatByDoc",         "PatByFastlege",    "PatByDays",     "AddressByPat",
    "DxByRowId",        "DxByCodes",        "DxByPat",          "DxByCodeAndPat", "LabByRowId",
    "LabByPatAndTest1", "LabByPatAndTest2", "LabByPatAndTest3", "LabByPat1",     "LabByPat2",
    "LabByPat3",        "LabByTest1",       "LabByTest2",       "LabByTest3",    "Vitals",
    "RxByRowId",        "RxByName",         "RxByPat",          "CurrMedByName", "CurrMedByPat",
    "NoteByRowId",      "NoteByPat1",       "NoteByPat2",       "NoteSumByPat",  "ProcessByCode",
    "ProcessByPat",     "VisitByDate",      "VisitByPat"};

// Maps each query instance, by position, to the dataset type whose field list SQL() uses. For
// example, LabByPat2 maps to eqcLab2, so its filter is attached to the eqcLab2 field list.
constexpr std::array<TDatasetType, kQueryInstanceCount> kInstanceTypes{
    eqcCount,     eqcCount,     eqcCount,   eqcUser,    eqcUser,    eqcLablist, eqcPatient, eqcPatient, eqcPatient,
    eqcPatient,   eqcPatient,   eqcPatient, eqcPatient, eqcPatient, eqcAddress, eqcDx,      eqcDx,      eqcDx,
    eqcDx,        eqcLab1,      eqcLab1,    eqcLab2,    eqcLab3,    eqcLab1,    eqcLab2,    eqcLab3,    eqcLab1,
    eqcLab2,      eqcLab3,      eqcVitals,  eqcRx,      eqcRx,      eqcRx,      eqcCurrMedic, eqcCurrMedic, eqcNote1,
    eqcNote1,     eqcNote2,     eqcNoteSum, eqcProcess, eqcProcess, eqcVisit,   eqcVisit};

// Names of TDatasetType values, by numeric value, for DatasetTypeName.
constexpr std::array<std::string_view, kDatasetTypeCount> kDatasetTypeNames{
    "eqcCount",     "eqcUser",   "eqcLablist", "eqcPatient", "eqcAddress", "eqcDx",
    "eqcRx",        "eqcCurrMedic", "eqcVitals", "eqcNote1", "eqcNote2",   "eqcNoteSum",
    "eqcLab1",      "eqcLab2",   "eqcLab3",    "eqcProcess", "eqcVisit"};

// Names of TMacroPlace values, by numeric value, for MacroPlaceName.
constexpr std::array<std::string_view, 11> kMacroPlaceNames{
    "TableName",  "CodeList",         "ExactCodeList", "IdList",  "ValueList", "QuotedText",
    "DoubleQuotedText", "TextLiteral", "DateLiteral",  "Digits",  "Unknown"};

// Filters is indexed by the scoped TQueryInstance, which needs this cast. FieldLists is indexed by
// TDatasetType directly.
std::size_t Ix(TQueryInstance q) { return static_cast<std::size_t>(q); }

// Writes one EPR's texts into a template set.
class TTemplateWriter {
 public:
  // Holds a reference, so the writer must not outlive the TOrvexSQL it fills.
  explicit TTemplateWriter(TOrvexSQL& sql) : sql_(sql) {}
  // Overwrites, so a later call for the same type wins. Plenario relies on this when it is written
  // over Infodoc.
  void Fields(TDatasetType type, std::string_view text) { sql_.FieldLists[type] = text; }
  // Writes the same text for several dataset types.
  void Fields(std::initializer_list<TDatasetType> types, std::string_view text) {
    for (TDatasetType t : types) Fields(t, text);
  }
  // Reads back text written earlier, so a field list derived from another one must be written
  // after it.
  const std::string& FieldsOf(TDatasetType type) const { return sql_.FieldLists[type]; }
  // Overwrites the filter of one query instance.
  void Filter(TQueryInstance q, std::string_view text) { sql_.Filters[Ix(q)] = text; }
  // Writes one filter for several query instances.
  void Filter(std::initializer_list<TQueryInstance> qs, std::string_view text) {
    for (TQueryInstance q : qs) Filter(q, text);
  }

 private:
  // The template set being written; owned by the caller.
  TOrvexSQL& sql_;
};

// WinMed: tables named by number. Two field lists (address, vitals) already hold a WHERE, so SQL()
// adds their filters with AND.
void SetupWinMed(TTemplateWriter& w) {
  using enum TQueryInstance;
  // Also serves PatCountFastlege, which gives "SELECT COUNT(*) FROM TBL00015 WHERE (STATUS=1) AND
  // ...".
  w.Fields(eqcCount, "COUNT(*) FROM TBL00015");
  w.Fields(eqcUser, "ID,SIGNATUR,ALLTRIM(ETTERNAVN) + ', ' + ALLTRIM(FORNAVN) FROM TBL00002");
  w.Fields(eqcLablist, "ID,NAVN FROM TBL00020");
  w.Fields(eqcPatient, "ID,FDATO,PERSNR,KJØNN,FORNAVN,ETTERNAVN,FASTLEGE FROM TBL00015");
  // The join condition is in a WHERE here, so AddressByPat becomes "... WHERE P.POSTNR=N.POSTNR
  // AND P.ID IN (...)".
  w.Fields(eqcAddress, "P.ID,P.ADRESSE,P.POSTNR,N.POSTSTED FROM TBL00015 P,TBL00017 N WHERE P.POSTNR=N.POSTNR");
  w.Fields(eqcDx, "PASIENTID,DATO,ICPCNR,BESKR,KODEVERK FROM TBL00004");
  w.Fields(eqcRx,
           "MED.PASIENTID,MED.DATO,MED.ATCNR,MED.MEDIKAMENT,MED.STYRKE,0,SEP.DATO FROM TBL00018 MED LEFT OUTER JOIN "
           "TBL00106 SEP ON SEP.ID=MED.ID AND SEP.PASIENTID=MED.PASIENTID");
  // Current medication lives in the same layout in table 92.
  w.Fields(eqcCurrMedic, StringReplace(w.FieldsOf(eqcRx), "018", "092"));
  // With the Vitals filter this becomes "... WHERE (PRØVEDATO>:DATE0) AND (PASIENTID IN
  // ([PERSONIDS])) AND (PRØVEDATO>:DATE0)".
  w.Fields(eqcVitals, "PASIENTID,PRØVEDATO,SYSTOLISK,DIASTOLISK,PULS,HØYDE,VEKT FROM TBL00060 WHERE (PRØVEDATO>:DATE0)");
  w.Fields(eqcNote1, "PASIENTID,NOTATDATO,NOTAT,SIGNATUR FROM TBL00013");
  w.Fields(eqcNoteSum, "PASIENTID,ENDRDATO,PREVANNET,ENDRSIGN,FAMSOS,TIDLSYKD,STIMULI FROM TBL00005");
  w.Fields(eqcLab1, "PASIENTID,DATOSVAR,PRØVEID,SVAR FROM TBL00023");
  w.Fields(eqcLab2, "PASIENTID,DATOSVAR,PRØVEID,SVAR FROM TBL00081");
  w.Fields(eqcLab3, "PASIENTID,DATOSVAR,PRØVEID,SVAR FROM TBL00076");
  w.Fields(eqcProcess,
           "T39.PASIENTID,T39.DATO,T41.TAKSTID FROM TBL00039 T39, TBL00041 T41 WHERE (T41.REGNRESDNT=T39.REGNRESDNT)");
  w.Fields(eqcVisit, "PASIENTID,DATO FROM TBL00039");

  // Doctor uses the eqcUser field list, limited to one user type.
  w.Filter(Doctor, "(BRUKERTYPE=1)");
  w.Filter(PatAll, "1=1");
  // After "IN (" the PERSONIDS macro is an IdList, so MacroText accepts only comma-separated
  // integers.
  w.Filter(PatById, "ID IN ([PERSONIDS])");
  w.Filter(PatByDOB, "FDATO=:DOB");
  // [LASTNAME] is a TextLiteral: MacroText writes it as a quoted text, and a "%" in the value is
  // kept for LIKE.
  w.Filter(PatByName, "(ETTERNAVN LIKE [LASTNAME]) ORDER BY ETTERNAVN,FORNAVN");
  w.Filter(PatByPatNum, "(FDATO=:DOB) AND (PERSNR=:PERSONNUMBER)");
  // The macro sits inside single quotes, so it is a QuotedText and quotes in the value are
  // doubled.
  w.Filter(PatByDoc, "(STATUS=1) AND (FASTLEGE='[DOCSIGN]')");
  w.Filter({PatByFastlege, PatCountFastlege}, "(STATUS=1) AND (FASTLEGE='[DOCSIGN]') AND ERRTVFAST");
  w.Filter(AddressByPat, "P.ID IN ([PERSONIDS])");
  w.Filter({DxByRowId, LabByRowId, NoteByRowId}, "(ID IN([ROWIDS]))");
  w.Filter(RxByRowId, "(MED.ID IN([ROWIDS]))");
  // DXCODES is always a CodeList: MacroText expands it into an OR of LIKE prefix tests on the
  // EPR's diagnosis column.
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter({DxByPat, NoteSumByPat}, "(PASIENTID IN ([PERSONIDS]))");
  w.Filter(DxByCodeAndPat, "(PASIENTID IN ([PERSONIDS])) AND [DXCODES]");
  w.Filter({LabByPat1, LabByPat2, LabByPat3}, "(PASIENTID IN ([PERSONIDS])) AND (DATOSVAR>:DATE0)");
  w.Filter({LabByTest1, LabByTest2, LabByTest3}, "(PRØVEID IN ([LABCODES])) AND (DATOSVAR>:DATE0)");
  w.Filter(Vitals, "(PASIENTID IN ([PERSONIDS])) AND (PRØVEDATO>:DATE0)");
  w.Filter({RxByName, CurrMedByName}, "[DRUGNAMES]");
  w.Filter({RxByPat, CurrMedByPat}, "(MED.PASIENTID IN ([PERSONIDS]))");
  w.Filter(NoteByPat1, "(PASIENTID IN ([PERSONIDS])) AND (NOTATDATO>:DATE0)");
  w.Filter(ProcessByCode, "(T41.TAKSTID=:PROCESSCODE) AND (DATO>:DATE0)");
  w.Filter(ProcessByPat, "(PASIENTID IN ([PERSONIDS])) AND (DATO>:DATE0)");
  w.Filter(VisitByDate, "(DATO>=:DATE1) AND (DATO<=:DATE2)");
  w.Filter(VisitByPat, "PASIENTID IN ([PERSONIDS])");
  // Begins with "SELECT ", so SQL() returns it as it stands and the eqcPatient field list is not
  // used.
  w.Filter(PatByDays,
           "SELECT DISTINCT TB.PASIENTID,P.FDATO,P.PERSNR,P.KJØNN,P.FORNAVN,P.ETTERNAVN,P.FASTLEGE,P.ERRTVFAST,P.STATUS "
           "FROM TBL00026 TB, TBL00015 P WHERE (TB.PASIENTID=P.ID) AND (( TB.DATO>=:DATE1) AND ( TB.DATO<=:DATE2)) "
           "AND (( TB.SIGNATUR='[DOCSIGN]') OR ( P.FASTLEGE='[DOCSIGN]')) ");
}

// SystemX: several per-patient filters share one "ID IN" condition, since those tables name the
// patient key ID.
void SetupSystemX(TTemplateWriter& w) {
  using enum TQueryInstance;
  // The count field list serves only PatCount, as the fastlege count has its own statement.
  w.Fields(eqcCount, "COUNT(*) FROM KARTOTEK");
  w.Fields(eqcUser, "USERID,INIT,KORTNAVN,NAVN FROM BRUKERE");
  w.Fields(eqcLablist, "ANANR,ANALYSIS,ANANAME FROM ANALISTE");
  w.Fields(eqcPatient,
           "ID,K.FDATO,K.PERSNR,K.KJOENN,K.FNAVN,K.ENAVN,B.INIT FROM KARTOTEK K LEFT OUTER JOIN BRUKERE B ON "
           "K.DOC_ID=B.USERID");
  w.Fields(eqcAddress,
           "ID,AL.ADR,AL.PNR,P.PADR FROM ADRESSER AL JOIN ADRLISTE P ON AL.PNR=P.PNR AND (ACTIVEADDR='A') AND "
           "(KARTADDR=0)");
  w.Fields(eqcDx, "ID,DATO,ICPCNR,DIAGN,LIST,DOC_ID,KRONISK,OBSDIA FROM DIAGNOSE");
  w.Fields(eqcRx, "ID,R.DATO,M.ATCCODE,R.MED,R.STYRKE FROM MEDT R JOIN MEDLEXT M ON R.MEDLNUMB=M.MEDLNUMB");
  w.Fields(eqcCurrMedic,
           "ID,R.DATO,M.ATCCODE,R.MED,R.STYRKE FROM MEDFASTE R JOIN MEDLEXT M ON R.MEDLNUMB=M.MEDLNUMB WHERE (SEPDATE "
           "IS NULL)");
  // The nested SELECT contains " WHERE ", so SQL() joins filters with AND, which also holds
  // because of the outer WHERE.
  w.Fields(eqcVitals,
           "ID,(SELECT MAX(DATO) FROM DIAGNOSE D WHERE D.ID=K.ID) AS DATO, NULL AS SYSTOLISK, NULL AS DIASTOLISK, NULL "
           "AS PULS, PATHEIHT AS HOYDE,PATWIGHT AS VEKT FROM KARTOTEK K WHERE NOT( K.PATHEIHT IS NULL )");
  w.Fields(eqcNote1, "ID,NOTEDATE,NOTE,DOC_ID, ANAMNESIS, STATUS, EVALUATION, TREATMENT, ACTIONS FROM JOURNAL");
  // This EPR has no note summary; the marker text stays in any statement built from it.
  w.Fields(eqcNoteSum, kNotImplemented);
  w.Fields(eqcLab1, "ID,DATO,ANANR,ANARESULT,SIGNINGID FROM LABANA");
  w.Fields(eqcProcess, "RK.ID,RK.DATO,RT.TAKSTNR FROM REGNKORT RK JOIN REGNTAXT RT ON RT.RKORTNR=RK.RKORTNR");
  w.Fields(eqcVisit, "ID,DATO FROM REGNKORT");

  w.Filter(Doctor, "(BRKNIVAA='A')");
  w.Filter(PatAll, "1=1");
  w.Filter({PatById, AddressByPat, DxByPat, RxByPat, CurrMedByPat, NoteByPat1, Vitals, LabByPat1, LabByPat2,
            VisitByPat},
           "(ID IN ([PERSONIDS]))");
  w.Filter(PatByDOB, "FDATO=:DOB");
  w.Filter(PatByName, "(ENAVN LIKE [LASTNAME]) ORDER BY ENAVN,FNAVN");
  w.Filter(PatByPatNum, "(FDATO=:DOB) AND (PERSNR=:PERSONNUMBER)");
  // DOCFAST is in quotes here, so it is placed as QuotedText.
  w.Filter({PatByDoc, PatByFastlege}, "(B.INIT='[DOCFAST]') AND (ASTATUS='A')");
  w.Filter({DxByRowId, RxByRowId, NoteByRowId, LabByRowId}, "(RECNR IN ([ROWIDS]))");
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter({RxByName, CurrMedByName}, "[DRUGNAMES]");
  w.Filter({LabByTest1, LabByTest2}, "(ANANR IN ([LABCODES]))");
  w.Filter(ProcessByCode, "RT.TAKSTNR=:PROCESSCODE");
  // [DATE1] outside quotes is a DateLiteral: the value must already be a delimited literal, as
  // DateLiteral() writes.
  w.Filter(VisitByDate, "(DATO >=[DATE1])");
  // Written as a whole statement, because the count needs the BRUKERE join that the plain count
  // field list lacks.
  w.Filter(PatCountFastlege,
           "SELECT COUNT(*) FROM KARTOTEK K JOIN BRUKERE B ON K.DOC_ID=B.USERID WHERE (B.INIT='[DOCFAST]') AND "
           "(ASTATUS='A')");
  // Both KARTOTEK and AVTBOK have an ID column, so the key is qualified.
  w.Filter(PatByDays,
           "SELECT DISTINCT K.ID,FDATO,PERSNR,KJOENN,FNAVN,ENAVN,FLEGE,ASTATUS FROM KARTOTEK K, AVTBOK A, BRUKERE B WHERE "
           "(K.ID=A.ID) AND (A.DOC_ID=B.USERID) AND ((B.INIT='[DOCFAST]') OR (K.FLEGE='[DOCFAST]')) AND (A.DATO "
           ">=[DATE1]) AND (A.DATO<=[DATE2])");
}

void SetupProfdocVision(TTemplateWriter& w) {
  using enum TQueryInstance;
  w.Fields(eqcCount, kNotUsed);
  w.Fields(eqcUser, "user_id,user_login FROM sys_user");
  w.Fields(eqcLablist, "analysis_id,name_short,name_long FROM analysis");
  // The (+) makes sys_user optional, so patients with no user row are still returned.
  w.Fields(eqcPatient,
           "c.pat_id,c.pat_dob,c.pat_personal_no,c.pat_sex,c.pat_firstname,c.pat_lastname,s.user_login  FROM patient "
           "c,sys_user s  WHERE c.user_id=s.user_id(+)");
  // Holds a WHERE, so AddressByPat is joined with AND.
  w.Fields(eqcAddress,
           "c.pat_id,a.addrline_address,a.postal_code,a.area_name FROM patient c, v_address a WHERE "
           "(a.serial_number=c.serial_number) AND (a.addr_type=1)");
  w.Fields(eqcDx,
           "c.pat_id,c.cont_ts,d.diag_code,d.diag_name,d.diagsys_id,s.user_login FROM contact c, diagcont dc, diagnosis "
           "d, sys_user s WHERE (dc.contact_id=c.contact_id) AND (d.diag_id=dc.diag_id) AND (dc.owner_id = "
           "s.user_id)");
  w.Fields(eqcRx,
           "c.pat_id,c.cont_ts,mp.atc_code,mp.descr,mp.str  FROM med_pack mp, prev_prescription pv, contact c  WHERE "
           "(c.contact_id=pv.contact_id ) AND ( pv.pack_id=mp.pack_id ) ");
  w.Fields(eqcCurrMedic,
           "c.pat_id,c.pres_init_ts,mp.atc_code,mp.descr,mp.str FROM prescript c,med_pack mp  WHERE "
           "(c.pack_id=mp.pack_id) AND (c.pres_active=1) AND (c.pres_sep_ts IS NULL)");
  // [DATE0] sits in the field list after its WHERE, so it is expanded like a filter macro: the
  // value must pass IsDateLiteral.
  w.Fields(eqcNote1,
           "c.pat_id,n.written_ts,nb.block_txt,s.user_login FROM contact c,note n,note_block nb,sys_user s WHERE "
           "(c.contact_id=n.contact_id) and (nb.note_id=n.note_id) and (s.user_id=n.owner_id) AND (c.cont_ts>[DATE0])");
  w.Fields(eqcNote2,
           "c.pat_id,n.written_ts,nb.section_txt,s.user_login FROM contact c,note n,section nb,sys_user s WHERE "
           "(c.contact_id=n.contact_id) and (nb.note_id=n.note_id) and (s.user_id=n.owner_id) AND (c.cont_ts>[DATE0])");
  w.Fields({eqcNoteSum, eqcProcess}, kNotImplemented);
  w.Fields(eqcLab1,
           "c.pat_id,a.specimen_taken_ts,a.analysis_id,a.result_txt  FROM analysis_result a, lab_order o, contact c  "
           "WHERE (c.contact_id = o.contact_id) AND (o.order_id = a.order_id) AND (a.specimen_taken_ts>=[DATE0])");
  // Has no table alias, hence the separate unaliased VisitByPat filter.
  w.Fields(eqcVisit, "pat_id,cont_ts FROM contact");

  // A whole statement, because the count field list is marked not used.
  w.Filter(PatCount, "SELECT COUNT(*) FROM PATIENT");
  w.Filter(Doctor, "ugrp_id=1");
  w.Filter(PatAll, "1=1");
  w.Filter({PatById, AddressByPat, DxByPat, RxByPat, CurrMedByPat, NoteByPat1, NoteByPat2, LabByPat1},
           "(c.pat_id IN ([PERSONIDS]))");
  // The visit field list reads the contact table without an alias.
  w.Filter(VisitByPat, "(pat_id IN ([PERSONIDS]))");
  w.Filter(PatByDOB, "c.pat_dob=:DOB");
  // The name comparison is on the upper-cased column, so the LASTNAME value must be given in upper
  // case to match.
  w.Filter(PatByName, "(UPPER(c.pat_lastname) LIKE [LASTNAME]) ORDER BY c.pat_lastname,c.pat_firstname");
  w.Filter(PatByPatNum, "(c.pat_dob=:DOB) AND (c.pat_personal_no=:PERSONNUMBER)");
  w.Filter(PatByDoc, "(c.pat_active=1) AND (UPPER(s.user_login)='[DOCSIGN]')");
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter(DxByCodeAndPat, "[DXCODES] AND ((c.pat_id IN ([PERSONIDS])))");
  w.Filter({RxByName, CurrMedByName}, "[DRUGNAMES]");
  w.Filter(LabByTest1, "(a.analysis_id IN ([LABCODES]))");
  // Puts the not-implemented marker into any statement built for this instance.
  w.Filter(ProcessByCode, kNotImplemented);
  w.Filter(LabByRowId, "(RESULT_ID IN([ROWIDS]))");
  w.Filter(RxByRowId, "(PREV_ID IN([ROWIDS]))");
  w.Filter(DxByRowId, "(DCONT_ID IN([ROWIDS]))");
  w.Filter(NoteByRowId, "(n.note_id IN([ROWIDS]))");
  // An equality test against a DateLiteral value.
  w.Filter(VisitByDate, "cont_ts=[DATE1]");
  // A whole statement, because it adds the pat_mark join to the patient columns.
  w.Filter(PatByFastlege,
           "SELECT c.pat_id,c.pat_dob,c.pat_personal_no,c.pat_sex,c.pat_firstname,c.pat_lastname,s.user_login  FROM "
           "patient c,sys_user s,pat_mark pm WHERE c.user_id=s.user_id(+) AND (c.pat_active=1) AND "
           "(UPPER(s.user_login)='[DOCSIGN]') AND (pm.mark_id=7) AND (pm.pat_id=c.pat_id)");
  w.Filter(PatCountFastlege,
           "SELECT COUNT(*)  FROM patient c,sys_user s,pat_mark pm WHERE c.user_id=s.user_id(+) AND (c.pat_active=1) "
           "AND (UPPER(s.user_login)='[DOCSIGN]') AND (pm.mark_id=7) AND (pm.pat_id=c.pat_id)");
  w.Filter(PatByDays,
           "SELECT a.pat_id,c.pat_dob,c.pat_personal_no,c.pat_sex, c.pat_firstname,c.pat_lastname,s.user_login FROM "
           "patient c,sys_user s,appointment a WHERE (c.user_id=s.user_id(+)) AND (a.pat_id=c.pat_id) AND ( "
           "s.user_login='[DOCSIGN]' ) AND ( a.app_ts>=[DATE1]) AND ( a.app_ts<=[DATE2])");
}

// Infodoc: only count, user, patient, address and visit texts are set; all other instances keep
// the defaults from SetupTemplates. Plenario is built on top of this.
void SetupInfodoc(TTemplateWriter& w) {
  using enum TQueryInstance;
  w.Fields(eqcCount, "COUNT(*) FROM IDSYS.JOUKART");
  w.Fields(eqcUser, "DISTINCT Signatur,Signatur FROM IDSYS.OEKFAKTURA");
  // DISTINCT because a person can have several JOUKART rows joined in.
  w.Fields(eqcPatient,
           "DISTINCT rk.RegKontaktId, rk.FodtDato, rk.PersonNummer, rk.Kjonn, rk.ForNavn, rk.EtterNavn, fl.PAL  FROM "
           "IDSYS.REGKONTAKT rk, IDSYS.JOUKART k,IDSYS.JOUKARTA fl  WHERE (fl.JouKartID=k.JouKartID) AND "
           "(rk.RegKontaktID = k.RegKontaktID) ");
  // Splits Post at its first blank. "1234 Town" gives PostNr "1234 " (with the blank, as the
  // length is the blank's position) and PostSted "Town".
  w.Fields(eqcAddress,
           "RegKontaktId,Adresse,SUBSTRING(Post,1,CHARINDEX(' ',Post)) AS PostNr,SUBSTRING(Post,CHARINDEX(' ',Post)+1,"
           "255) AS PostSted FROM IDSYS.RegKontaktAdr");
  w.Fields(eqcVisit, "RegKontaktId,OrdreDato FROM IDSYS.OEKFAKTURA");

  // A whole statement that counts distinct journals for the signature.
  w.Filter(PatCountFastlege, "SELECT COUNT(DISTINCT JouKartId) FROM IDSYS.JOUKARTA WHERE (PAL='[DOCSIGN]')");
  w.Filter({PatByDoc, PatByFastlege}, "(fl.PAL='[DOCSIGN]')");
  w.Filter(PatAll, "1=1");
  w.Filter(PatByDOB, "rk.FodtDato=:DOB");
  w.Filter(PatById, "rk.RegKontaktId IN ([PERSONIDS])");
  w.Filter(PatByName, "rk.EtterNavn LIKE [LASTNAME] ORDER BY rk.EtterNavn,rk.ForNavn");
  w.Filter(PatByPatNum, "(rk.FodtDato=:DOB) AND (rk.PersonNummer=:PERSONNUMBER)");
  // Keeps only one address type with no end of validity.
  w.Filter(AddressByPat, "(RegKontaktId IN ([PERSONIDS])) AND (InfAdrTypeId=201) AND (GyldigTil IS NULL)");
  w.Filter(VisitByDate, "OrdreDato>=[DATE1]");
  w.Filter(VisitByPat, "(RegKontaktId IN ([PERSONIDS]))");
  w.Filter(PatByDays,
           "SELECT DISTINCT rk.RegKontaktId,rk.FodtDato, rk.PersonNummer, rk.Kjonn, rk.ForNavn,rk.EtterNavn,f.Signatur "
           "FROM IDSYS.OEKFAKTURA f,IDSYS.REGKONTAKT rk, IDSYS.JOUKART jk WHERE ( jk.OldJourID=f.OldJourId ) AND ( "
           "jk.RegKontaktId=rk.RegKontaktId ) AND ( f.SIGNATUR='[DOCSIGN]') AND (f.OrdreDato>=[DATE1]) AND "
           "(f.OrdreDato<=[DATE2])");
}

// The journal joins of the Plenario tables, for the table alias x.
std::string PlenarioJoins(std::string_view x) {
  // Text starting with " JOIN" that links alias x through note, event and journal card to
  // jk.RegKontaktId. For "jd" it begins " JOIN IDSYS.JouNotat jn on jn.jouNotatId=jd.JouNotat_Id".
  // It ends inside the last ON clause, so text the caller adds with AND extends that join
  // condition.
  return std::string(" JOIN IDSYS.JouNotat jn on jn.jouNotatId=") + std::string(x) +
         ".JouNotat_Id JOIN IDSYS.JouHend jh on jh.JouHendId=jn.JouHend_Id JOIN IDSYS.JouKart jk on "
         "jk.JourId=jh.Jou_Id ";
}

// Plenario: the Infodoc texts, with the clinical data from its journal tables.
void SetupPlenario(TTemplateWriter& w) {
  using enum TQueryInstance;
  // The date test joins the last ON clause and there is no WHERE, so DxByPat is added with " WHERE
  // ".
  w.Fields(eqcDx,
           "jk.RegKontaktId,jh.HendDateTm,jd.Value,jd.ValueText,jd.Classification_JouInfType_Id, NULL as StartDate, "
           "NULL as StopDate  FROM IDSYS.JouDiagnose jd " +
               PlenarioJoins("jd") + " AND (jh.HendDateTm>:DATE0)");
  // Same shape as the diagnosis text; the NULL fills the column that other EPRs use for a unit or
  // zero.
  w.Fields(eqcRx,
           "jk.RegKontaktId,jh.HendDateTm,jr.ATC,jr.Name,jr.Strength,NULL,jr.SepositDateTm  FROM IDSYS.JouRp jr " +
               PlenarioJoins("jr") + " AND (jh.HendDateTm>:DATE0)");
  // Adds a prescription type condition to the same ON clause as the date test.
  w.Fields(eqcCurrMedic, w.FieldsOf(eqcRx) + " AND (jr.RpType=1) ");
  // Holds a WHERE that excludes some chapter definitions, so its filters are joined with AND.
  w.Fields(eqcNote1,
           "jk.RegKontaktId,jh.HendDateTm,jt.Tekst,NULL as CreatedBy,jci.JouChapterDefinition_Id FROM IDSYS.JouText jt" +
               PlenarioJoins("jt") +
               " JOIN IDSYS.JouChaptersInDefinition jci ON "
               "jci.JouChaptersInDefinitionId=jt.JouChaptersInDefinition_Id"
               " WHERE jci.JouChapterDefinition_Id NOT IN (2,3,8,15,20)"
               " AND (jh.HendDateTm>:DATE0)");
  w.Fields(eqcVisit, "jk.RegKontaktId,jh.HendDateTm FROM IDSYS.JouHend jh JOIN IDSYS.JouKart jk on jk.JourId=jh.Jou_Id");

  // All Plenario clinical texts expose the patient key as jk.RegKontaktId through PlenarioJoins.
  w.Filter({DxByPat, RxByPat, CurrMedByPat, NoteByPat1, VisitByPat}, "(jk.RegKontaktId IN ([PERSONIDS]))");
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter(RxByName, "[DRUGNAMES] ORDER BY jk.RegKontaktId");
  w.Filter(CurrMedByName, "[DRUGNAMES]");
  // Half-open range: DATE2 itself is excluded.
  w.Filter(VisitByDate, "(jh.HendDateTm>=:DATE1) AND (jh.HendDateTm<:DATE2)");
  // Overrides any row-id filter, as these tables are reached through joins without a single row
  // key.
  w.Filter({DxByRowId, LabByRowId, RxByRowId, NoteByRowId}, kNotSupported);
  // Ends one day after DATE2, so bookings during the DATE2 day are included.
  w.Filter(PatByDays,
           "SELECT rk.RegKontaktId,rk.FodtDato,rk.PersonNummer,rk.Kjonn,rk.ForNavn,rk.EtterNavn,u.Signature FROM "
           "IDSYS.WBSBooking t  JOIN IDSYS.WBSBook b on b.WBSBookId=t.Book_Id  JOIN IDSYS.Jou j on j.JouId=t.Jou_id  "
           "JOIN IDSYS.JouKart jk on jk.JourId=j.JouId  JOIN IDSYS.SysUser u on u.SysUserId=b.User_id  JOIN "
           "IDSYS.RegKontakt rk on rk.RegKontaktId=jk.RegKontaktID  WHERE (( t.StartDateTime>=:DATE1)  AND ( "
           "t.StartDateTime<=DATEADD(d,1,:DATE2)))  AND ( u.Signature = '[DOCSIGN]')");
}

// PROMED: bracketed table names such as [Object] come before WHERE, or are named Object, so
// MacroRefs keeps them as TableName and does not expand them.
void SetupPROMED(TTemplateWriter& w) {
  using enum TQueryInstance;
  // No WHERE follows [Object]; it is kept only because the name Object is on MacroRefs' list.
  w.Fields(eqcCount, "COUNT(*) FROM [Object]");
  w.Fields(eqcUser, "DISTINCT Consultant_ID,Consultant_ID FROM Consultation ");
  w.Fields(eqcLablist, "DISTINCT Treat_Id,Treat_Description FROM SchTypTreat");
  // A table name in brackets must keep its brackets; ExpandMacros returns TableName macros
  // unchanged.
  w.Fields(eqcPatient,
           "Object_Id,BirthDate,SocialSecurityNumber,Sex,FirstName,LastName,PermantenPhysician_ID FROM [Object]");
  // The constant 1 fills the diagnosis-system position.
  w.Fields(eqcDx, "Client_Id,Consultation_Date,DiagNr,Diag_DescriptionICPC,1,Consultant_Id FROM Consultation");
  w.Fields(eqcRx, "Object_Id,Fradato,ATC,MEDIKAMENTNAVN,STYRKE FROM [Medikament I Resept]");
  w.Fields(eqcNote1, "Client_Id,Consultation_Date,JournalTekst,Consultant_ID FROM Consultation");
  w.Fields({eqcNoteSum, eqcProcess}, kNotImplemented);
  w.Fields(eqcLab1, "Object_Id,Dato,Treat_Id,VERDI,Consultant_ID FROM SchemeTreat");
  w.Fields(eqcVisit, "Client_Id,Consultation_Date FROM Consultation");

  w.Filter(PatById, "Object_Id IN ([PERSONIDS])");
  w.Filter(PatByDOB, "BirthDate=:DOB");
  // [DOCSIGN] after "=" and outside quotes falls to IdList, so the signature must be an integer.
  w.Filter({PatByDoc, PatByFastlege, PatCountFastlege}, "PermantenPhysician_ID=[DOCSIGN]");
  w.Filter(PatAll, "1=1");
  w.Filter(PatByName, "(LastName LIKE [LASTNAME]) ORDER BY LastName,FirstName");
  w.Filter(PatByPatNum, "(BirthDate=:DOB) AND (SocialSecurityNumber=:PERSONNUMBER)");
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter({DxByPat, NoteByPat1}, "( Client_Id IN ([PERSONIDS]))");
  w.Filter({RxByPat, LabByPat1}, "( Object_Id IN ([PERSONIDS]))");
  w.Filter(RxByName, "[DRUGNAMES]");
  w.Filter(LabByTest1, "(Treat_Id IN ([LABCODES]))");
  w.Filter(ProcessByCode, kNotImplemented);
  w.Filter(VisitByPat, "Client_Id IN ([PERSONIDS])");
  w.Filter(VisitByDate, "Consultation_Date >=[DATE1]");
  // The YMD dates sit inside quotes, so they are placed as QuotedText, not as Digits.
  w.Filter(PatByDays,
           "SELECT DISTINCT TP.Object_Id,BirthDate,SocialSecurityNumber,Sex,FirstName,LastName,PermantenPhysician_ID "
           "FROM [Object] TP,Appointment A WHERE ( TP.Object_Id=A.Object_ID ) AND ((PermantenPhysician_ID=[DOCSIGN]) OR "
           "(UserId=[DOCSIGN])) AND ( DATO>='[DATE1YMD]') AND ( DATO<='[DATE2YMD]')");
}

// Tindra: reads only views, and uses integer dates through the ...INT macros.
void SetupTindra(TTemplateWriter& w) {
  using enum TQueryInstance;
  // An empty count field list: SQL() logs an instance built on it as undefined.
  w.Fields(eqcCount, "");
  w.Fields(eqcUser, "UserId,UserName FROM ViewOrvexUser");
  w.Fields(eqcLablist, "ItemId,ItemVarName FROM ViewOrvexLablist");
  w.Fields(eqcPatient, "PersonId,DOB,PersNo,GenderId,FstName,LstName,Investor FROM ViewOrvexPatient");
  w.Fields(eqcDx, "PersonId,DxDate,DxCode,DxText,DxSystem,StartDate,StopDate FROM ViewOrvexDx");
  w.Fields(eqcRx, "PersonId,CreatedAt,ATC,DrugName,Strength FROM ViewOrvexRx");
  w.Fields(eqcNote1, "PersonId,CreatedAt,NoteText,CreatedBy FROM ViewOrvexNoteFree");
  w.Fields(eqcNote2, "PersonId,EventTime,ItemText,CompUser FROM ViewOrvexNoteCRF");
  w.Fields(eqcLab1, "PersonId, EventTime, ItemId, ItemValue FROM ViewOrvexLab");
  w.Fields(eqcVisit, "PersonId,EventDate FROM ViewOrvexVisits");

  // Whole count statements, as there is no count field list.
  w.Filter(PatCount, "SELECT COUNT(*) FROM ViewOrvexPatient");
  w.Filter(PatCountFastlege, "SELECT COUNT(DISTINCT PersonId) FROM ViewOrvexPatient WHERE (Investor='[DOCSIGN]')");
  w.Filter(PatAll, "1=1");
  w.Filter({PatById, VisitByPat}, "PersonId IN ([PERSONIDS])");
  w.Filter(PatByDOB, "DOB=:DOB");
  w.Filter(PatByName, "(LstName LIKE [LASTNAME]) ORDER BY LstName,FstName");
  w.Filter({PatByDoc, PatByFastlege}, "(Investor='[DOCSIGN]')");
  w.Filter({Vitals, DxByPat, RxByPat, NoteByPat1, NoteByPat2, LabByPat1}, "(PersonId IN ([PERSONIDS]))");
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter(RxByName, "[DRUGNAMES]");
  w.Filter(LabByTest1, "(ItemId IN ([LABCODES]))");
  w.Filter({ProcessByCode, DxByRowId, LabByRowId, RxByRowId, NoteByRowId}, kNotSupported);
  // [DATE1INT] outside quotes is Digits: MacroText accepts an optional "-" and digits only.
  w.Filter(VisitByDate, "EventDate>=[DATE1INT]");
  // The person number column of the patient view is PersNo.
  w.Filter(PatByDays,
           "SELECT DISTINCT p.PersonId,p.DOB,p.PersNo,p.GenderId,p.Fstname,p.LstName,p.Investor FROM ViewOrvexPatient "
           "p JOIN ViewOrvexVisits v ON p.PersonId=v.PersonId WHERE (v.EventDate>=[DATE1INT]) AND ( "
           "v.EventDate<=[DATE2INT])");
}

// Ganglion: the patient key is the CPR number, and its filters put [PERSONIDS] as a whole
// condition, which MacroText expands to exact tests on PERSON_CPR.
void SetupGanglion(TTemplateWriter& w) {
  using enum TQueryInstance;
  w.Fields(eqcCount, "COUNT(*) FROM PERSON");
  w.Fields(eqcUser, "INITIALS,INITIALS,FULLNAME FROM BRUGER");
  w.Fields(eqcLablist, "DISTINCT NPU,PARAM FROM ANALYSE");
  // The one CPR column fills the id, birth date, number and sex positions. The WHERE makes SQL()
  // join filters with AND.
  w.Fields(eqcPatient,
           "PERSON_CPR,PERSON_CPR,PERSON_CPR,PERSON_CPR,FORNAVN,EFTERNAVN,EGENLAEGEYDERNR FROM PERSON WHERE "
           "PASSANT='F'");
  w.Fields(eqcDx, "PERSON_CPR,DATO,KODE,DIAGNOSE,REGISTER,0 FROM DIAGNOSER");
  w.Fields(eqcRx, "PERSON_CPR,DATO,PVARENUMMER,UPPER(PNAVN),PSTYRKE FROM ORDINATIONER");
  // No note date column; a constant 0 fills its position.
  w.Fields(eqcNote1, "PERSON_CPR,0 AS EMPTYFIELD,TEXT,0 FROM JOURN");
  w.Fields({eqcNoteSum, eqcVisit}, kNotImplemented);
  w.Fields(eqcLab1, "PERSON_CPR,DATO,NPU,MAELEVERDI,0 FROM LABDATA");
  w.Fields(eqcProcess, "PERSON_CPR,DATO,KODE FROM YDELSER");

  // A macro placed as a whole condition is an ExactCodeList. "1,2" becomes "((PERSON_CPR='1') OR
  // (PERSON_CPR='2'))", and a value holding "%" is refused.
  w.Filter({PatById, DxByPat, RxByPat, NoteByPat1, LabByPat1}, "[PERSONIDS]");
  // Inside double quotes, so the value is a DoubleQuotedText with doubled double quotes.
  w.Filter(PatByDoc, "EGENLAEGEYDERNR=\"[DOCFAST]\"");
  w.Filter(PatByName, "(EFTERNAVN LIKE [LASTNAME]) ORDER BY EFTERNAVN,FORNAVN");
  w.Filter({PatByDays, PatByFastlege}, kNotImplemented);
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter(DxByCodeAndPat, "[PERSONIDS] AND [DXCODES]");
  w.Filter(RxByName, "[DRUGNAMES]");
  // Also a whole condition, so it becomes exact tests on the NPU column.
  w.Filter(LabByTest1, "[LABCODES]");
  w.Filter({RxByRowId, LabByRowId, NoteByRowId}, kNotImplemented);
  w.Filter(ProcessByCode, "(KODE=:PROCESSCODE)");
  // A CPR number begins with the birth date as DDMMYY; DOBSWE is that date as
  // YYMMDD, so the key's three pairs are put in that order to compare.
  w.Filter({PatByDOB, PatByPatNum},
           "(SUBSTRING(PERSON_CPR FROM 5 FOR 2)||SUBSTRING(PERSON_CPR FROM 3 FOR 2)||SUBSTRING(PERSON_CPR FROM 1 FOR "
           "2)='[DOBSWE]')");
}

// CinSoft: tables in the PUB schema. Many dataset types are marked not used, and SelfTest skips
// those.
void SetupCinSoft(TTemplateWriter& w) {
  using enum TQueryInstance;
  // The patient count of this EPR is its highest patient number.
  w.Fields(eqcCount, "max(idnr) FROM PUB.pasient");
  // The user text gives the signature and name.
  w.Fields(eqcUser, "hvem,navn_per FROM PUB.person");
  w.Fields(eqcLablist, "kode_ana,komm_ana FROM PUB.ana_reg");
  w.Fields(eqcPatient, "idnr, fodt, persnr, kjonn, medlem, navn_pas, hvem FROM PUB.pasient");
  w.Fields(eqcDx, "idnr,dato,diagnr,diagnose,10 FROM PUB.pas_di10");
  w.Fields(eqcRx, "idnr,dato,ATC_kode,medik,styrke FROM PUB.pas_med");
  w.Fields(eqcNote1, "idnr,dato_jo,tekst,hvem FROM PUB.pas_jour");
  w.Fields(eqcLab1, "r.idnr,r.dato,s.kode_ana,s.res FROM PUB.ana_pas r JOIN PUB.ana_res s ON r.reknr=s.reknr");
  w.Fields(eqcVisit, "idnr,dato_ko FROM PUB.kons");
  // Marked not used, so SelfTest does not require filters for the instances built on these types.
  w.Fields({eqcCurrMedic, eqcVitals, eqcNoteSum, eqcLab2, eqcLab3, eqcProcess}, kNotUsed);

  w.Filter(Doctor, kNotImplemented);
  // PatAll keeps the not-supported marker in its statement instead of "1=1".
  w.Filter(PatAll, kNotSupported);
  w.Filter({PatById, VisitByPat}, "idnr IN ([PERSONIDS])");
  w.Filter(PatByDOB, "fodt=:DOB");
  w.Filter(PatByName, "(navn_pas LIKE [LASTNAME]) ORDER BY navn_pas");
  w.Filter(PatByPatNum, "(fodt=:DOB) AND (persnr=:PERSONNUMBER)");
  w.Filter(PatByDoc, "(hvem='[DOCSIGN]')");
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter({DxByPat, RxByPat}, "(idnr IN ([PERSONIDS]))");
  w.Filter({RxByName, CurrMedByName}, kNotImplemented);
  w.Filter(NoteByPat1, "(idnr IN ([PERSONIDS])) AND (dato_jo>:DATE0)");
  w.Filter(LabByPat1, "(r.idnr IN ([PERSONIDS])) AND (r.dato>:DATE0)");
  w.Filter(LabByTest1, "(s.kode_ana IN ([LABCODES]))");
  w.Filter({DxByRowId, LabByRowId, RxByRowId, NoteByRowId}, kNotImplemented);
  w.Filter(VisitByDate, "dato_ko >=:DATE1");
  // The signature is pasted after the fixed "AL" inside quotes, as a QuotedText.
  w.Filter(PatByDays,
           "SELECT DISTINCT tb.idnr,p.fodt,p.persnr,p.kjonn,p.navn_pas,p.medlem,p.hvem FROM PUB.time_res tb JOIN "
           "PUB.pasient p ON (tb.idnr=p.idnr) WHERE (( tb.dato_bok>=:DATE1) AND ( tb.dato_bok<=:DATE2)) AND ( "
           "tb.ressid='AL[DOCSIGN]' ) AND tb.AvdNr=31 ");
}

// Profdoc J3: table names are written folder\table; the C++ "\\" is one backslash in the SQL.
void SetupProfdocJ3(TTemplateWriter& w) {
  using enum TQueryInstance;
  w.Fields(eqcCount, "COUNT(*) FROM KARTOTEK\\KARTOTEK");
  w.Fields(eqcUser, "DISTINCT DOC_ID2,DOC_ID1,LNAVN FROM ANVANDAR\\MEDISIN");
  w.Fields(eqcPatient, "ID,FDATO,PERSNR,KJOENN,NAVN,NAVN,FLEGE FROM KARTOTEK\\KARTOTEK");
  w.Fields(eqcDx, "ID,DATE,NR,DIAGN,LISTA FROM GEMENSAM\\DIAGNOSE");
  // Holds a WHERE with the date test, so patient filters and the current-medication suffix are
  // joined with AND.
  w.Fields(eqcRx,
           "DISTINCT DL.ID,DE.DATUM,VR.ATCKOD,DL.PNMN,DL.STRNUM,DL.STRENH,DE.UDATUM FROM MEDICIN\\druglist DL JOIN "
           "MEDICIN\\dosedit DE ON DE.ordid=DL.ordid LEFT OUTER JOIN MEDICIN\\varureg VR ON VR.varuid=dl.varuid WHERE ( "
           "DE.DATUM >=:DATE0) ");
  // Extends the Rx text, including its WHERE; it must come after the Rx field list is written.
  w.Fields(eqcCurrMedic, w.FieldsOf(eqcRx) + " AND (DE.STATUS='S') AND (DE.USTATUS='') ");
  w.Fields(eqcNote1,
           "JC.ID,JC.NOTDATE,J.TEXT,JN.DOC_ID2,J.KEYWORD,J.SUBKEYW,J.JNOTID,J.ROW FROM JOURNAL\\JCONTACT "
           "JC,JOURNAL\\JNOTAT JN,JOURNAL\\JOURNAL J WHERE (JC.JCONTID=JN.JCONTID) AND (JN.JNOTID=J.JNOTID) AND "
           "(JC.NOTDATE >= :DATE0)");
  w.Fields(eqcLab1, "R.ID,TAKENDATE,ANALYSIS,RESULT FROM LAB\\LANALYS A, LAB\\LREQUIS R WHERE R.REQID=A.REQID");

  // User gets its own filter here; most EPRs leave User at the default not-used marker.
  w.Filter(User, "(AKTIV)");
  w.Filter(Doctor, "(AKTIV) AND (LA='L')");
  w.Filter(PatAll, "1=1");
  // [PERSONIDS] alone becomes exact tests on ID, placed after WHERE or after AND.
  w.Filter({PatById, DxByPat, RxByPat, CurrMedByPat, LabByPat1}, "[PERSONIDS]");
  // The birth date is pasted inside quotes as a QuotedText.
  w.Filter(PatByDOB, "FDATO='[DOBSWE]'");
  w.Filter(PatByName, "(NAVN LIKE [LASTNAME]) ORDER BY NAVN");
  w.Filter(PatByPatNum, "(FDATO='[DOBSWE]') AND (PERSNR=:PERSONNUMBER)");
  w.Filter({PatByDoc, PatByFastlege, PatCountFastlege}, "(FLEGE='[DOCSIGN]')");
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter({RxByName, CurrMedByName}, "([DRUGNAMES])");
  // The ORDER BY follows the expanded patient condition.
  w.Filter(NoteByPat1, "[PERSONIDS] ORDER BY J.JNOTID,J.ROW");
  w.Filter({DxByRowId, LabByRowId, RxByRowId, NoteByRowId}, kNotSupported);
  // A whole statement giving a patient count for each doctor.
  w.Filter(PatCountList,
           "SELECT doc_id2,doc_id1,lnavn,count(*) FROM anvandar\\medisin m JOIN kartotek\\kartotek k on "
           "k.flege=m.doc_id1 GROUP BY doc_id2,doc_id1,lnavn");
  w.Filter(PatByDays,
           "SELECT DISTINCT K.ID,K.FDATO,K.PERSNR,K.KJOENN,K.NAVN,K.NAVN,K.FLEGE FROM KARTOTEK\\KARTOTEK K JOIN "
           "GEMENSAM\\DIAGNOSE D ON D.ID=K.ID WHERE ( D.DATE>=:DATE1) AND (D.DATE<:DATE2)");
}

// IMxLege: only patient lookups and one lab query are set; all other instances keep the defaults.
void SetupIMxLege(TTemplateWriter& w) {
  using enum TQueryInstance;
  // NULL fills the last-name position; the name is in P1NAVN.
  w.Fields(eqcPatient, "P1PID1,P1FDATO,P1PNR,P1SEX,P1NAVN,NULL,P1FLEGN FROM P1PERSON ");
  // A whole condition, so it becomes exact tests on P1PID1.
  w.Filter(PatById, "[PERSONIDS]");
  w.Filter(PatByDOB, "(P1FDATO=[DOBSWE])");
  w.Filter(PatByPatNum, "(P1FDATO=[DOBSWE]) AND (P1PNR=:PERSONNUMBER)");
  // A stored procedure of the EPR.
  w.Filter(LabByPat1, "EXECUTE IMc_ROS_HentSvar [PERSONIDS],[DATE1YMD],0,[DATE2YMD],235959,0");
}

// Cross: DB2 over ADO. The patient number is cut from PERSONNO, and the patient key is PID,
// qualified as P.PID where two tables are joined.
void SetupCross(TTemplateWriter& w) {
  using enum TQueryInstance;
  w.Fields(eqcUser, "SIGNATUREID,USERID,CAREGIVER FROM MASTERUSER WHERE CATEGORYID=5 AND VALID='Y'");
  // Returns four characters of PERSONNO from position 8 as the person number.
  w.Fields(eqcPatient, "PID,BIRTHDATE,SUBSTR(PERSONNO,8,4),SEX,NAME,NAMEVER,DISTRICT FROM PERSON");
  w.Fields(eqcAddress, "PID,ADDRESS,ZIPCODE,CITY FROM PERSON");
  w.Fields(eqcDx, "P.PID, NOTETIME,P.CODE,P.TEXT,10 from DIAGPROB P JOIN NOTEHEADER N ON P.NOTEID=N.NOTEID");
  w.Fields(eqcRx, "PID,PRESCSTARTDATE,ATC,DRUGNAME,DRUGSTRENGTH,0,PRESCSTOPDATE FROM OPPRESCRIPTION");
  w.Fields(eqcNote1,
           "P.PID,P.NOTETIME,N.TEXT,P.SIGNID,T.NOTETYPETEXT,P.CATEGORYID,P.NOTEID FROM NOTES N JOIN NOTEHEADER P ON "
           "P.NOTEID=N.NOTEID JOIN NOTETYPE T ON T.NOTETYPEID=P.NOTETYPEID");
  // The join also matches the order department to the address id.
  w.Fields(eqcLab1,
           "PID,CDATE,TESTNAME,VALUENUM FROM LABTESTVALUE V JOIN LABTESTS T ON T.TESTID=V.TESTID AND "
           "T.ORDERDEPTID=V.ADDRESSID ");
  w.Fields(eqcLab2,
           "p.pid,p.notetime,fc.fieldtext,nv.value,nv.type FROM fieldcatalog fc JOIN notevalue nv ON "
           "nv.fieldid=fc.fieldid JOIN noteheader p ON p.noteid=nv.noteid ");

  w.Filter(PatCount, "SELECT COUNT(*) FROM PERSON");
  w.Filter(PatAll, "1=1");
  w.Filter({PatById, AddressByPat, RxByPat, LabByPat1}, "(PID IN ([PERSONIDS]))");
  w.Filter(PatByDOB, "(BIRTHDATE=:DOB) AND STATUS LIKE '1%' ");
  w.Filter(PatByName, "(NAMEVER LIKE [LASTNAME]) ORDER BY NAME");
  // Uses a NATIONALID parameter, where other EPRs test birth date and person number.
  w.Filter(PatByPatNum, "(PERSONNO=:NATIONALID)");
  w.Filter(RxByName, "[DRUGNAMES] ORDER BY PID");
  // LABCODES after "IN (" is a ValueList: numeric codes stay bare and other codes are quoted.
  w.Filter(LabByPatAndTest1, "(PID IN ([PERSONIDS])) AND (T.TESTID IN ([LABCODES]))");
  w.Filter(LabByTest1, "(T.TESTID IN ([LABCODES]))");
  w.Filter({LabByPat2, DxByPat}, "(P.PID IN ([PERSONIDS]))");
  // These instances carry the not-supported marker in their statements.
  w.Filter({LabByTest2, LabByPatAndTest2, NoteByRowId}, kNotSupported);
  // Orders note rows by note and sort order, so text parts of one note come in sequence.
  w.Filter(NoteByPat1, "(P.PID IN ([PERSONIDS])) ORDER BY N.NOTEID,N.SORTORDER");
  w.Filter(DxByCodes, "[DXCODES]");
  w.Filter(DxByCodeAndPat, "(P.PID IN ([PERSONIDS])) AND [DXCODES]");
  // A whole statement, because the doctor link goes through the listing table.
  w.Filter({PatByDoc, PatByFastlege},
           "SELECT p.pid,p.birthdate,SUBSTR(personno,8,4),p.sex,p.name,p.namever,u.userid FROM PERSON p JOIN listing "
           "l ON l.pid=p.pid JOIN masteruser u ON u.signatureid=l.signatureid WHERE (userid='[DOCSIGN]') AND "
           "(p.status LIKE '1%') ");
}

// ---- macro places and safe values -------------------------------------------

bool IsIdentChar(char c) {
  // Any byte of 0x80 or above counts, so non-ASCII letters in names such as PRØVEID stay inside
  // one word.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The blanks skipped around macros and words.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Compares the name with each entry through SameText.
bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (SameText(name, n)) return true;
  return false;
}

// The word that ends just before `end` (blanks skipped), upper-cased.
std::string WordBefore(std::string_view sql, std::size_t end) {
  // Walks back over blanks, then over identifier characters. For "PID IN ([" with end at the "("
  // it returns "IN"; for "((" it returns an empty string.
  std::size_t i = end;
  while (i > 0 && IsBlank(sql[i - 1])) --i;
  std::size_t stop = i;
  while (i > 0 && IsIdentChar(sql[i - 1])) --i;
  return UpperCase(sql.substr(i, stop - i));
}

// What precedes a macro: the opening of an IN list, a condition position
// (start, "(", WHERE, AND, OR, NOT), or anything else (an argument, "=").
enum class TLead { InList, Condition, Other };

// Skips blanks before the "[" and reads what comes before them.
TLead LeadOf(std::string_view sql, std::size_t bracket) {
  std::size_t i = bracket;
  while (i > 0 && IsBlank(sql[i - 1])) --i;
  // Nothing before the macro: it starts the statement, so it is a condition.
  if (i == 0) return TLead::Condition;
  // After "(", only a preceding IN makes it a list. "ID IN([ROWIDS])" and "ID IN ([ROWIDS])" both
  // give InList; "(([X" gives Condition.
  if (sql[i - 1] == '(') return WordBefore(sql, i - 1) == "IN" ? TLead::InList : TLead::Condition;
  // Otherwise the word directly before decides; "=", a comma or a function argument gives Other.
  std::string word = WordBefore(sql, i);
  if (word == "WHERE" || word == "AND" || word == "OR" || word == "NOT") return TLead::Condition;
  return TLead::Other;
}

// The checks run in order. The code-list and name macros keep their place even inside quotes.
// Unknown names are refused later by MacroText. A quote around any other macro makes it quoted
// text before date or digit rules apply. PERSONIDS and LABCODES depend on what precedes them.
TMacroPlace PlaceOf(std::string_view sql, std::string_view name, std::size_t bracket, bool inSingle, bool inDouble) {
  if (OneOf(name, {"DXCODES", "DRUGNAMES"})) return TMacroPlace::CodeList;
  if (OneOf(name, {"LASTNAME", "FIRSTNAME"})) return TMacroPlace::TextLiteral;
  const bool known = OneOf(name, {"PERSONIDS", "ROWIDS", "LABCODES", "DOCSIGN", "DOCFAST", "DATE0", "DATE1", "DATE2",
                                  "DATE1YMD", "DATE2YMD", "DATE1INT", "DATE2INT", "DOBSWE", "DATE1CPR"});
  if (!known) return TMacroPlace::Unknown;
  if (inSingle) return TMacroPlace::QuotedText;
  if (inDouble) return TMacroPlace::DoubleQuotedText;
  // Bare date macros must be full literals, checked by IsDateLiteral.
  if (OneOf(name, {"DATE0", "DATE1", "DATE2"})) return TMacroPlace::DateLiteral;
  if (OneOf(name, {"DATE1YMD", "DATE2YMD", "DATE1INT", "DATE2INT", "DOBSWE", "DATE1CPR"})) return TMacroPlace::Digits;
  // As a whole condition these become exact column tests; after "IN (" PERSONIDS needs integers,
  // while LABCODES may hold text codes.
  if (OneOf(name, {"PERSONIDS", "LABCODES"})) {
    switch (LeadOf(sql, bracket)) {
      case TLead::Condition: return TMacroPlace::ExactCodeList;
      case TLead::InList: return SameText(name, "LABCODES") ? TMacroPlace::ValueList : TMacroPlace::IdList;
      case TLead::Other: break;
    }
  }
  // ROWIDS, and a bare signature: numbers.
  return TMacroPlace::IdList;
}

bool IsInteger(std::string_view s) {
  // An optional leading "-", then at least one digit. "-12" passes; "", "-" and "1.5" do not.
  std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Doubles each quote character: with a single quote, O'Hara becomes O''Hara. The reserve is only a
// size hint.
std::string DoubleChar(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  return out;
}

// Wraps the text in single quotes after doubling any inside it.
std::string Quoted(std::string_view s) { return "'" + DoubleChar(s, '\'') + "'"; }

// Throws ESQLMacroError naming the macro, what it needs and the rejected value. Being noreturn
// lets MacroText end without a return.
[[noreturn]] void RefuseValue(const TSQLMacroRef& ref, std::string_view value, std::string_view what) {
  throw ESQLMacroError(Format("TOrvexSQL.MacroText: [%s] needs %s, refused \"%s\"", {ref.Name, what, value}));
}

// A comma list of integers, rejoined without blanks.
std::string IntegerList(const TSQLMacroRef& ref, std::string_view value) {
  // Each item is trimmed and must be an integer, so " 12, 7" becomes "12,7". "1,,2" is refused
  // because an empty item is not an integer. An empty value is refused either by that test or by
  // the empty-result check.
  std::string out;
  for (const std::string& raw : SplitString(value, ',')) {
    std::string item = Trim(raw);
    if (!IsInteger(item)) RefuseValue(ref, value, "a list of integers");
    if (!out.empty()) out.push_back(',');
    out += item;
  }
  if (out.empty()) RefuseValue(ref, value, "a list of integers");
  return out;
}

// Codes for an IN list: numbers as they are, anything else a quoted text.
std::string ValueList(const TSQLMacroRef& ref, std::string_view value) {
  // One pair of single quotes around an item is removed first, and empty items are skipped. "'A1',
  // 42, B'C" becomes "'A1',42,'B''C'".
  std::string out;
  for (const std::string& raw : SplitString(value, ',')) {
    std::string item = Trim(raw);
    if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') item = item.substr(1, item.size() - 2);
    if (item.empty()) continue;
    if (!out.empty()) out.push_back(',');
    out += IsInteger(item) ? item : Quoted(item);
  }
  // A value with no non-empty item is refused rather than left as an empty IN list.
  if (out.empty()) RefuseValue(ref, value, "a list of codes");
  return out;
}

// The literals DateLiteral writes: '...', {...} or #...# with digits,
// blanks and date or time separators inside.
bool IsDateLiteral(std::string_view v) {
  // Trailing blanks are dropped first, because DateLiteral style 8 ends with "# ".
  std::string_view t = v;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  // Needs the two delimiters and at least one character between them.
  if (t.size() < 3) return false;
  const char open = t.front(), close = t.back();
  if (!((open == '\'' && close == '\'') || (open == '{' && close == '}') || (open == '#' && close == '#'))) return false;
  // Between the delimiters only digits, blanks and "-", ".", "/", ":" are accepted; letters,
  // quotes or brackets refuse the value.
  for (char c : t.substr(1, t.size() - 2)) {
    const bool ok = (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// ---- names and tables --------------------------------------------------------

std::string_view QueryInstanceName(TQueryInstance instance) {
  // Out-of-range values give an empty view instead of throwing.
  const auto i = static_cast<std::size_t>(instance);
  return i < kInstanceNames.size() ? kInstanceNames[i] : std::string_view{};
}

std::string_view DatasetTypeName(TDatasetType type) {
  const auto i = static_cast<std::size_t>(type);
  return i < kDatasetTypeNames.size() ? kDatasetTypeNames[i] : std::string_view{};
}

std::string_view MacroPlaceName(TMacroPlace place) {
  const auto i = static_cast<std::size_t>(place);
  return i < kMacroPlaceNames.size() ? kMacroPlaceNames[i] : std::string_view{};
}

int ParamSlotOf(std::string_view name) {
  // One leading ":" or "@" is dropped, so both spellings find the same slot.
  if (!name.empty() && (name[0] == ':' || name[0] == '@')) name.remove_prefix(1);
  // Slot 0 is never compared. Each slot name is compared from its second character on, and 0 is
  // returned when none matches.
  for (int slot = 1; slot < kParamSlotCount; ++slot)
    if (SameText(kParamSlotNames[static_cast<std::size_t>(slot)].substr(1), name)) return slot;
  return 0;
}

// ---- TOrvexSQL ---------------------------------------------------------------

TOrvexSQL::TOrvexSQL(EPRId epr, bool ado) {
  // The last argument of the log calls is a level: 1 here, 4 or 5 for the undefined and
  // unsupported cases.
  LogObject().AddFmt("TOrvexSQL.Create Interface: %s.  ADO: %s", {EPRName(epr), ado ? "True" : "False"}, 1);
  // Set before SelfTest, which restores the templates of EPR when it ends.
  EPR = epr;
  // Fills the templates for this EPR; SelfTest later rebuilds them for every EPR and then restores
  // these.
  SetupTemplates(epr);
  Ado = ado;
  // The count of problems returned is not used here; SelfTest only logs them.
  SelfTest();
  ConnectionType = ConnectionTypeOf(epr, ado);
  // eprNone has no setup, so every text keeps the default markers.
  if (epr == eprNone) LogObject().Add("TOrvexSQL.CreateUnsupported EPR \"" + std::string(EPRName(epr)) + "\"", 5);
  LogObject().Add("TOrvexSQL.Create completed", 1);
}

TDatasetType TOrvexSQL::DatasetTypeOf(TQueryInstance instance) {
  const auto i = static_cast<std::size_t>(instance);
  // Throws for a value past the mapping table instead of reading outside it.
  if (i >= kInstanceTypes.size()) throw EOrvexSQLError(Format("Unsupported Instance [%s]", {IntToStr(static_cast<int>(i))}));
  return kInstanceTypes[i];
}

TConnectionType TOrvexSQL::ConnectionTypeOf(EPRId epr, bool ado) {
  // Only Profdoc Vision and Infodoc change their connection with the ado flag; every other EPR has
  // one fixed type, and unknown EPRs get ctNone.
  switch (epr) {
    case eprWinMed:
    case eprProfdocJ3: return ctFoxProAdo;
    case eprSystemX:
    case eprGanglion: return ctInterbase;
    case eprProfdocVision: return ado ? ctOracleAdo : ctOracle;
    case eprInfodoc: return ado ? ctMssqlAdo : ctInfodoc3;
    case eprPROMED: return ctAccessAdo;
    case eprTindra:
    case eprPlenario: return ctMssqlAdo;
    case eprCinSoft:
    case eprIMxLege: return ctOdbcAdo;
    case eprCross: return ctDb2Ado;
    default: return ctNone;
  }
}

void TOrvexSQL::SetupTemplates(EPRId epr) {
  // Resets all texts before an EPR writes its own, so switching EPR (as SelfTest does) leaves
  // nothing from the previous one.
  FieldLists.fill(std::string(kNotSupported));
  Filters.fill(std::string(kNotUsed));
  // Row-id lookups default to not supported instead of not used.
  for (TQueryInstance q : {TQueryInstance::DxByRowId, TQueryInstance::LabByRowId, TQueryInstance::RxByRowId,
                           TQueryInstance::NoteByRowId})
    Filters[Ix(q)] = kNotSupported;

  // The writer works on this object's FieldLists and Filters.
  TTemplateWriter w(*this);
  switch (epr) {
    case eprWinMed: SetupWinMed(w); break;
    case eprSystemX: SetupSystemX(w); break;
    case eprProfdocVision: SetupProfdocVision(w); break;
    case eprInfodoc: SetupInfodoc(w); break;
    case eprPROMED: SetupPROMED(w); break;
    case eprTindra: SetupTindra(w); break;
    case eprGanglion: SetupGanglion(w); break;
    // Infodoc first, then Plenario over it: Plenario keeps Infodoc's patient, address, user and
    // count texts and replaces the clinical and visit texts.
    case eprPlenario:
      SetupInfodoc(w);
      SetupPlenario(w);
      break;
    case eprCinSoft: SetupCinSoft(w); break;
    case eprProfdocJ3: SetupProfdocJ3(w); break;
    case eprIMxLege: SetupIMxLege(w); break;
    case eprCross: SetupCross(w); break;
    default: break;  // no database of ours to query
  }
}

std::string TOrvexSQL::SQL(TQueryInstance instance) const {
  // Throws EOrvexSQLError for an instance outside the mapping table.
  const TDatasetType type = DatasetTypeOf(instance);
  const std::string& fields = FieldLists[type];
  const std::string& filter = Filters[Ix(instance)];

  // A filter that is a whole statement or a procedure call is returned as it stands.
  if (filter.starts_with("SELECT ") || filter.starts_with("EXECUTE ")) return filter;

  std::string result = "SELECT " + fields;
  // An empty filter, or one carrying the not-used marker, adds no condition, unless it also
  // carries the not-supported or not-implemented marker.
  if (filter.empty() || filter.find(kNotUsed) != std::string::npos) {
    // Keep the marker in the text so that it is never run.
    if (filter.find(kNotSupported) != std::string::npos || filter.find(kNotImplemented) != std::string::npos)
      result += " WHERE " + filter;
  } else if (UpperCase(fields).find(" WHERE ") != std::string::npos) {
    // The field list already has a WHERE, so the filter becomes one more condition. Only " WHERE "
    // with blanks on both sides is detected.
    result += " AND " + filter;
  } else {
    // WinMed PatById gives "SELECT ID,FDATO,... FROM TBL00015 WHERE ID IN ([PERSONIDS])".
    result += " WHERE " + filter;
  }
  // An empty field list is logged, but the statement is still returned.
  if (fields.empty())
    LogObject().AddFmt("TOrvexSQL.SQL: QueryInstance [%s] is undefined.", {QueryInstanceName(instance)}, 4);
  return result;
}

std::string TOrvexSQL::MacroFieldName(std::string_view macro) const {
  struct TRow {
    std::string_view macro;
    // One column per EPR number; an empty entry means that EPR has no column for the macro.
    std::array<std::string_view, kEPRCount> fields;  // by EPR number
  };
  // Only these four macros can expand to column tests; any other name falls through to the log and
  // the empty result.
  static const std::array<TRow, 4> kTable{{
      {"DXCODES", {"", "ICPCNR", "ICPCNR", "d.diag_code", "", "DiagNr", "DxCode", "KODE", "jd.Value", "DiagNr", "NR",
                   "", "", "", "P.CODE", ""}},
      {"DRUGNAMES", {"", "MED.MEDIKAMENT", "R.MED", "mp.descr", "", "MEDIKAMENTNAVN", "DrugName", "PNAVN", "jr.Name",
                     "medik", "DL.PNMN", "", "", "", "UPPER(DRUGNAME)", ""}},
      {"PERSONIDS", {"", "", "", "", "", "", "", "PERSON_CPR", "", "", "ID", "", "", "P1PID1", "PID", ""}},
      {"LABCODES", {"", "", "", "", "", "", "", "NPU", "", "", "", "", "", "", "T.TESTID", ""}},
  }};
  for (const TRow& row : kTable) {
    if (!SameText(row.macro, macro)) continue;
    // An empty result makes MacroText refuse the value, so a missing column never produces a bare
    // condition.
    if (EPR < kEPRCount && !row.fields[EPR].empty()) return std::string(row.fields[EPR]);
    break;
  }
  LogObject().AddFmt("TOrvexSQL.MacroFieldNameUnhandled [%s]", {macro}, 4);
  return {};
}

// Turns a comma list into an OR of column tests, one per item.
std::string TOrvexSQL::WhereTextcodes(std::string_view fieldName, std::string_view commaList, bool contains,
                                      bool startsWith) {
  TStringList items;
  // The list is split by TStringList comma text. Items are used untrimmed; only blank ones are
  // skipped.
  items.SetCommaText(commaList);
  std::string result;
  int count = 0;
  for (const std::string& raw : items) {
    // An empty item would become a LIKE '%' that matches every row.
    if (Trim(raw).empty()) continue;
    std::string item = raw;
    // An item that already holds "%" is used as given; otherwise "%" is added after it for
    // startsWith and before it for contains.
    if (item.find('%') == std::string::npos) {
      if (startsWith) item += '%';
      if (contains) item.insert(0, 1, '%');
    }
    // Items still without "%" are tested with "=", the others with LIKE; all are quoted with inner
    // quotes doubled.
    const bool exact = item.find('%') == std::string::npos;
    result += "(" + std::string(fieldName) + (exact ? "=" : " LIKE ") + Quoted(item) + ") OR ";
    ++count;
  }
  // Removes the last " OR ". A list with only blank items yields an empty string.
  if (result.size() >= 4) result.resize(result.size() - 4);
  // Brackets are added around several tests. "A1,B2" with startsWith on ICPCNR gives "((ICPCNR
  // LIKE 'A1%') OR (ICPCNR LIKE 'B2%'))"; a single item gives "(ICPCNR LIKE 'A1%')".
  if (count > 1) {
    result = "(" + result + ")";
    LogObject().AddFmt("TOrvexSQL.WhereTextcodes: %s + %s => %s", {fieldName, commaList, result}, 1);
  }
  return result;
}

std::string TOrvexSQL::DateLiteral(std::uint8_t style, TDateTime date) {
  int year, month, day, hour, min, sec, msec;
  DecodeDate(date, year, month, day);
  DecodeTime(date, hour, min, sec, msec);
  // A date at exactly midnight counts as having no time, so only the date part is written.
  const bool hasTime = hour != 0 || min != 0 || sec != 0 || msec != 0;
  switch (style) {
    case 4: {
      // Style 4: curly braces around the locale's short date and, if there is a time, the long
      // time.
      std::string text = "{" + FormatDateTime(FormatSettings().ShortDateFormat, date);
      if (hasTime) text += " " + FormatDateTime(FormatSettings().LongTimeFormat, date);
      return text + "}";
    }
    // Style 8: month/day/year between "#" marks, followed by a blank.
    case 8: return "#" + Format("%.2d/%.2d/%.4d", {month, day, year}) + "# ";
    default:
      // Any other style: a quoted year-month-day text, with hh:mm:ss only when a time is set.
      if (hasTime) return "'" + Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {year, month, day, hour, min, sec}) + "'";
      return "'" + Format("%.4d-%.2d-%.2d", {year, month, day}) + "'";
  }
}

int TOrvexSQL::SelfTest() {
  LogObject().Add("TOrvexSQL.SelfTest", 1);
  int problems = 0;
  // Rebuilds the templates for each EPR number from 1 up, which overwrites the current ones until
  // they are restored below.
  for (int epr = 1; epr < kEPRCount; ++epr) {
    SetupTemplates(static_cast<EPRId>(epr));
    // Starts at User, so the three count instances before it are not checked.
    for (int i = static_cast<int>(TQueryInstance::User); i < kQueryInstanceCount; ++i) {
      const auto q = static_cast<TQueryInstance>(i);
      const std::string& fields = FieldLists[DatasetTypeOf(q)];
      // A problem is a usable field list (without the not-used marker) paired with an empty
      // filter. Defaults are markers, so only an explicitly empty filter counts.
      if (fields.find(kNotUsed) == std::string::npos && Filters[Ix(q)].empty()) {
        LogObject().AddFmt("%s missing filter: %s, Fields: %s {r}", {EPRName(epr), QueryInstanceName(q), fields}, 1);
        ++problems;
      }
    }
  }
  // Restores this object's own EPR; without it the last EPR tested would stay in the templates.
  SetupTemplates(EPR);
  LogObject().Add("TOrvexSQL.SelfTest Done", 1);
  return problems;
}

// ---- macros and parameters for the execution layer -----------------------------

bool TOrvexSQL::IsRunnable(std::string_view sql) { return sql.find(kNotUsed) == std::string_view::npos; }

std::vector<TSQLMacroRef> TOrvexSQL::MacroRefs(std::string_view sql) {
  // Finds the first " WHERE " of the whole statement; macros closing before it are table names.
  std::vector<TSQLMacroRef> refs;
  const std::size_t wherePos = UpperCase(sql).find(" WHERE ");
  bool inSingle = false, inDouble = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    // Tracks quote state; a doubled quote toggles twice and leaves the state unchanged.
    if (c == '\'' && !inDouble) {
      inSingle = !inSingle;
    } else if (c == '"' && !inSingle) {
      inDouble = !inDouble;
    } else if (c == '[') {
      const std::size_t close = sql.find(']', i + 1);
      // An unclosed "[" ends the scan; nothing after it is reported.
      if (close == std::string_view::npos) break;
      TSQLMacroRef ref;
      ref.Name = Trim(sql.substr(i + 1, close - i - 1));
      ref.Pos = i;
      // Pos and Length cover both brackets, so ExpandMacros replaces the whole "[NAME]".
      ref.Length = close - i + 1;
      // Before the first WHERE, or named Object or DATE, the bracket is kept as a table or column
      // name. "[Object]" after a WHERE is still a table name.
      if ((wherePos != std::string_view::npos && close < wherePos) || OneOf(ref.Name, {"Object", "DATE"}))
        ref.Place = TMacroPlace::TableName;
      else
        ref.Place = PlaceOf(sql, ref.Name, i, inSingle, inDouble);
      refs.push_back(std::move(ref));
      // Jumps past "]", so quotes inside the macro do not change the quote state.
      i = close;
    }
  }
  return refs;
}

std::vector<TSQLParamRef> TOrvexSQL::ParamRefs(std::string_view sql) {
  std::vector<TSQLParamRef> params;
  // Text between "[" and "]" is skipped, so macro names never count as parameters.
  bool inMacro = false;
  bool inParam = false;
  TSQLParamRef current;
  // Ends the open parameter, if any, and records it with its slot; Pos points at its ":" or "@".
  auto endParam = [&] {
    if (!inParam) return;
    current.Slot = ParamSlotOf(current.Name);
    params.push_back(current);
    inParam = false;
  };
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (inMacro) {
      if (c == ']') inMacro = false;
      continue;
    }
    switch (c) {
      case '[':
        // A "[" directly after a parameter name also ends it.
        endParam();
        inMacro = true;
        break;
      case '\t':
      case '\n':
      case '\r':
      case ')':
      case ',':
      // Blanks, ")" and "," end a name. "DATEADD(d,1,:DATE2)" gives the name DATE2.
      case ' ': endParam(); break;
      // Starts a new parameter; the ":" or "@" itself is not part of the name.
      case ':':
      case '@':
        endParam();
        inParam = true;
        current = TSQLParamRef{};
        current.Pos = i;
        break;
      default:
        // Any other character extends the open name; outside a parameter it is ignored.
        if (inParam) current.Name.push_back(c);
        break;
    }
  }
  // Records a parameter that runs to the end of the text.
  endParam();
  return params;
}

std::string TOrvexSQL::MacroText(const TSQLMacroRef& ref, std::string_view value) const {
  switch (ref.Place) {
    // Table names come back with their brackets, as they were.
    case TMacroPlace::TableName: return "[" + ref.Name + "]";
    case TMacroPlace::CodeList:
    case TMacroPlace::ExactCodeList: {
      // CodeList tests match code prefixes; ExactCodeList tests compare whole values with "=".
      const bool exact = ref.Place == TMacroPlace::ExactCodeList;
      // WhereTextcodes turns an item holding "%" into a LIKE; a patient key
      // such as "1%" would then read other patients' rows.
      if (exact && value.find('%') != std::string_view::npos) RefuseValue(ref, value, "exact codes without \"%\"");
      // The column comes from MacroFieldName for this EPR; without one the value is refused.
      std::string field = MacroFieldName(ref.Name);
      if (field.empty()) RefuseValue(ref, value, Format("a column in %s", {EPRName(EPR)}));
      return WhereTextcodes(field, value, false, !exact);
    }
    // Needs comma-separated integers, rejoined without blanks.
    case TMacroPlace::IdList: return IntegerList(ref, value);
    // Codes for an IN list: numbers bare, other codes quoted.
    case TMacroPlace::ValueList: return ValueList(ref, value);
    // Placed inside single quotes already, so only inner single quotes are doubled.
    case TMacroPlace::QuotedText: return DoubleChar(value, '\'');
    // Placed inside double quotes already, so only inner double quotes are doubled.
    case TMacroPlace::DoubleQuotedText: return DoubleChar(value, '"');
    case TMacroPlace::TextLiteral: {
      // As text parameters are written into statements: quotes and line feeds
      // dropped, carriage returns spelled out.
      if (Trim(value).empty()) return "NULL";
      std::string text;
      for (char c : value) {
        // O'Brien becomes 'OBrien'; a "%" stays, so LIKE patterns still work.
        if (c == '\'' || c == '\n') continue;
        if (c == '\r')
          text += "' + CHAR(13) + '";
        else
          text.push_back(c);
      }
      // A blank value gives NULL instead of an empty quoted text.
      return "'" + text + "'";
    }
    case TMacroPlace::DateLiteral:
      if (!IsDateLiteral(value)) RefuseValue(ref, value, "a date literal");
      // Pasted as given once its shape passes IsDateLiteral, such as a DateLiteral() result.
      return std::string(value);
    case TMacroPlace::Digits: {
      std::string v = Trim(value);
      // The trimmed value must be an optional "-" and digits; that trimmed form is what is pasted.
      if (!IsInteger(v)) RefuseValue(ref, value, "digits");
      return v;
    }
    case TMacroPlace::Unknown: break;
  }
  // Reached for Unknown places, which PlaceOf gives to every name it does not know.
  RefuseValue(ref, value, "a known macro name");
}

TSQLExpanded TOrvexSQL::ExpandMacros(std::string_view sql,
                                     const std::function<std::string(std::string_view name)>& valueOf) const {
  TSQLExpanded out;
  out.Text.reserve(sql.size() + 64);
  // Offset in sql up to which template text has been copied; it only moves forward, as MacroRefs
  // lists macros from left to right.
  std::size_t done = 0;
  // Parameters are found in the template pieces only, never in pasted values.
  auto copyPiece = [&](std::size_t end) {
    std::string_view piece = sql.substr(done, end - done);
    for (TSQLParamRef p : ParamRefs(piece)) {
      // ParamRefs gives positions inside the piece; adding the output length so far makes them
      // index out.Text.
      p.Pos += out.Text.size();
      out.Params.push_back(std::move(p));
    }
    out.Text += piece;
    done = end;
  };
  for (const TSQLMacroRef& ref : MacroRefs(sql)) {
    copyPiece(ref.Pos);
    // Table-name macros never call valueOf; every other macro's value goes through MacroText, and
    // any refusal throws out of ExpandMacros.
    out.Text += ref.Place == TMacroPlace::TableName ? MacroText(ref, {}) : MacroText(ref, valueOf(ref.Name));
    // Skips the macro text, brackets included, in the template.
    done = ref.Pos + ref.Length;
  }
  // Copies the tail after the last macro, with its parameters.
  copyPiece(sql.size());
  return out;
}

}  // namespace orvex
