#include "demo/DemoPractice.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <set>
#include <string_view>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"

namespace orvex {

namespace {

// ---------------------------------------------------------------------------
// Randomness that is the same on every platform and library: SplitMix64 and
// integer arithmetic only (no standard distributions, no floating point).

class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (0 for n <= 1).
  int Below(int n) {
    if (n <= 1) return 0;
    return static_cast<int>((static_cast<unsigned __int128>(Next()) * static_cast<unsigned>(n)) >> 64);
  }
  int Between(int lo, int hi) { return hi <= lo ? lo : lo + Below(hi - lo + 1); }
  bool PerMille(int chance) { return Below(1000) < chance; }
  bool Percent(int chance) { return Below(100) < chance; }
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
  }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  std::uint64_t state_;
};

std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  TRandom r(a * 0x100000001B3ull ^ (b + 0x632BE59BD9B4E019ull));
  return r.Next();
}

// A value held in tenths (or hundredths) written with the Norwegian decimal
// comma: Dec(54, 1) = "5,4", Dec(132, 2) = "1,32".
std::string Dec(int value, int decimals) {
  int scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string s = value < 0 ? "-" : "";
  const int v = value < 0 ? -value : value;
  s += std::to_string(v / scale);
  if (decimals > 0) {
    std::string frac = std::to_string(v % scale);
    s += "," + std::string(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
  }
  return s;
}

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// ---------------------------------------------------------------------------
// Dates: whole day numbers (days since 1899-12-30) and minutes of the day, so
// that no rounding of fractions can make two runs differ.

struct TStamp {
  int Day = 0;
  int Minute = 0;
};

std::tm ToTm(int day, int minute) {
  int y, m, d;
  DecodeDate(static_cast<TDateTime>(day), y, m, d);
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = minute / 60;
  t.tm_min = minute % 60;
  t.tm_isdst = 0;
  return t;
}

int YearOfDay(int day) { return YearOf(static_cast<TDateTime>(day)); }
int MonthOfDay(int day) { return MonthOf(static_cast<TDateTime>(day)); }

// Monday..Friday; a weekend day moves back to the Friday before.
int Weekday(int day) {
  const int dow = DayOfWeek(static_cast<TDateTime>(day));  // 1 Sunday .. 7 Saturday
  if (dow == 1) return day - 2;
  if (dow == 7) return day - 1;
  return day;
}

// Whole years from `dob` to `day`.
int AgeAt(int dob, int day) {
  int y1, m1, d1, y2, m2, d2;
  DecodeDate(static_cast<TDateTime>(dob), y1, m1, d1);
  DecodeDate(static_cast<TDateTime>(day), y2, m2, d2);
  int age = y2 - y1;
  if (m2 < m1 || (m2 == m1 && d2 < d1)) --age;
  return age;
}

const std::array<std::string_view, 12> kMonthNames{"januar", "februar", "mars",      "april",   "mai",      "juni",
                                                  "juli",   "august",  "september", "oktober", "november", "desember"};

std::string DateText(int day) {
  int y, m, d;
  DecodeDate(static_cast<TDateTime>(day), y, m, d);
  return Two(d) + "." + Two(m) + "." + std::to_string(y);
}

std::string MonthYearText(int day) {
  return std::string(kMonthNames[static_cast<std::size_t>(MonthOfDay(day) - 1)]) + " " +
         std::to_string(YearOfDay(day));
}

// ---------------------------------------------------------------------------
// Names and places: common Norwegian names, freely combined.

const std::array<std::string_view, 40> kWomenOlder{
    "Anne",   "Inger",    "Kari",     "Marit",  "Ingrid", "Liv",     "Eva",    "Berit",  "Astrid", "Bjørg",
    "Hilde",  "Solveig",  "Marianne", "Randi",  "Ragnhild", "Kirsten", "Gunn",  "Wenche", "Åse",    "Tone",
    "Grete",  "Elisabeth", "Torill",  "Turid",  "Unni",   "Reidun",  "Sissel", "Gerd",   "Karin",  "Jorunn",
    "Else",   "Aud",      "Ellen",    "Heidi",  "Laila",  "Mona",    "Bente",  "Hege",   "Anita",  "Ruth"};
const std::array<std::string_view, 40> kWomenYounger{
    "Ida",    "Nora",    "Emma",   "Sara",   "Thea",    "Ingrid",  "Maja",   "Ella",   "Linnea", "Sofie",
    "Silje",  "Julie",   "Camilla", "Kristin", "Marte", "Hanne",   "Maria",  "Tonje",  "Ingeborg", "Live",
    "Vilde",  "Frida",   "Hedda",  "Amalie", "Mathilde", "Tiril", "Karoline", "Ane",  "Marie",  "Helene",
    "Stine",  "Lene",    "Kine",   "Malin",  "Oda",     "Selma",   "Olivia", "Astrid", "Eline",  "Synne"};
const std::array<std::string_view, 40> kMenOlder{
    "Jan",    "Per",    "Bjørn",  "Ole",    "Lars",    "Kjell",  "Knut",   "Arne",   "Svein",  "Hans",
    "Geir",   "Tor",    "Morten", "Terje",  "Odd",     "Erik",   "Rune",   "Trond",  "Tore",   "Harald",
    "Olav",   "Øyvind", "Ståle",  "Leif",   "Rolf",    "Egil",   "Sverre", "Gunnar", "Roar",   "Dag",
    "Helge",  "Frode",  "Steinar", "Jon",   "Asbjørn", "Reidar", "Nils",   "Einar",  "Kåre",   "Tormod"};
const std::array<std::string_view, 40> kMenYounger{
    "Jonas",  "Magnus", "Henrik", "Kristian", "Andreas", "Martin", "Thomas",  "Sindre", "Emil",   "Oskar",
    "Filip",  "Aksel",  "Jakob",  "Noah",     "William", "Even",   "Håkon",   "Sander", "Mathias", "Tobias",
    "Eirik",  "Vegard", "Jørgen", "Fredrik",  "Simen",   "Ola",    "Elias",   "Lukas",  "Isak",   "Johannes",
    "Sebastian", "Adrian", "Markus", "Daniel", "Kasper", "Marius", "Anders",  "Petter", "Espen",  "Torbjørn"};
const std::array<std::string_view, 80> kLastNames{
    "Hansen",    "Johansen",  "Olsen",      "Larsen",    "Andersen",   "Pedersen",  "Nilsen",    "Kristiansen",
    "Jensen",    "Karlsen",   "Johnsen",    "Pettersen", "Eriksen",    "Berg",      "Haugen",    "Hagen",
    "Johannessen", "Andreassen", "Jacobsen", "Dahl",     "Jørgensen",  "Henriksen", "Lund",      "Halvorsen",
    "Sørensen",  "Jakobsen",  "Moen",       "Gundersen", "Iversen",    "Strand",    "Solberg",   "Svendsen",
    "Eide",      "Knutsen",   "Martinsen",  "Paulsen",   "Bakken",     "Kristoffersen", "Mathisen", "Lie",
    "Amundsen",  "Rasmussen", "Lunde",      "Solheim",   "Berge",      "Moe",       "Nygård",    "Bakke",
    "Kristensen", "Fredriksen", "Holm",     "Lien",      "Hauge",      "Andresen",  "Knudsen",   "Evensen",
    "Sæther",    "Aas",       "Myhre",      "Haugland",  "Thomassen",  "Sivertsen", "Simonsen",  "Danielsen",
    "Berntsen",  "Sandvik",   "Rønning",    "Arnesen",   "Næss",       "Vik",       "Haug",      "Ellingsen",
    "Thorsen",   "Birkeland", "Isaksen",    "Ruud",      "Strøm",      "Tangen",    "Ødegård",   "Brekke"};
const std::array<std::string_view, 16> kStreets{
    "Storgata",  "Kirkeveien", "Skolegata",  "Parkveien",    "Elvegata",    "Bjørkeveien", "Granveien", "Solbakken",
    "Fjellveien", "Stasjonsveien", "Nordre gate", "Sjøgata", "Løkkeveien", "Rosenvei",   "Furuveien", "Hagaløkka"};
struct TPlace {
  std::string_view PostCode;
  std::string_view City;
};
const std::array<TPlace, 6> kPlaces{{{"2000", "Lillestrøm"},
                                     {"2004", "Lillestrøm"},
                                     {"2007", "Kjeller"},
                                     {"2010", "Strømmen"},
                                     {"2013", "Skjetten"},
                                     {"2016", "Frogner"}}};

// ---------------------------------------------------------------------------
// The schema.

constexpr std::string_view kDateTimeMark = "{DATETIME}";

const std::array<std::string_view, 27> kSchema{
    "CREATE TABLE Users (UserId INTEGER NOT NULL PRIMARY KEY, Signature VARCHAR(10) NOT NULL, "
    "FirstName VARCHAR(40) NOT NULL, LastName VARCHAR(40) NOT NULL, Title VARCHAR(20) NOT NULL, "
    "IsDoctor INTEGER NOT NULL)",
    "CREATE TABLE Person (PersonId INTEGER NOT NULL PRIMARY KEY, NationalId VARCHAR(11) NOT NULL UNIQUE, "
    "DOB DATE NOT NULL, PersNo VARCHAR(5) NOT NULL, GenderId INTEGER NOT NULL, FstName VARCHAR(60) NOT NULL, "
    "LstName VARCHAR(60) NOT NULL, Street VARCHAR(80) NOT NULL, PostCode VARCHAR(4) NOT NULL, "
    "City VARCHAR(40) NOT NULL, RegularGP INTEGER REFERENCES Users (UserId))",
    // EventDate is the day number (days since 1899-12-30) that the visit
    // filters compare with; StartTime is the booked or actual time.
    "CREATE TABLE Contact (ContactId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), UserId INTEGER NOT NULL REFERENCES Users (UserId), "
    "StartTime {DATETIME} NOT NULL, EventDate INTEGER NOT NULL, ContactType VARCHAR(20) NOT NULL)",
    // DxSystem is the code system's number: 7170 ICPC-2, 7110 ICD-10.
    "CREATE TABLE Diagnosis (DiagnosisId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), ContactId INTEGER REFERENCES Contact (ContactId), "
    "DxDate {DATETIME} NOT NULL, DxCode VARCHAR(10) NOT NULL, DxText VARCHAR(100) NOT NULL, "
    "DxSystem INTEGER NOT NULL, StartDate DATE, StopDate DATE)",
    "CREATE TABLE Prescription (PrescriptionId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), ContactId INTEGER REFERENCES Contact (ContactId), "
    "CreatedAt {DATETIME} NOT NULL, CreatedBy INTEGER NOT NULL REFERENCES Users (UserId), ATC VARCHAR(8) NOT NULL, "
    "DrugName VARCHAR(60) NOT NULL, Strength VARCHAR(30) NOT NULL, Dosage VARCHAR(80) NOT NULL)",
    "CREATE TABLE LabItem (ItemId INTEGER NOT NULL PRIMARY KEY, ItemName VARCHAR(60) NOT NULL, "
    "Unit VARCHAR(20) NOT NULL, RefRange VARCHAR(30) NOT NULL)",
    "CREATE TABLE LabResult (ResultId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), EventTime {DATETIME} NOT NULL, "
    "ItemId INTEGER NOT NULL REFERENCES LabItem (ItemId), ItemValue VARCHAR(20) NOT NULL)",
    "CREATE TABLE JournalNote (NoteId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), ContactId INTEGER REFERENCES Contact (ContactId), "
    "CreatedAt {DATETIME} NOT NULL, CreatedBy INTEGER NOT NULL REFERENCES Users (UserId), "
    "NoteText VARCHAR(4000) NOT NULL)",
    "CREATE TABLE FormEntry (EntryId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), EventTime {DATETIME} NOT NULL, "
    "FormName VARCHAR(40) NOT NULL, ItemText VARCHAR(400) NOT NULL, CompUser INTEGER NOT NULL REFERENCES Users (UserId))",
    "CREATE INDEX IxContactPerson ON Contact (PersonId)",
    "CREATE INDEX IxContactDate ON Contact (EventDate)",
    "CREATE INDEX IxDiagnosisPerson ON Diagnosis (PersonId)",
    "CREATE INDEX IxDiagnosisCode ON Diagnosis (DxCode)",
    "CREATE INDEX IxPrescriptionPerson ON Prescription (PersonId)",
    "CREATE INDEX IxLabResultPerson ON LabResult (PersonId)",
    "CREATE INDEX IxLabResultItem ON LabResult (ItemId)",
    "CREATE INDEX IxJournalNotePerson ON JournalNote (PersonId)",
    "CREATE INDEX IxFormEntryPerson ON FormEntry (PersonId)",
    // The views the Tindra templates read. Signatures stand for users.
    "CREATE VIEW ViewOrvexUser AS SELECT UserId, Signature AS UserName FROM Users",
    "CREATE VIEW ViewOrvexLablist AS SELECT ItemId, ItemName AS ItemVarName FROM LabItem",
    "CREATE VIEW ViewOrvexPatient AS SELECT p.PersonId, p.DOB, p.PersNo, p.GenderId, p.FstName, p.LstName, "
    "u.Signature AS Investor FROM Person p LEFT JOIN Users u ON u.UserId = p.RegularGP",
    "CREATE VIEW ViewOrvexDx AS SELECT PersonId, DxDate, DxCode, DxText, DxSystem, StartDate, StopDate "
    "FROM Diagnosis",
    "CREATE VIEW ViewOrvexRx AS SELECT PersonId, CreatedAt, ATC, DrugName, Strength FROM Prescription",
    "CREATE VIEW ViewOrvexNoteFree AS SELECT n.PersonId, n.CreatedAt, n.NoteText, u.Signature AS CreatedBy "
    "FROM JournalNote n LEFT JOIN Users u ON u.UserId = n.CreatedBy",
    "CREATE VIEW ViewOrvexNoteCRF AS SELECT f.PersonId, f.EventTime, f.ItemText, u.Signature AS CompUser "
    "FROM FormEntry f LEFT JOIN Users u ON u.UserId = f.CompUser",
    "CREATE VIEW ViewOrvexLab AS SELECT PersonId, EventTime, ItemId, ItemValue FROM LabResult",
    "CREATE VIEW ViewOrvexVisits AS SELECT PersonId, EventDate FROM Contact"};

}  // namespace

// ---------------------------------------------------------------------------
// What the practice codes and prescribes.

namespace {

enum TLabItemId : int {
  liCholesterol = 1,
  liHdl,
  liLdl,
  liTriglycerides,
  liHbA1c,
  liGlucoseFasting,
  liGlucose,
  liCreatinine,
  liEgfr,
  liAcr,
  liHb,
  liTsh,
  liPotassium,
  liCrp,
  liInr,
  liAlat,
  liPsa,
  liFerritin,
  liBloodPressure,
  liLeukocytes,
};

struct TLabItemDef {
  int Id;
  std::string_view Name;
  std::string_view Unit;
  std::string_view Ref;
};

// Names as Norwegian laboratories print them.
const std::array<TLabItemDef, 20> kLabItems{{
    {liCholesterol, "S-Kolesterol", "mmol/l", "2,9-6,1"},
    {liHdl, "S-HDL-kolesterol", "mmol/l", "1,0-2,7"},
    {liLdl, "S-LDL-kolesterol", "mmol/l", "1,2-4,3"},
    {liTriglycerides, "S-Triglyserider", "mmol/l", "0,45-2,6"},
    {liHbA1c, "B-HbA1c", "%", "4,0-6,0"},
    {liGlucoseFasting, "fP-Glukose", "mmol/l", "4,0-6,0"},
    {liGlucose, "P-Glukose", "mmol/l", "4,0-7,7"},
    {liCreatinine, "S-Kreatinin", "µmol/l", "45-105"},
    {liEgfr, "eGFR", "ml/min/1,73m²", ">60"},
    {liAcr, "U-Alb/Krea ratio", "mg/mmol", "<3,0"},
    {liHb, "B-Hb", "g/dl", "11,7-17,0"},
    {liTsh, "S-TSH", "mIE/l", "0,5-3,6"},
    {liPotassium, "S-Kalium", "mmol/l", "3,5-4,4"},
    {liCrp, "S-CRP", "mg/l", "<5"},
    {liInr, "INR", "", "2,0-3,0"},
    {liAlat, "S-ALAT", "U/l", "10-70"},
    {liPsa, "S-PSA", "µg/l", "<4,0"},
    {liFerritin, "S-Ferritin", "µg/l", "15-200"},
    {liBloodPressure, "Blodtrykk", "mmHg", ""},
    {liLeukocytes, "B-Leukocytter", "10^9/l", "3,5-10,0"},
}};

struct TDrug {
  std::string_view Atc;
  std::string_view Name;
  std::string_view Strength;
  std::string_view Dosage;
};

// Blood pressure, heart and vessels.
constexpr TDrug kRamipril{"C09AA05", "Ramipril", "5 mg", "1 tablett daglig"};
constexpr TDrug kEnalapril{"C09AA02", "Enalapril", "10 mg", "1 tablett daglig"};
constexpr TDrug kZestril{"C09AA03", "Zestril", "10 mg", "1 tablett daglig"};
constexpr TDrug kLosartan{"C09CA01", "Losartan", "50 mg", "1 tablett daglig"};
constexpr TDrug kAtacand{"C09CA06", "Atacand", "16 mg", "1 tablett daglig"};
constexpr TDrug kAmlodipin{"C08CA01", "Amlodipin", "5 mg", "1 tablett daglig"};
constexpr TDrug kEsidrex{"C03AA03", "Esidrex", "25 mg", "1/2 tablett daglig"};
constexpr TDrug kSeloZok{"C07AB02", "Selo-Zok", "50 mg", "1 tablett daglig"};
constexpr TDrug kFurix{"C03CA01", "Furix", "40 mg", "1 tablett morgen"};
constexpr TDrug kSpirix{"C03DA01", "Spirix", "25 mg", "1 tablett daglig"};
constexpr TDrug kModuretic{"C03EA01", "Moduretic mite", "2,5 mg/25 mg", "1 tablett daglig"};
constexpr TDrug kNitro{"C01DA02", "Nitroglycerin", "0,5 mg", "1 resoriblett ved brystsmerter"};
constexpr TDrug kSimvastatin{"C10AA01", "Simvastatin", "40 mg", "1 tablett om kvelden"};
constexpr TDrug kAtorvastatin{"C10AA05", "Atorvastatin", "20 mg", "1 tablett daglig"};
constexpr TDrug kRosuvastatin{"C10AA07", "Rosuvastatin", "10 mg", "1 tablett daglig"};
constexpr TDrug kAlbyl{"B01AC06", "Albyl-E", "75 mg", "1 tablett daglig"};
constexpr TDrug kPlavix{"B01AC04", "Plavix", "75 mg", "1 tablett daglig"};
constexpr TDrug kMarevan{"B01AA03", "Marevan", "2,5 mg", "Etter skjema"};
constexpr TDrug kEliquis{"B01AF02", "Eliquis", "5 mg", "1 tablett morgen og kveld"};
constexpr TDrug kXarelto{"B01AF01", "Xarelto", "20 mg", "1 tablett daglig"};
// Diabetes.
constexpr TDrug kMetformin{"A10BA02", "Metformin", "1000 mg", "1 tablett morgen og kveld"};
constexpr TDrug kJanuvia{"A10BH01", "Januvia", "100 mg", "1 tablett daglig"};
constexpr TDrug kVictoza{"A10BJ02", "Victoza", "6 mg/ml", "1,2 mg s.c. daglig"};
constexpr TDrug kLantus{"A10AE04", "Lantus", "100 E/ml", "Etter avtale, om kvelden"};
constexpr TDrug kNovoRapid{"A10AB05", "NovoRapid", "100 E/ml", "Etter avtale til måltider"};
// Lungs, thyroid, mood.
constexpr TDrug kVentoline{"R03AC02", "Ventoline", "0,1 mg/dose", "1-2 inhalasjoner ved behov"};
constexpr TDrug kSeretide{"R03AK06", "Seretide", "50/250 mikrog", "1 inhalasjon morgen og kveld"};
constexpr TDrug kSpiriva{"R03BB04", "Spiriva", "18 mikrog", "1 inhalasjon daglig"};
constexpr TDrug kLevaxin{"H03AA01", "Levaxin", "100 mikrog", "1 tablett morgen"};
constexpr TDrug kCipralex{"N06AB10", "Cipralex", "10 mg", "1 tablett daglig"};
constexpr TDrug kSertralin{"N06AB06", "Sertralin", "50 mg", "1 tablett daglig"};
constexpr TDrug kFolsyre{"B03BB01", "Folsyre", "0,4 mg", "1 tablett daglig"};
// Short courses.
constexpr TDrug kIbux{"M01AE01", "Ibux", "400 mg", "1 tablett inntil 3 ganger daglig"};
constexpr TDrug kNaproxen{"M01AE02", "Naproxen", "500 mg", "1 tablett morgen og kveld"};
constexpr TDrug kVoltaren{"M01AB05", "Voltaren", "50 mg", "1 tablett inntil 3 ganger daglig"};
constexpr TDrug kKlacid{"J01FA09", "Klacid", "250 mg", "1 tablett morgen og kveld i 7 dager"};
constexpr TDrug kEryMax{"J01FA01", "Ery-Max", "250 mg", "2 kapsler 2 ganger daglig i 7 dager"};
constexpr TDrug kNobligan{"N02AX02", "Nobligan", "50 mg", "1-2 kapsler inntil 3 ganger daglig"};
constexpr TDrug kTramadol{"N02AX02", "Tramadol", "50 mg", "1 kapsel inntil 4 ganger daglig"};
constexpr TDrug kParacet{"N02BE01", "Paracet", "500 mg", "2 tabletter inntil 4 ganger daglig"};
constexpr TDrug kApocillin{"J01CE02", "Apocillin", "660 mg", "1 tablett 4 ganger daglig i 10 dager"};
constexpr TDrug kSelexid{"J01CA08", "Selexid", "200 mg", "1 tablett 3 ganger daglig i 3 dager"};
constexpr TDrug kAmoxicillin{"J01CA04", "Amoxicillin", "500 mg", "1 kapsel 3 ganger daglig i 7 dager"};
constexpr TDrug kLocoid{"D07AB02", "Locoid", "0,1 %", "Smøres 1-2 ganger daglig"};
constexpr TDrug kImovane{"N05CF01", "Imovane", "7,5 mg", "1 tablett ved behov om kvelden"};

struct TDxCode {
  std::string_view Code;
  std::string_view Text;
  int System;
};

constexpr int kIcpc2 = 7170;
constexpr int kIcd10 = 7110;

constexpr TDxCode kK74{"K74", "Angina pectoris", kIcpc2};
constexpr TDxCode kK75{"K75", "Akutt hjerteinfarkt", kIcpc2};
constexpr TDxCode kK76{"K76", "Kronisk iskemisk hjertesykdom", kIcpc2};
constexpr TDxCode kK77{"K77", "Hjertesvikt", kIcpc2};
constexpr TDxCode kK78{"K78", "Atrieflimmer/-flutter", kIcpc2};
constexpr TDxCode kK86{"K86", "Hypertensjon ukomplisert", kIcpc2};
constexpr TDxCode kK87{"K87", "Hypertensjon med organkomplikasjoner", kIcpc2};
constexpr TDxCode kK89{"K89", "Transitorisk cerebral iskemi", kIcpc2};
constexpr TDxCode kK90{"K90", "Hjerneslag", kIcpc2};
constexpr TDxCode kK92{"K92", "Perifer vaskulær sykdom IKA", kIcpc2};
constexpr TDxCode kT89{"T89", "Diabetes type 1", kIcpc2};
constexpr TDxCode kT90{"T90", "Diabetes type 2", kIcpc2};
constexpr TDxCode kT93{"T93", "Lipidforstyrrelse", kIcpc2};
constexpr TDxCode kT86{"T86", "Hypotyreose/myksødem", kIcpc2};
constexpr TDxCode kR95{"R95", "Kronisk obstruktiv lungesykdom", kIcpc2};
constexpr TDxCode kR96{"R96", "Astma", kIcpc2};
constexpr TDxCode kP76{"P76", "Depresjon", kIcpc2};
constexpr TDxCode kW78{"W78", "Svangerskap", kIcpc2};
constexpr TDxCode kW29{"W29", "Svangerskapssymptomer/-plager IKA", kIcpc2};
constexpr TDxCode kI21{"I21", "Akutt hjerteinfarkt", kIcd10};
constexpr TDxCode kI48{"I48", "Atrieflimmer og atrieflutter", kIcd10};
constexpr TDxCode kI50{"I50", "Hjertesvikt", kIcd10};
constexpr TDxCode kI10{"I10", "Essensiell (primær) hypertensjon", kIcd10};
constexpr TDxCode kI63{"I63", "Hjerneinfarkt", kIcd10};
constexpr TDxCode kG45{"G45", "Forbigående cerebral iskemi", kIcd10};
constexpr TDxCode kI702{"I702", "Aterosklerose i ekstremitetsarterier, claudicatio", kIcd10};
constexpr TDxCode kE109{"E109", "Diabetes mellitus type 1 uten komplikasjoner", kIcd10};
constexpr TDxCode kE119{"E119", "Diabetes mellitus type 2 uten komplikasjoner", kIcd10};
constexpr TDxCode kE78{"E78", "Forstyrrelser i lipoproteinmetabolismen", kIcd10};
constexpr TDxCode kJ449{"J449", "Kronisk obstruktiv lungesykdom, uspesifisert", kIcd10};
constexpr TDxCode kZ34{"Z34", "Kontroll av normalt svangerskap", kIcd10};

struct TAcute {
  TDxCode Dx;
  std::string_view Note;
  const TDrug* Drug;  // may be null
  bool Crp;           // a CRP is taken
  bool Child;         // typical for children
};

const std::array<TAcute, 14> kAcute{{
    {{"R74", "Akutt øvre luftveisinfeksjon", kIcpc2},
     "Tett nese, sår hals og hoste i 4 dager. Temp 37,8. Ører og svelg uten funn. Lunger: normale "
     "respirasjonslyder. Råd om symptomatisk behandling.",
     nullptr, true, true},
    {{"H71", "Akutt mellomørebetennelse", kIcpc2},
     "Øreverk høyre side siden i natt, feber 38,5. Rød og bulende trommehinne høyre. Starter antibiotika.",
     &kApocillin, false, true},
    {{"R76", "Akutt tonsillitt/peritonsillær abscess", kIcpc2},
     "Sår hals og feber i 3 dager, hovne lymfeknuter på halsen. Belegg på tonsillene. Strep A positiv.",
     &kApocillin, true, true},
    {{"D73", "Gastroenteritt antatt infeksiøs", kIcpc2},
     "Oppkast og diaré siden i går. Drikker godt, ikke tegn på dehydrering. Råd om væske og hvile.", nullptr,
     false, true},
    {{"U71", "Cystitt/urinveisinfeksjon IKA", kIcpc2},
     "Svie ved vannlating og hyppig vannlating i 2 dager. Ikke feber. U-stix: leukocytter ++, nitritt positiv.",
     &kSelexid, false, false},
    {{"L03", "Korsryggsymptomer/-plager", kIcpc2},
     "Vondt i korsryggen etter hagearbeid. Ingen utstråling, normal kraft og sensibilitet i bena. Råd om å holde "
     "seg i aktivitet.",
     &kParacet, false, false},
    {{"S88", "Kontaktdermatitt/annet eksem", kIcpc2},
     "Kløende utslett på hendene i 2 uker, tørr og sprukken hud. Eksem. Råd om fuktighetskrem.", &kLocoid, false,
     false},
    {{"L91", "Artrose IKA", kIcpc2},
     "Vondt i knærne ved gange, verst i trapper. Lett hevelse, ingen rødme. Artrose. Råd om trening.", &kParacet,
     false, false},
    {{"A04", "Slapphet/tretthet", kIcpc2},
     "Sliten og uopplagt i flere uker. Sover greit. Ingen vekttap. Tar blodprøver.", nullptr, true, false},
    {{"R78", "Akutt bronkitt/bronkiolitt", kIcpc2},
     "Hoste med oppspytt i 10 dager, ikke feber nå. Spredte knatrelyder som forsvinner ved hoste. Bronkitt.",
     nullptr, true, false},
    {{"L92", "Skuldersyndrom", kIcpc2},
     "Smerter i høyre skulder ved løft over hodet. Smertebue 70-120 grader. Impingement. Henvist til fysioterapi.",
     nullptr, false, false},
    {{"N01", "Hodepine", kIcpc2},
     "Hodepine i pannen mot slutten av arbeidsdagen. Nevrologisk undersøkelse uten funn. Spenningshodepine.",
     nullptr, false, false},
    {{"P06", "Søvnforstyrrelse", kIcpc2},
     "Sover dårlig etter dødsfall i familien, våkner tidlig. Søvnhygiene gjennomgått. Kortvarig sovemedisin.",
     &kImovane, false, false},
    {{"R81", "Lungebetennelse", kIcpc2},
     "Feber og hoste i 5 dager, tung pust. Knatrelyder basalt venstre. Pneumoni.", &kAmoxicillin, true, false},
}};

}  // namespace

// ---------------------------------------------------------------------------
// The practice in memory: one row struct per table.

namespace {

struct TUserRow {
  int Id;
  std::string Signature, FirstName, LastName, Title;
  int IsDoctor;
};
struct TPersonRow {
  int Id;
  std::string NationalId;
  int Dob;
  std::string PersNo;
  int Gender;
  std::string FirstName, LastName, Street, PostCode, City;
  int Gp;
};
struct TContactRow {
  int Id, Person, User;
  TStamp Start;
  std::string Type;
};
struct TDxRow {
  int Id, Person, Contact;
  TStamp Date;
  std::string Code, Text;
  int System;
  int StartDay, StopDay;  // -1: none
};
struct TRxRow {
  int Id, Person, Contact;
  TStamp At;
  int By;
  std::string Atc, Name, Strength, Dosage;
};
struct TLabRow {
  int Id, Person;
  TStamp At;
  int Item;
  std::string Value;
};
struct TNoteRow {
  int Id, Person, Contact;
  TStamp At;
  int By;
  std::string Text;
};
struct TFormRow {
  int Id, Person;
  TStamp At;
  std::string Form, Text;
  int By;
};

constexpr int kDoctorA = 101;
constexpr int kDoctorB = 102;
constexpr int kNurse = 103;
constexpr int kFirstPersonId = 1001;

enum class TSmoking : std::uint8_t { Unknown, Never, Ex, Current };
enum class TPair : std::uint8_t { None, WarfarinNsaid, SimvastatinMacrolide, AceKSparing, SsriTramadol };

// Who a patient is and what the history will hold; drawn before any row.
struct TPlan {
  int Id = 0;
  int Sex = 1;  // 1 male, 2 female
  int Dob = 0;
  int Age = 0;
  int Gp = kDoctorA;
  bool New = false;
  bool Risk = false;
  bool Hypertension = false, Dyslipidaemia = false, Diabetes2 = false, Diabetes1 = false, Coronary = false,
       Stroke = false, Tia = false, Pad = false, Af = false, HeartFailure = false, Copd = false, Asthma = false,
       Hypothyroid = false, Depression = false;
  TSmoking Smoking = TSmoking::Unknown;
  int Cigarettes = 0;
  int QuitYears = 0;
  bool Pregnant = false;
  int GestationWeek = 0;
  TPair Pair = TPair::None;
  int AppointmentDay = -1;  // a booking today or tomorrow
  int AppointmentMinute = 0;
  int AppointmentUser = 0;

  bool Adult() const { return Age >= 18; }
  bool Diabetic() const { return Diabetes1 || Diabetes2; }
  bool CardioDisease() const { return Coronary || Stroke || Tia || Pad; }
  bool Chronic() const {
    return Hypertension || Dyslipidaemia || Diabetic() || CardioDisease() || Af || HeartFailure || Copd ||
           Asthma || Hypothyroid || Depression;
  }
};

}  // namespace

struct TDemoPractice::TModel {
  TDemoOptions Options;
  TDemoSummary Summary;
  int Today = 0;
  std::vector<TUserRow> Users;
  std::vector<TPersonRow> Persons;
  std::vector<TContactRow> Contacts;
  std::vector<TDxRow> Diagnoses;
  std::vector<TRxRow> Prescriptions;
  std::vector<TLabRow> Labs;
  std::vector<TNoteRow> Notes;
  std::vector<TFormRow> Forms;
  std::vector<TPlan> Plans;

  void Build();
  void DrawPatients(TRandom& rng);
  void AssignProfiles(TRandom& rng);
  void AssignPairs(TRandom& rng);
  void BookAppointments(TRandom& rng);
  void Summarise();
};

namespace {

// An 11-digit national identity number: DDMMYY, a three-digit individual
// number whose range follows the century and whose last digit is odd for men
// and even for women, and two check digits. Retries until both check digits
// exist and the number is not taken yet.
std::string NationalIdFor(int dob, int sex, TRandom& rng, std::set<std::string>& taken) {
  int y, m, d;
  DecodeDate(static_cast<TDateTime>(dob), y, m, d);
  const std::string date = Two(d) + Two(m) + Two(y % 100);
  for (;;) {
    // Individual numbers 500-999 belong to births from 2000, 000-499 and
    // (from 1940) 900-999 to the twentieth century.
    int low = 0, count = 250;
    if (y >= 2000) {
      low = 500;
    } else if (y >= 1940 && rng.Percent(20)) {
      low = 900;
      count = 50;
    }
    const int individual = low + 2 * rng.Below(count) + (sex == 1 ? 1 : 0);
    const std::string digits = std::to_string(individual);
    std::string id = date + std::string(3 - digits.size(), '0') + digits;
    static constexpr std::array<int, 9> w1{3, 7, 6, 1, 8, 9, 4, 5, 2};
    static constexpr std::array<int, 10> w2{5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    int s = 0;
    for (std::size_t i = 0; i < 9; ++i) s += (id[i] - '0') * w1[i];
    int k1 = 11 - s % 11;
    if (k1 == 11) k1 = 0;
    if (k1 == 10) continue;
    id += static_cast<char>('0' + k1);
    s = 0;
    for (std::size_t i = 0; i < 10; ++i) s += (id[i] - '0') * w2[i];
    int k2 = 11 - s % 11;
    if (k2 == 11) k2 = 0;
    if (k2 == 10) continue;
    id += static_cast<char>('0' + k2);
    if (taken.insert(id).second) return id;
  }
}

// Ages of a GP list: a fifth children, a fifth 65 and over.
int DrawAge(TRandom& rng) {
  const int r = rng.Below(100);
  if (r < 19) return rng.Between(0, 17);
  if (r < 46) return rng.Between(18, 39);
  if (r < 79) return rng.Between(40, 64);
  if (r < 94) return rng.Between(65, 79);
  return rng.Between(80, 96);
}

}  // namespace

void TDemoPractice::TModel::DrawPatients(TRandom& rng) {
  std::set<std::string> taken;
  for (int i = 0; i < Options.Patients; ++i) {
    TPlan p;
    p.Id = kFirstPersonId + i;
    p.Sex = rng.Percent(50) ? 1 : 2;
    const int age = DrawAge(rng);
    // A birthday spread over the year; the age is recomputed from it.
    p.Dob = Today - (age * 365 + age / 4) - rng.Below(365);
    p.Age = AgeAt(p.Dob, Today);
    p.Gp = rng.Percent(50) ? kDoctorA : kDoctorB;
    Plans.push_back(p);

    TPersonRow row;
    row.Id = p.Id;
    row.Dob = p.Dob;
    row.Gender = p.Sex;
    row.NationalId = NationalIdFor(p.Dob, p.Sex, rng, taken);
    row.PersNo = row.NationalId.substr(6);
    const bool older = YearOfDay(p.Dob) < 1975;
    if (p.Sex == 2)
      row.FirstName = older ? rng.Pick(kWomenOlder) : rng.Pick(kWomenYounger);
    else
      row.FirstName = older ? rng.Pick(kMenOlder) : rng.Pick(kMenYounger);
    if (rng.Percent(12)) {
      // A double first name now and then: "Anne Marit", "Per Olav".
      std::string second = p.Sex == 2 ? std::string(rng.Pick(kWomenOlder)) : std::string(rng.Pick(kMenOlder));
      if (second != row.FirstName) row.FirstName += " " + second;
    }
    row.LastName = rng.Pick(kLastNames);
    row.Street = std::string(rng.Pick(kStreets)) + " " + std::to_string(rng.Between(1, 60));
    const TPlace& place = rng.Pick(kPlaces);
    row.PostCode = place.PostCode;
    row.City = place.City;
    row.Gp = p.Gp;
    Persons.push_back(row);
  }
}

namespace {

// Members of `pool` in a random order that puts those with a larger weight
// (1..100) earlier; ties keep the pool's order.
std::vector<int> WeightedOrder(const std::vector<int>& pool, const std::vector<int>& weight, TRandom& rng) {
  std::vector<std::pair<std::int64_t, int>> keyed;
  keyed.reserve(pool.size());
  for (std::size_t i = 0; i < pool.size(); ++i)
    keyed.emplace_back(static_cast<std::int64_t>(rng.Below(1000000)) * 100 / std::max(1, weight[i]), pool[i]);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

std::vector<int> Shuffled(std::vector<int> v, TRandom& rng) {
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<std::size_t>(rng.Below(static_cast<int>(i)))]);
  return v;
}

TSmoking DrawNonSmoker(TRandom& rng, int exPercent, int neverPercent) {
  const int r = rng.Below(100);
  if (r < exPercent) return TSmoking::Ex;
  if (r < exPercent + neverPercent) return TSmoking::Never;
  return TSmoking::Unknown;
}

}  // namespace

void TDemoPractice::TModel::AssignProfiles(TRandom& rng) {
  const int n = static_cast<int>(Plans.size());
  std::vector<int> adults, all;
  for (int i = 0; i < n; ++i) {
    all.push_back(i);
    if (Plans[static_cast<std::size_t>(i)].Adult()) adults.push_back(i);
  }

  // Newly listed patients have no history yet: about 2 %.
  const int newCount = n < 10 ? 0 : std::max(1, (n + 25) / 50);
  {
    const std::vector<int> order = Shuffled(all, rng);
    for (int k = 0; k < newCount; ++k) Plans[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])].New = true;
  }

  // A third of the adults carry cardiovascular disease or risk factors,
  // more often the older ones.
  std::vector<int> pool, weight;
  for (int i : adults) {
    const TPlan& p = Plans[static_cast<std::size_t>(i)];
    if (p.New) continue;
    pool.push_back(i);
    weight.push_back(10 + std::max(0, p.Age - 30) * 2);
  }
  const int riskCount = std::min(static_cast<int>(pool.size()), (static_cast<int>(adults.size()) + 1) / 3);
  const std::vector<int> order = WeightedOrder(pool, weight, rng);
  for (int k = 0; k < riskCount; ++k) {
    TPlan& p = Plans[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    const int a = p.Age;
    p.Risk = true;
    p.Hypertension = rng.Percent(a >= 50 ? 55 : 30);
    p.Dyslipidaemia = rng.Percent(35);
    p.Diabetes2 = rng.Percent(a >= 45 ? 26 : 12);
    const bool smoker = a < 80 && rng.Percent(30);
    p.Coronary = a >= 50 && rng.Percent(16);
    p.Stroke = a >= 55 && rng.Percent(5);
    p.Tia = !p.Stroke && a >= 50 && rng.Percent(4);
    p.Pad = a >= 55 && rng.Percent(5);
    p.Af = a >= 60 && rng.Percent(14);
    p.HeartFailure = a >= 65 && rng.Percent(6);
    if (smoker) {
      p.Smoking = TSmoking::Current;
    } else if (!p.Hypertension && !p.Dyslipidaemia && !p.Diabetes2 && !p.CardioDisease() && !p.Af &&
               !p.HeartFailure) {
      // Nothing drawn: the commonest single factor of the age.
      if (a < 35)
        p.Smoking = TSmoking::Current;
      else
        p.Hypertension = true;
    }
    if (p.Smoking != TSmoking::Current) p.Smoking = DrawNonSmoker(rng, 40, 35);
  }

  // Type 1 diabetes: a few younger adults of the risk group.
  const int type1 = adults.size() < 30 ? 0 : std::max(1, static_cast<int>(adults.size()) / 150);
  int made = 0;
  for (int k = 0; k < riskCount && made < type1; ++k) {
    TPlan& p = Plans[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    if (p.Age <= 55 && !p.Diabetes2) {
      p.Diabetes1 = true;
      ++made;
    }
  }

  for (TPlan& p : Plans) {
    if (p.Adult() && !p.Risk && !p.New) p.Smoking = DrawNonSmoker(rng, 22, 50);
    if (p.Smoking == TSmoking::Current) p.Cigarettes = rng.Between(1, 5) * 5;
    if (p.Smoking == TSmoking::Ex) p.QuitYears = rng.Between(1, std::max(1, std::min(30, p.Age - 20)));
    if (p.New) continue;
    if (p.Age >= 45 && p.Smoking != TSmoking::Never && p.Smoking != TSmoking::Unknown && p.Risk)
      p.Copd = rng.Percent(p.Smoking == TSmoking::Current ? 25 : 10);
    p.Asthma = p.Age >= 5 && !p.Copd && rng.Percent(6);
    if (p.Adult()) {
      p.Hypothyroid = p.Sex == 2 && rng.Percent(7);
      p.Depression = rng.Percent(5);
    }
  }

  // Pregnant women: about 1 in 80 on the list, from healthy women 20-42.
  const int pregnantCount = n < 20 ? 0 : std::max(1, (n + 40) / 80);
  made = 0;
  for (int i : Shuffled(adults, rng)) {
    if (made >= pregnantCount) break;
    TPlan& p = Plans[static_cast<std::size_t>(i)];
    if (p.Sex != 2 || p.Age < 20 || p.Age > 42 || p.Risk || p.New || p.Chronic()) continue;
    p.Pregnant = true;
    p.GestationWeek = rng.Between(9, 38);
    p.Smoking = DrawNonSmoker(rng, 30, 50);
    if (p.Smoking == TSmoking::Ex) p.QuitYears = rng.Between(1, std::max(1, p.Age - 18));
    ++made;
  }
}

void TDemoPractice::TModel::AssignPairs(TRandom& rng) {
  const int n = static_cast<int>(Plans.size());
  const int count = n < 25 ? 0 : std::max(4, (n + 12) / 25);
  static constexpr std::array<TPair, 4> kinds{TPair::WarfarinNsaid, TPair::SimvastatinMacrolide, TPair::AceKSparing,
                                              TPair::SsriTramadol};
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  order = Shuffled(order, rng);
  for (int k = 0; k < count; ++k) {
    const TPair kind = kinds[static_cast<std::size_t>(k) % kinds.size()];
    // Someone who already has the condition the first drug treats, else
    // someone it fits.
    TPlan* preferred = nullptr;
    TPlan* fitting = nullptr;
    for (int i : order) {
      TPlan& p = Plans[static_cast<std::size_t>(i)];
      if (p.New || p.Pregnant || p.Pair != TPair::None || !p.Adult()) continue;
      bool has = false, fits = false;
      switch (kind) {
        case TPair::WarfarinNsaid:
          has = p.Af;
          fits = p.Risk && p.Age >= 60;
          break;
        case TPair::SimvastatinMacrolide:
          has = p.Dyslipidaemia || p.Coronary;
          fits = p.Risk && p.Age >= 40;
          break;
        case TPair::AceKSparing:
          has = p.Hypertension || p.HeartFailure;
          fits = p.Risk && p.Age >= 40;
          break;
        case TPair::SsriTramadol:
          has = p.Depression;
          fits = p.Age >= 25 && p.Age < 80;
          break;
        case TPair::None:
          break;
      }
      if (has && !preferred) preferred = &p;
      if (fits && !fitting) fitting = &p;
      if (preferred) break;
    }
    TPlan* p = preferred ? preferred : fitting;
    if (!p) continue;
    p->Pair = kind;
    switch (kind) {
      case TPair::WarfarinNsaid: p->Af = true; break;
      case TPair::SimvastatinMacrolide:
        if (!p->Coronary) p->Dyslipidaemia = true;
        break;
      case TPair::AceKSparing:
        if (!p->HeartFailure) p->Hypertension = true;
        break;
      case TPair::SsriTramadol: p->Depression = true; break;
      case TPair::None: break;
    }
  }
}

void TDemoPractice::TModel::BookAppointments(TRandom& rng) {
  const int n = static_cast<int>(Plans.size());
  const int perDoctor = std::clamp(n / 16, 1, 14);
  const int total = std::min(n, perDoctor * 2);
  std::vector<int> chosen;
  auto take = [&](auto&& wanted, int howMany) {
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    for (int i : Shuffled(order, rng)) {
      if (howMany <= 0 || static_cast<int>(chosen.size()) >= total) return;
      if (std::find(chosen.begin(), chosen.end(), i) != chosen.end()) continue;
      if (!wanted(Plans[static_cast<std::size_t>(i)])) continue;
      chosen.push_back(i);
      --howMany;
    }
  };
  // Today's list shows every kind of patient the rules care about.
  for (TPair kind : {TPair::WarfarinNsaid, TPair::SimvastatinMacrolide, TPair::AceKSparing, TPair::SsriTramadol})
    take([kind](const TPlan& p) { return p.Pair == kind; }, 1);
  take([](const TPlan& p) { return p.Diabetic(); }, 2);
  take([](const TPlan& p) { return p.Pregnant; }, 1);
  take([](const TPlan& p) { return p.Age >= 65; }, 2);
  take([](const TPlan& p) { return p.Smoking == TSmoking::Current; }, 1);
  take([](const TPlan& p) { return p.New; }, 1);
  take([](const TPlan& p) { return p.Age < 18; }, 1);
  take([](const TPlan&) { return true; }, total);

  std::array<int, 2> used{0, 0};
  for (int i : chosen) {
    TPlan& p = Plans[static_cast<std::size_t>(i)];
    int slot = p.Gp == kDoctorA ? 0 : 1;
    if (used[static_cast<std::size_t>(slot)] >= perDoctor) slot = 1 - slot;
    const int k = used[static_cast<std::size_t>(slot)]++;
    // Twenty-minute slots from 08:00 with lunch 11:20-12:00.
    int minute = 480 + 20 * k;
    if (minute >= 680) minute += 40;
    p.AppointmentDay = Today;
    p.AppointmentMinute = minute;
    p.AppointmentUser = slot == 0 ? kDoctorA : kDoctorB;
  }
  // A few bookings tomorrow, so that date ranges are told apart.
  int tomorrow = std::max(1, n / 40);
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  for (int i : Shuffled(order, rng)) {
    if (tomorrow <= 0) break;
    TPlan& p = Plans[static_cast<std::size_t>(i)];
    if (p.AppointmentDay >= 0) continue;
    p.AppointmentDay = Today + 1;
    p.AppointmentMinute = 480 + 20 * rng.Below(10);
    p.AppointmentUser = p.Gp;
    --tomorrow;
  }
}

// ---------------------------------------------------------------------------
// One patient's history: events drawn first, then written in date order so
// that values (weight, HbA1c, blood pressure under treatment) evolve.

namespace {

enum TCond : int {
  cHypertension,
  cDyslipidaemia,
  cDiabetes2,
  cDiabetes1,
  cCoronary,
  cStroke,
  cTia,
  cPad,
  cAf,
  cHeartFailure,
  cCopd,
  cAsthma,
  cHypothyroid,
  cDepression,
  cCondCount
};

enum TEventKind : int { evOnset, evControl, evAcute, evHealthCheck, evFlu, evPneumo, evInr, evPrenatal, evPair };

struct TEvent {
  int Day;
  int Kind;
  int Arg;
};

constexpr int kNever = -100000;

class THistory {
 public:
  THistory(TDemoPractice::TModel& model, const TPlan& plan, std::uint64_t seed);
  void Run();

 private:
  bool Has(TCond c) const;
  bool Active(TCond c, int day) const { return onset_[c] >= 0 && onset_[c] <= day; }
  int Doctor();
  int Minute() { return 480 + 15 * rng_.Below(31); }

  // Rows of the current contact.
  void NewContact(int day, int user, std::string_view type, int minute = -1);
  TStamp At(int plus) const { return {cur_.Day, std::min(cur_.Minute + plus, 23 * 60 + 59)}; }
  void AddNote(const std::vector<std::string>& parts);
  void AddDx(const TDxCode& dx, int startDay, bool acute);
  void AddRx(const TDrug& drug);
  void StartDrug(const TDrug& drug);
  bool OnDrug(const TDrug& drug) const;
  void RenewDrugs();
  void AddLab(int item, std::string value);
  void AddForm(std::string text);

  // Values as measured on the current day.
  void DrawBp(int& sys, int& dia);
  int NextA1c();
  std::string WeightText(bool withHeight);
  std::string Lipids(bool sentence);
  void Kidney(bool potassium);
  std::string SmokingSentence();
  void TellSmoking(std::vector<std::string>& parts);

  void Onset(TCond c, int day);
  void Control(int day);
  void Acute(int index, int day);
  void HealthCheck(int day);
  void Flu(int day);
  void Pneumo(int day);
  void Inr(int day);
  void Prenatal(int week, int day);
  void PairEvent(int day);
  void Booking();

  TDemoPractice::TModel& m_;
  const TPlan& p_;
  TRandom rng_;
  const int today_;
  int first_ = 0;
  std::array<int, cCondCount> onset_{};
  std::vector<TEvent> events_;

  struct TActiveDrug {
    const TDrug* Drug;
    int LastRx;
  };
  std::vector<TActiveDrug> drugs_;
  const TDrug* statin_ = nullptr;
  const TDrug* anticoagulant_ = nullptr;
  const TDxCode* hypertensionCode_ = &kK86;
  int bpDrugs_ = 0;
  bool diabetesSecondDrug_ = false;

  // The contact being written.
  int contact_ = 0;
  int user_ = 0;
  TStamp cur_;

  int height_ = 170, weight10_ = 700;
  int sys_ = 125, dia_ = 78;
  int a1c_ = 70, prevA1c_ = -1;
  int tc10_ = 50, hdl100_ = 140, tg100_ = 120, creat_ = 80, acr10_ = 10;
  int lmp_ = 0;
  int quitYear_ = 0;
  bool smokingTold_ = false;
  bool pregnancySeen_ = false;
  int lastLipids_ = kNever, lastKidney_ = kNever, lastAnnual_ = kNever, lastEye_ = kNever, lastSpiro_ = kNever,
      lastTsh_ = kNever;
};

THistory::THistory(TDemoPractice::TModel& model, const TPlan& plan, std::uint64_t seed)
    : m_(model), p_(plan), rng_(seed), today_(model.Today) {
  onset_.fill(-1);
  const bool woman = p_.Sex == 2;
  height_ = woman ? rng_.Between(158, 176) : rng_.Between(170, 192);
  int bmi10 = p_.Risk ? rng_.Between(240, 340) : rng_.Between(200, 290);
  if (p_.Diabetes2) bmi10 = rng_.Between(270, 380);
  weight10_ = bmi10 * height_ * height_ / 10000;
  if (p_.Hypertension) {
    sys_ = rng_.Between(146, 168);
    dia_ = rng_.Between(88, 100);
  } else if (p_.Pregnant) {
    sys_ = rng_.Between(104, 122);
    dia_ = rng_.Between(60, 76);
  } else if (p_.Risk) {
    sys_ = rng_.Between(118, 136);
    dia_ = rng_.Between(70, 84);
  } else {
    sys_ = rng_.Between(108, 130);
    dia_ = rng_.Between(64, 80);
  }
  a1c_ = p_.Diabetes1 ? rng_.Between(68, 88) : rng_.Between(62, 95);
  tc10_ = p_.Dyslipidaemia ? rng_.Between(64, 85) : p_.Risk ? rng_.Between(48, 66) : rng_.Between(40, 62);
  hdl100_ = woman ? rng_.Between(120, 200) : rng_.Between(90, 160);
  if (p_.Diabetic() || p_.Smoking == TSmoking::Current) hdl100_ -= 15;
  tg100_ = p_.Diabetic() ? rng_.Between(120, 320) : p_.Dyslipidaemia ? rng_.Between(100, 300) : rng_.Between(60, 170);
  creat_ = woman ? rng_.Between(55, 85) : rng_.Between(65, 105);
  if (p_.Age >= 75) creat_ += rng_.Between(5, 25);
  if (p_.Diabetic() && rng_.Percent(20)) creat_ += rng_.Between(15, 40);
  acr10_ = p_.Diabetic() && rng_.Percent(25) ? rng_.Between(35, 250) : rng_.Between(3, 25);
  if (p_.Hypertension && rng_.Percent(10)) hypertensionCode_ = &kK87;
  if (p_.Af) {
    if (p_.Pair == TPair::WarfarinNsaid)
      anticoagulant_ = &kMarevan;
    else {
      const int r = rng_.Below(10);
      anticoagulant_ = r < 4 ? &kMarevan : r < 8 ? &kEliquis : &kXarelto;
    }
  }
  if (p_.Pair == TPair::SimvastatinMacrolide) statin_ = &kSimvastatin;
}

bool THistory::Has(TCond c) const {
  switch (c) {
    case cHypertension: return p_.Hypertension;
    case cDyslipidaemia: return p_.Dyslipidaemia;
    case cDiabetes2: return p_.Diabetes2;
    case cDiabetes1: return p_.Diabetes1;
    case cCoronary: return p_.Coronary;
    case cStroke: return p_.Stroke;
    case cTia: return p_.Tia;
    case cPad: return p_.Pad;
    case cAf: return p_.Af;
    case cHeartFailure: return p_.HeartFailure;
    case cCopd: return p_.Copd;
    case cAsthma: return p_.Asthma;
    case cHypothyroid: return p_.Hypothyroid;
    case cDepression: return p_.Depression;
    case cCondCount: break;
  }
  return false;
}

int THistory::Doctor() {
  if (rng_.Percent(85)) return p_.Gp;
  return p_.Gp == kDoctorA ? kDoctorB : kDoctorA;
}

void THistory::NewContact(int day, int user, std::string_view type, int minute) {
  cur_ = {day, minute < 0 ? Minute() : minute};
  user_ = user;
  contact_ = static_cast<int>(m_.Contacts.size()) + 1;
  m_.Contacts.push_back({contact_, p_.Id, user, cur_, std::string(type)});
}

void THistory::AddNote(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  if (text.empty()) return;
  m_.Notes.push_back({static_cast<int>(m_.Notes.size()) + 1, p_.Id, contact_, At(rng_.Between(15, 30)), user_, text});
}

void THistory::AddDx(const TDxCode& dx, int startDay, bool acute) {
  m_.Diagnoses.push_back({static_cast<int>(m_.Diagnoses.size()) + 1, p_.Id, contact_, At(10), std::string(dx.Code),
                          std::string(dx.Text), dx.System, startDay, acute ? cur_.Day + 14 : -1});
}

void THistory::AddRx(const TDrug& drug) {
  m_.Prescriptions.push_back({static_cast<int>(m_.Prescriptions.size()) + 1, p_.Id, contact_, At(12), user_,
                              std::string(drug.Atc), std::string(drug.Name), std::string(drug.Strength),
                              std::string(drug.Dosage)});
}

bool THistory::OnDrug(const TDrug& drug) const {
  return std::any_of(drugs_.begin(), drugs_.end(), [&](const TActiveDrug& a) { return a.Drug->Name == drug.Name; });
}

void THistory::StartDrug(const TDrug& drug) {
  if (OnDrug(drug)) return;
  AddRx(drug);
  drugs_.push_back({&drug, cur_.Day});
}

// Regular drugs are renewed at a visit when the last prescription is older
// than five months, so every one in use has a prescription within a year.
void THistory::RenewDrugs() {
  for (TActiveDrug& a : drugs_) {
    if (cur_.Day - a.LastRx < 150) continue;
    AddRx(*a.Drug);
    a.LastRx = cur_.Day;
  }
}

void THistory::AddLab(int item, std::string value) {
  // Samples are taken before the consultation.
  const TStamp at{cur_.Day, std::max(7 * 60 + 30, cur_.Minute - 25)};
  m_.Labs.push_back({static_cast<int>(m_.Labs.size()) + 1, p_.Id, at, item, std::move(value)});
}

void THistory::AddForm(std::string text) {
  m_.Forms.push_back({static_cast<int>(m_.Forms.size()) + 1, p_.Id, At(20), "Diabetesskjema", std::move(text), user_});
}

void THistory::DrawBp(int& sys, int& dia) {
  sys = sys_ + rng_.Between(-8, 8);
  dia = dia_ + rng_.Between(-5, 5);
  // Patients without hypertension stay below 140/90.
  if (!p_.Hypertension && !p_.Risk) {
    sys = std::min(sys, 138);
    dia = std::min(dia, 88);
  }
  dia = std::min(dia, sys - 30);
}

int THistory::NextA1c() {
  a1c_ += rng_.Between(-4, 4);
  if (a1c_ > 82) a1c_ -= 2;
  if (a1c_ < 60) a1c_ += 2;
  a1c_ = std::clamp(a1c_, 52, 115);
  return a1c_;
}

std::string THistory::WeightText(bool withHeight) {
  weight10_ += rng_.Between(-10, 10);
  const int half = (weight10_ + 2) / 5 * 5;  // scales show half kilos
  const std::string weight = half % 10 == 0 ? std::to_string(half / 10) : Dec(half, 1);
  if (withHeight) return "Vekt " + weight + " kg, høyde " + std::to_string(height_) + " cm.";
  return "Vekt " + weight + " kg.";
}

// A lipid panel as the laboratory reports it; statins take a third off.
std::string THistory::Lipids(bool sentence) {
  lastLipids_ = cur_.Day;
  int tc = tc10_ + rng_.Between(-3, 3);
  if (statin_ && OnDrug(*statin_)) tc = tc * 68 / 100;
  const int hdl = std::max(60, hdl100_ + rng_.Between(-10, 10));
  const int tg = std::max(40, tg100_ + rng_.Between(-25, 25));
  const int ldl = std::max(8, tc - hdl / 10 - tg / 22);
  AddLab(liCholesterol, Dec(tc, 1));
  AddLab(liHdl, Dec(hdl, 2));
  AddLab(liLdl, Dec(ldl, 1));
  AddLab(liTriglycerides, Dec(tg, 2));
  if (!sentence) return "";
  return "Totalkolesterol " + Dec(tc, 1) + ", LDL " + Dec(ldl, 1) + ", HDL " + Dec(hdl, 2) + ".";
}

void THistory::Kidney(bool potassium) {
  lastKidney_ = cur_.Day;
  const int creat = creat_ + rng_.Between(-6, 6);
  const int age = AgeAt(p_.Dob, cur_.Day);
  int egfr = 9000 / std::max(30, creat) + 10 - age / 3;
  if (p_.Sex == 2) egfr = egfr * 85 / 100;
  AddLab(liCreatinine, std::to_string(creat));
  AddLab(liEgfr, egfr >= 90 ? ">90" : std::to_string(std::max(8, egfr)));
  if (potassium) {
    int k = rng_.Between(37, 46);
    if (OnDrug(kSpirix) || OnDrug(kModuretic)) k = rng_.Between(48, 55);
    AddLab(liPotassium, Dec(k, 1));
  }
}

std::string THistory::SmokingSentence() {
  const int year = YearOfDay(cur_.Day);
  switch (p_.Smoking) {
    case TSmoking::Current:
      switch (rng_.Below(4)) {
        case 0: return "Røyker " + std::to_string(p_.Cigarettes) + " sig/dag.";
        case 1: return "Dagligrøyker, ca " + std::to_string(p_.Cigarettes) + " sigaretter per dag.";
        case 2: return "Røyker ca. " + std::to_string(p_.Cigarettes) + " sigaretter daglig, ønsker ikke å slutte nå.";
        default: return "Røyker " + std::to_string(p_.Cigarettes) + " sig/dag, vil gjerne slutte.";
      }
    case TSmoking::Ex:
      if (quitYear_ <= 0 || quitYear_ > year) return "Tidligere røyker.";
      switch (rng_.Below(3)) {
        case 0:
          if (year - quitYear_ >= 2) return "Sluttet å røyke for " + std::to_string(year - quitYear_) + " år siden.";
          return "Eks-røyker, sluttet i " + std::to_string(quitYear_) + ".";
        case 1: return "Eks-røyker, sluttet i " + std::to_string(quitYear_) + ".";
        default: return "Tidligere røyker, røykfri siden " + std::to_string(quitYear_) + ".";
      }
    case TSmoking::Never: return rng_.Percent(50) ? "Aldri røykt." : "Har aldri røykt.";
    case TSmoking::Unknown: break;
  }
  return "";
}

// The smoking habit is written in the first note of an adult, and now and
// then again.
void THistory::TellSmoking(std::vector<std::string>& parts) {
  if (p_.Smoking == TSmoking::Unknown || AgeAt(p_.Dob, cur_.Day) < 16) return;
  if (smokingTold_ && !rng_.Percent(25)) return;
  parts.push_back(SmokingSentence());
  smokingTold_ = true;
}

}  // namespace

namespace {

std::string BpText(TRandom& rng, int sys, int dia) {
  const std::string pair = std::to_string(sys) + "/" + std::to_string(dia);
  switch (rng.Below(4)) {
    case 0: return "BT " + pair + ".";
    case 1: return "Blodtrykk " + pair + " mmHg.";
    case 2: return "BT sittende " + pair + ", puls " + std::to_string(rng.Between(58, 84)) + ".";
    default: return "BT " + pair + " mmHg.";
  }
}

const TDrug& PickStatin(TRandom& rng) {
  static const std::array<const TDrug*, 3> statins{&kSimvastatin, &kAtorvastatin, &kRosuvastatin};
  return *rng.Pick(statins);
}

}  // namespace

void THistory::Onset(TCond c, int day) {
  NewContact(day, Doctor(), "Konsultasjon");
  std::vector<std::string> parts;
  auto statin = [&] {
    if (!statin_) statin_ = &PickStatin(rng_);
    return statin_;
  };
  switch (c) {
    case cHypertension: {
      int s1, d1, s2, d2;
      DrawBp(s1, d1);
      DrawBp(s2, d2);
      parts.push_back("Forhøyet blodtrykk ved flere målinger, BT " + std::to_string(s1) + "/" + std::to_string(d1) +
                      " og " + std::to_string(s2) + "/" + std::to_string(d2) + ".");
      parts.push_back("Hjemmemålinger bekrefter dette.");
      AddLab(liBloodPressure, std::to_string(s1) + "/" + std::to_string(d1));
      AddDx(*hypertensionCode_, day, false);
      if (rng_.Percent(15)) AddDx(kI10, day, false);
      const TDrug* drug;
      if (p_.Pair == TPair::AceKSparing && !p_.HeartFailure) {
        static const std::array<const TDrug*, 3> ace{&kRamipril, &kEnalapril, &kZestril};
        drug = rng_.Pick(ace);
      } else {
        static const std::array<const TDrug*, 5> first{&kRamipril, &kEnalapril, &kLosartan, &kAtacand, &kAmlodipin};
        drug = rng_.Pick(first);
      }
      parts.push_back("Hypertensjon. Kostråd, mindre salt og mer fysisk aktivitet. Starter " + std::string(drug->Name) +
                      " " + std::string(drug->Strength) + ".");
      StartDrug(*drug);
      ++bpDrugs_;
      sys_ -= rng_.Between(10, 22);
      dia_ -= rng_.Between(5, 12);
      Kidney(true);
      break;
    }
    case cDyslipidaemia: {
      parts.push_back("Kontroll av kolesterol. " + Lipids(true));
      AddDx(kT93, day, false);
      if (rng_.Percent(10)) AddDx(kE78, day, false);
      if (p_.Pair == TPair::SimvastatinMacrolide || rng_.Percent(75)) {
        const TDrug* s = statin();
        parts.push_back("Kostråd gitt. Starter " + std::string(s->Name) + " " + std::string(s->Strength) + ".");
        StartDrug(*s);
        AddLab(liAlat, std::to_string(rng_.Between(14, 48)));
      } else {
        parts.push_back("Kostråd gitt, ny lipidstatus om 6 mnd.");
      }
      break;
    }
    case cDiabetes2: {
      const int gluc = rng_.Between(78, 140);
      a1c_ = std::max(a1c_, 72) + rng_.Between(5, 15);
      parts.push_back("Tørst og hyppig vannlating siste måneder. fP-glukose " + Dec(gluc, 1) + ", HbA1c " +
                      Dec(a1c_, 1) + " %.");
      AddLab(liGlucoseFasting, Dec(gluc, 1));
      AddLab(liHbA1c, Dec(a1c_, 1));
      prevA1c_ = a1c_;
      a1c_ -= rng_.Between(8, 15);
      AddDx(kT90, day, false);
      if (rng_.Percent(30)) AddDx(kE119, day, false);
      parts.push_back("Diabetes type 2. Kostråd og fysisk aktivitet. Starter Metformin 1000 mg x 2.");
      parts.push_back(WeightText(true));
      StartDrug(kMetformin);
      Lipids(false);
      Kidney(false);
      AddLab(liAcr, Dec(acr10_, 1));
      break;
    }
    case cDiabetes1: {
      const int since = std::max(YearOfDay(p_.Dob) + 8, YearOfDay(day) - rng_.Between(3, 25));
      parts.push_back("Kjent diabetes type 1 siden " + std::to_string(std::min(since, YearOfDay(day))) +
                      ", følges også ved medisinsk poliklinikk. Bruker Lantus og NovoRapid.");
      AddLab(liHbA1c, Dec(NextA1c(), 1));
      prevA1c_ = a1c_;
      AddDx(kT89, day, false);
      if (rng_.Percent(60)) AddDx(kE109, day, false);
      StartDrug(kLantus);
      StartDrug(kNovoRapid);
      break;
    }
    case cCoronary: {
      const TDrug* s = statin();
      if (rng_.Percent(50)) {
        parts.push_back("Epikrise: innlagt " + DateText(day - rng_.Between(5, 20)) +
                        " med akutt hjerteinfarkt, behandlet med PCI og stent. Bruker nå Albyl-E, Selo-Zok og " +
                        std::string(s->Name) + ".");
        AddDx(kK75, day, false);
        AddDx(kI21, day, false);
      } else {
        parts.push_back("Trykk i brystet ved anstrengelse, går over i hvile. Arbeids-EKG med ST-senkning. Stabil "
                        "angina pectoris. Starter Albyl-E, Selo-Zok og " + std::string(s->Name) +
                        ", Nitroglycerin ved behov.");
        AddDx(kK74, day, false);
        StartDrug(kNitro);
      }
      if (!anticoagulant_) StartDrug(kAlbyl);
      StartDrug(kSeloZok);
      StartDrug(*s);
      Lipids(false);
      break;
    }
    case cStroke: {
      const TDrug* s = statin();
      const TDrug& platelet = rng_.Percent(50) ? kPlavix : kAlbyl;
      parts.push_back("Epikrise fra nevrologisk avdeling: hjerneinfarkt " + DateText(day - rng_.Between(7, 30)) +
                      ", lette restplager i venstre hånd. Bruker " + std::string(platelet.Name) + " og " +
                      std::string(s->Name) + ".");
      AddDx(kK90, day, false);
      AddDx(kI63, day, false);
      if (!anticoagulant_) StartDrug(platelet);
      StartDrug(*s);
      break;
    }
    case cTia: {
      const TDrug* s = statin();
      parts.push_back("Forbigående talevansker og nummenhet i høyre arm i 20 minutter i går. TIA. Henvist til "
                      "nevrologisk poliklinikk. Starter Albyl-E og " + std::string(s->Name) + ".");
      AddDx(kK89, day, false);
      if (rng_.Percent(50)) AddDx(kG45, day, false);
      if (!anticoagulant_) StartDrug(kAlbyl);
      StartDrug(*s);
      break;
    }
    case cPad: {
      const TDrug* s = statin();
      parts.push_back("Smerter i leggene ved gange, går over når " + std::string(p_.Sex == 2 ? "hun" : "han") +
                      " står stille. Gangdistanse ca 300 m. Svake fotpulser. Claudicatio intermittens. Starter "
                      "Albyl-E og " + std::string(s->Name) + ".");
      AddDx(kK92, day, false);
      if (rng_.Percent(70)) AddDx(kI702, day, false);
      if (!anticoagulant_) StartDrug(kAlbyl);
      StartDrug(*s);
      break;
    }
    case cAf: {
      parts.push_back("Hjertebank og uregelmessig puls siste uke. EKG viser atrieflimmer med frekvens " +
                      std::to_string(rng_.Between(96, 130)) + ". CHA2DS2-VASc " + std::to_string(rng_.Between(2, 5)) +
                      ". Starter " + std::string(anticoagulant_->Name) + " og Selo-Zok.");
      AddDx(kK78, day, false);
      if (rng_.Percent(50)) AddDx(kI48, day, false);
      StartDrug(*anticoagulant_);
      StartDrug(kSeloZok);
      AddLab(liHb, Dec(p_.Sex == 2 ? rng_.Between(120, 148) : rng_.Between(133, 165), 1));
      Kidney(true);
      if (anticoagulant_ == &kMarevan) AddLab(liInr, "1,0");
      break;
    }
    case cHeartFailure: {
      parts.push_back("Økende tungpust og hovne ankler. NT-proBNP forhøyet. Ekko: redusert ejeksjonsfraksjon. "
                      "Hjertesvikt. Starter Furix.");
      AddDx(kK77, day, false);
      if (rng_.Percent(50)) AddDx(kI50, day, false);
      StartDrug(kFurix);
      if (!OnDrug(kRamipril) && !OnDrug(kEnalapril) && !OnDrug(kZestril) && !OnDrug(kLosartan) && !OnDrug(kAtacand)) {
        StartDrug(kRamipril);
        parts.push_back("Starter også Ramipril.");
      }
      StartDrug(kSeloZok);
      Kidney(true);
      break;
    }
    case cCopd: {
      parts.push_back("Tungpust ved anstrengelse og hoste om morgenen. Spirometri etter bronkodilatasjon: FEV1 " +
                      Dec(rng_.Between(14, 24), 1) + " l, FEV1/FVC 0,61. KOLS. Starter Spiriva, Ventoline ved behov.");
      if (p_.Smoking == TSmoking::Current) parts.push_back("Sterkt anbefalt røykeslutt.");
      lastSpiro_ = day;
      AddDx(kR95, day, false);
      if (rng_.Percent(30)) AddDx(kJ449, day, false);
      StartDrug(kSpiriva);
      StartDrug(kVentoline);
      break;
    }
    case cAsthma: {
      parts.push_back("Piping i brystet og nattlig hoste, bedring med Ventoline. PEF-variasjon over 20 %. Astma. "
                      "Starter Seretide.");
      AddDx(kR96, day, false);
      StartDrug(kSeretide);
      StartDrug(kVentoline);
      break;
    }
    case cHypothyroid: {
      const int tsh = rng_.Between(800, 2400);
      parts.push_back("Slapphet, frysing og tørr hud. S-TSH " + Dec(tsh, 2) + ", lav fritt T4. Hypotyreose. Starter "
                      "Levaxin.");
      AddLab(liTsh, Dec(tsh, 2));
      lastTsh_ = day;
      AddDx(kT86, day, false);
      StartDrug(kLevaxin);
      break;
    }
    case cDepression: {
      const TDrug& ssri = rng_.Percent(60) ? kCipralex : kSertralin;
      parts.push_back("Nedstemt, dårlig søvn og lite energi siste 2 måneder. MADRS " +
                      std::to_string(rng_.Between(20, 30)) + ". Depresjon. Samtaler og starter " +
                      std::string(ssri.Name) + " " + std::string(ssri.Strength) + ".");
      AddDx(kP76, day, false);
      StartDrug(ssri);
      break;
    }
    case cCondCount: break;
  }
  TellSmoking(parts);
  AddNote(parts);
}

void THistory::Control(int day) {
  NewContact(day, Doctor(), "Konsultasjon");
  std::vector<std::string> parts;
  const bool diabetes = Active(cDiabetes2, day) || Active(cDiabetes1, day);
  const bool hypertension = Active(cHypertension, day);
  const bool coronary = Active(cCoronary, day);
  const bool vessels = coronary || Active(cStroke, day) || Active(cTia, day) || Active(cPad, day);
  const bool af = Active(cAf, day);
  const bool failure = Active(cHeartFailure, day);
  const bool annual = diabetes && day - lastAnnual_ >= 330;

  if (diabetes)
    parts.push_back(annual ? "Årskontroll diabetes." : "Diabeteskontroll.");
  else if (hypertension)
    parts.push_back(rng_.Percent(50) ? "Kontroll av blodtrykket." : "Hypertensjonskontroll.");
  else if (coronary)
    parts.push_back("Kontroll, kjent koronarsykdom.");
  else if (af)
    parts.push_back("Kontroll atrieflimmer.");
  else if (failure)
    parts.push_back("Kontroll hjertesvikt.");
  else if (Active(cCopd, day))
    parts.push_back("KOLS-kontroll.");
  else if (Active(cAsthma, day))
    parts.push_back("Astmakontroll.");
  else if (Active(cHypothyroid, day))
    parts.push_back("Kontroll av stoffskiftet.");
  else if (Active(cDepression, day))
    parts.push_back("Oppfølging depresjon.");
  else
    parts.push_back("Kontroll.");
  static constexpr std::array<std::string_view, 4> kHowYoung{"Går greit på skolen.", "Ingen nye plager.",
                                                            "Har vært forkjølet, ellers bra.", "Trener jevnlig."};
  static constexpr std::array<std::string_view, 4> kHowWorking{"Føler seg i form.", "Ingen nye plager.",
                                                              "Travel periode på jobb, ellers greit.",
                                                              "Har vært forkjølet, ellers bra."};
  static constexpr std::array<std::string_view, 4> kHowRetired{"Føler seg i form.", "Ingen nye plager.",
                                                              "Har vært forkjølet, ellers bra.",
                                                              "Noe stivhet i leddene, ellers greit."};
  const int age = AgeAt(p_.Dob, day);
  parts.push_back(std::string(age < 18 ? rng_.Pick(kHowYoung) : age < 67 ? rng_.Pick(kHowWorking)
                                                                          : rng_.Pick(kHowRetired)));

  if (diabetes) {
    const int a1c = NextA1c();
    AddLab(liHbA1c, Dec(a1c, 1));
    std::string text = "HbA1c " + Dec(a1c, 1) + " %";
    if (prevA1c_ > 0) text += " (forrige " + Dec(prevA1c_, 1) + " %)";
    parts.push_back(text + ".");
    prevA1c_ = a1c;
    if (rng_.Percent(50)) AddLab(liGlucoseFasting, Dec(rng_.Between(62, 118), 1));
    if (p_.Diabetes2 && a1c >= 78 && !diabetesSecondDrug_ && rng_.Percent(60)) {
      static const std::array<const TDrug*, 3> second{&kJanuvia, &kVictoza, &kLantus};
      const TDrug* drug = rng_.Pick(second);
      parts.push_back("For høy HbA1c, legger til " + std::string(drug->Name) + ".");
      StartDrug(*drug);
      diabetesSecondDrug_ = true;
      a1c_ -= rng_.Between(6, 12);
    }
  }

  if (diabetes || hypertension || vessels || af || failure) {
    int s, d;
    DrawBp(s, d);
    const bool coded = rng_.Percent(60);
    if (coded) AddLab(liBloodPressure, std::to_string(s) + "/" + std::to_string(d));
    if (!coded || rng_.Percent(65)) parts.push_back(BpText(rng_, s, d));
    if (hypertension && s >= 146 && bpDrugs_ < 2) {
      const TDrug& add = OnDrug(kAmlodipin) ? kEsidrex : kAmlodipin;
      parts.push_back("Blodtrykket er for høyt, legger til " + std::string(add.Name) + " " +
                      std::string(add.Strength) + ".");
      StartDrug(add);
      ++bpDrugs_;
      sys_ -= rng_.Between(6, 12);
      dia_ -= rng_.Between(3, 6);
    } else if (hypertension && s < 140) {
      parts.push_back("Velregulert blodtrykk.");
    }
  }
  if ((diabetes || hypertension) && rng_.Percent(50)) parts.push_back(WeightText(false));

  if (annual) {
    lastAnnual_ = day;
    if (rng_.Percent(75)) {
      parts.push_back("Fotundersøkelse: normal sensibilitet for monofilament, gode fotpulser, ingen sår.");
      AddForm("Fotundersøkelse: utført, normale funn");
    }
    if (day - lastEye_ >= 700 && rng_.Percent(65)) {
      lastEye_ = day;
      parts.push_back("Øyebunnsundersøkelse hos øyelege i " + MonthYearText(day - rng_.Between(10, 60)) +
                      ", ingen retinopati.");
      AddForm("Øyebunnsundersøkelse: utført, ingen retinopati");
    }
    if (rng_.Percent(50)) {
      const int waist = (weight10_ / 10) + rng_.Between(8, 22);
      parts.push_back("Midjemål " + std::to_string(waist) + " cm.");
      AddForm("Midjemål: " + std::to_string(waist) + " cm");
    }
    AddForm("HbA1c: " + Dec(a1c_, 1) + " %");
    if (p_.Smoking != TSmoking::Unknown) AddForm(p_.Smoking == TSmoking::Current ? "Røyk: ja" : "Røyk: nei");
    AddLab(liAcr, Dec(std::max(1, acr10_ + rng_.Between(-3, 3)), 1));
  }
  if (diabetes || hypertension || vessels || Active(cDyslipidaemia, day)) {
    if (day - lastLipids_ >= 330) {
      const std::string text = Lipids(rng_.Percent(40));
      if (!text.empty()) parts.push_back(text);
    }
  }
  if ((diabetes || hypertension || failure || af) && day - lastKidney_ >= 330) Kidney(hypertension || failure);

  if (af) parts.push_back("Puls " + std::to_string(rng_.Between(64, 92)) + " uregelmessig, frekvensregulert.");
  if (coronary) parts.push_back("Ingen brystsmerter siste halvår, bruker sjelden Nitroglycerin.");
  if (failure) parts.push_back("Lett tungpust i motbakker, ingen ødemer. Vekten er stabil.");
  if (Active(cCopd, day) && day - lastSpiro_ >= 330) {
    lastSpiro_ = day;
    parts.push_back("Spirometri: FEV1 " + Dec(rng_.Between(13, 23), 1) + " l.");
  }
  if (Active(cAsthma, day)) parts.push_back("God astmakontroll, bruker Ventoline sjelden.");
  if (Active(cHypothyroid, day) && day - lastTsh_ >= 330) {
    lastTsh_ = day;
    const int tsh = rng_.Between(60, 420);
    AddLab(liTsh, Dec(tsh, 2));
    parts.push_back("TSH " + Dec(tsh, 2) + ", fortsetter Levaxin.");
  }
  if (Active(cDepression, day))
    parts.push_back("Humøret er bedre, sover godt. MADRS " + std::to_string(rng_.Between(6, 14)) + ".");
  if (p_.Sex == 1 && age >= 55 && rng_.Percent(10)) AddLab(liPsa, Dec(rng_.Between(4, 45), 1));
  TellSmoking(parts);
  if (p_.Smoking == TSmoking::Current && rng_.Percent(40))
    parts.push_back("Røyker fortsatt, minimal intervensjon gitt.");
  parts.push_back("Fortsetter uendret. Ny kontroll om " + std::to_string(diabetes ? 3 : hypertension ? 6 : 12) +
                  " mnd.");

  // Every condition in care is coded now and then, the leading one each time.
  bool coded = false;
  static constexpr std::array<TCond, 14> kOrder{cDiabetes1, cDiabetes2, cCoronary, cHeartFailure, cAf,
                                                cStroke,    cTia,       cPad,      cHypertension, cCopd,
                                                cDyslipidaemia, cAsthma, cHypothyroid, cDepression};
  for (TCond c : kOrder) {
    if (!Active(c, day) || (coded && !rng_.Percent(40))) continue;
    static const std::array<const TDxCode*, cCondCount> kCodes{&kK86, &kT93, &kT90, &kT89, &kK76, &kK90, &kK89,
                                                               &kK92, &kK78, &kK77, &kR95, &kR96, &kT86, &kP76};
    AddDx(c == cHypertension ? *hypertensionCode_ : *kCodes[c], onset_[c], false);
    coded = true;
  }
  RenewDrugs();
  AddNote(parts);
}

void THistory::Acute(int index, int day) {
  const TAcute& acute = kAcute[static_cast<std::size_t>(index)];
  NewContact(day, Doctor(), "Konsultasjon");
  std::vector<std::string> parts{std::string(acute.Note)};
  const int age = AgeAt(p_.Dob, day);
  if (age >= 18 && rng_.Percent(25)) {
    int s, d;
    DrawBp(s, d);
    parts.push_back(BpText(rng_, s, d));
  }
  if (acute.Crp) {
    const bool infection = acute.Dx.Code == "R81" || acute.Dx.Code == "R76";
    AddLab(liCrp, infection ? std::to_string(rng_.Between(40, 160)) : rng_.Percent(60) ? "<5" : std::to_string(rng_.Between(5, 30)));
    if (infection) AddLab(liLeukocytes, Dec(rng_.Between(105, 165), 1));
  }
  if (acute.Dx.Code == "A04") {
    AddLab(liHb, Dec(p_.Sex == 2 ? rng_.Between(112, 148) : rng_.Between(128, 165), 1));
    AddLab(liTsh, Dec(rng_.Between(60, 360), 2));
    AddLab(liGlucose, Dec(rng_.Between(48, 74), 1));
    if (p_.Sex == 2) AddLab(liFerritin, std::to_string(rng_.Between(8, 160)));
  }
  if (age >= 18) TellSmoking(parts);
  AddDx(acute.Dx, day, true);
  if (acute.Drug) AddRx(*acute.Drug);
  RenewDrugs();
  AddNote(parts);
}

void THistory::HealthCheck(int day) {
  NewContact(day, Doctor(), "Konsultasjon");
  std::vector<std::string> parts{rng_.Percent(50) ? "Helsesjekk." : "Ønsker en sjekk av blodtrykk og kolesterol."};
  TellSmoking(parts);
  if (!smokingTold_ && p_.Smoking != TSmoking::Unknown) {
    parts.push_back(SmokingSentence());
    smokingTold_ = true;
  }
  int s, d;
  DrawBp(s, d);
  parts.push_back(BpText(rng_, s, d));
  if (rng_.Percent(40)) AddLab(liBloodPressure, std::to_string(s) + "/" + std::to_string(d));
  parts.push_back(WeightText(true));
  parts.push_back("Tar blodprøver.");
  Lipids(false);
  AddLab(liGlucose, Dec(rng_.Between(46, 72), 1));
  if (rng_.Percent(50)) AddLab(liHb, Dec(p_.Sex == 2 ? rng_.Between(118, 150) : rng_.Between(132, 168), 1));
  if (p_.Sex == 1 && AgeAt(p_.Dob, day) >= 55 && rng_.Percent(40)) AddLab(liPsa, Dec(rng_.Between(4, 60), 1));
  AddDx({"A98", "Helsefremmende tiltak/forebygging", kIcpc2}, day, true);
  AddNote(parts);
}

void THistory::Flu(int day) {
  NewContact(day, kNurse, "Vaksinasjon");
  static constexpr std::array<std::string_view, 3> kVaccines{"Influvac", "Vaxigrip", "Fluarix"};
  AddNote({"Influensavaksine (" + std::string(rng_.Pick(kVaccines)) +
           ") 0,5 ml gitt i.m. i venstre overarm. Ingen umiddelbar reaksjon."});
}

void THistory::Pneumo(int day) {
  NewContact(day, kNurse, "Vaksinasjon");
  AddNote({"Pneumovax 0,5 ml gitt i.m. i høyre overarm. Informert om mulig ømhet og lett feber."});
}

void THistory::Inr(int day) {
  NewContact(day, kNurse, "Laboratorium");
  const int inr = rng_.Percent(85) ? rng_.Between(19, 32) : rng_.Between(33, 42);
  AddLab(liInr, Dec(inr, 1));
  if (inr > 32)
    AddNote({"INR " + Dec(inr, 1) + ", litt høy. Reduserer ukedosen Marevan med en halv tablett. Ny INR om 1 uke."});
  else
    AddNote({"INR " + Dec(inr, 1) + ". Fortsetter Marevan etter skjema, ny INR om " + std::to_string(rng_.Between(4, 6)) +
             " uker."});
  RenewDrugs();
}

void THistory::Prenatal(int week, int day) {
  NewContact(day, p_.Gp, "Konsultasjon");
  std::vector<std::string> parts;
  int s, d;
  DrawBp(s, d);
  weight10_ += week <= 12 ? 0 : rng_.Between(15, 35);
  if (!pregnancySeen_) {
    pregnancySeen_ = true;
    parts.push_back("Positiv graviditetstest. Siste menstruasjon " + DateText(lmp_) + ", termin beregnet til " +
                    DateText(lmp_ + 280) + ".");
    parts.push_back(rng_.Percent(50) ? "Gravid for første gang." : "Har " + std::to_string(rng_.Between(1, 3)) +
                                                                       " barn fra før.");
    parts.push_back("Bruker folsyre. BT " + std::to_string(s) + "/" + std::to_string(d) + ".");
    parts.push_back(WeightText(true));
    parts.push_back("Henvist til rutineultralyd.");
    AddDx(kW78, lmp_, false);
    AddDx(kZ34, lmp_, false);
    StartDrug(kFolsyre);
    AddLab(liHb, Dec(rng_.Between(118, 142), 1));
  } else {
    parts.push_back("Svangerskapskontroll, uke " + std::to_string(week) + ".");
    static constexpr std::array<std::string_view, 4> kHow{"Føler seg bra.", "Noe kvalm om morgenen.",
                                                         "Litt vondt i bekkenet.", "Sover dårlig, ellers bra."};
    const std::size_t how = static_cast<std::size_t>(rng_.Below(4));
    parts.push_back(std::string(kHow[how]));
    parts.push_back("BT " + std::to_string(s) + "/" + std::to_string(d) + ".");
    parts.push_back(WeightText(false));
    if (week >= 24) parts.push_back("SF-mål " + std::to_string(week + rng_.Between(-2, 2)) + " cm.");
    if (week >= 12) parts.push_back("Fosterlyd " + std::to_string(rng_.Between(128, 156)) + " per minutt.");
    parts.push_back("U-stix negativ for protein og glukose.");
    AddDx(kW78, lmp_, false);
    if (how > 0) AddDx(kW29, day, true);
    if (week >= 26 && week <= 30) AddLab(liHb, Dec(rng_.Between(108, 132), 1));
  }
  TellSmoking(parts);
  AddNote(parts);
}

// The second drug of an interacting pair, given lately for a new complaint
// while the first is still in use.
void THistory::PairEvent(int day) {
  NewContact(day, Doctor(), "Konsultasjon");
  std::vector<std::string> parts;
  const std::string side = rng_.Percent(50) ? "høyre" : "venstre";
  switch (p_.Pair) {
    case TPair::WarfarinNsaid: {
      static const std::array<const TDrug*, 3> nsaids{&kIbux, &kNaproxen, &kVoltaren};
      const TDrug* drug = rng_.Pick(nsaids);
      parts.push_back("Vondt i " + side + " kne siden forrige uke, verst ved gange. Lett hevelse, ingen rødme. "
                      "Artrose. Paracet hjelper lite. Forskriver " + std::string(drug->Name) + " " +
                      std::string(drug->Strength) + " i en uke.");
      AddDx(kAcute[7].Dx, day, true);
      AddRx(*drug);
      break;
    }
    case TPair::SimvastatinMacrolide: {
      const TDrug& drug = rng_.Percent(60) ? kKlacid : kEryMax;
      const int crp = rng_.Between(45, 150);
      parts.push_back("Feber og hoste med gult oppspytt i en uke. Knatrelyder basalt " + side + ". CRP " +
                      std::to_string(crp) + ". Pneumoni. Penicillinallergi, derfor " + std::string(drug.Name) + ".");
      AddLab(liCrp, std::to_string(crp));
      AddDx(kAcute[13].Dx, day, true);
      AddRx(drug);
      break;
    }
    case TPair::AceKSparing: {
      const TDrug& drug = p_.HeartFailure || rng_.Percent(60) ? kSpirix : kModuretic;
      if (p_.HeartFailure) {
        parts.push_back("Økende ødemer i bena og 3 kg vektøkning siste måned. Legger til " + std::string(drug.Name) +
                        " " + std::string(drug.Strength) + ".");
        AddDx(kK77, onset_[cHeartFailure] >= 0 ? onset_[cHeartFailure] : day, false);
      } else {
        int s, d;
        DrawBp(s, d);
        s = std::max(s, 152);
        d = std::max(d, 92);
        parts.push_back("Blodtrykket fortsatt for høyt, BT " + std::to_string(s) + "/" + std::to_string(d) +
                        ". Behandlingsresistent hypertensjon. Legger til " + std::string(drug.Name) + " " +
                        std::string(drug.Strength) + ".");
        AddLab(liBloodPressure, std::to_string(s) + "/" + std::to_string(d));
        AddDx(*hypertensionCode_, onset_[cHypertension] >= 0 ? onset_[cHypertension] : day, false);
      }
      parts.push_back("Kontroll av kalium og kreatinin om en uke.");
      StartDrug(drug);
      Kidney(true);
      break;
    }
    case TPair::SsriTramadol: {
      const TDrug& drug = rng_.Percent(50) ? kNobligan : kTramadol;
      parts.push_back("Akutte ryggsmerter etter løft i går, stråler ned i " + side +
                      " ben. Lasègue positiv på 50 grader. Paracet hjelper ikke. Forskriver " +
                      std::string(drug.Name) + " " + std::string(drug.Strength) + ".");
      AddDx({"L86", "Ryggsyndrom med smerteutstråling", kIcpc2}, day, true);
      AddRx(drug);
      break;
    }
    case TPair::None: break;
  }
  RenewDrugs();
  AddNote(parts);
}

void THistory::Booking() {
  if (p_.AppointmentDay < 0) return;
  NewContact(p_.AppointmentDay, p_.AppointmentUser, "Timebestilling", p_.AppointmentMinute);
}

void THistory::Run() {
  if (p_.New) {
    Booking();
    return;
  }
  const int lastDay = today_ - 1;
  auto within = [&](int lo, int hi) { return Weekday(rng_.Between(lo, std::max(lo, hi))); };
  if (p_.Chronic())
    first_ = today_ - rng_.Between(2 * 365, 8 * 365);
  else
    first_ = today_ - rng_.Between(60, 6 * 365);
  first_ = std::min(std::max(first_, p_.Dob + 14), lastDay);

  // When each condition came into the record. The first drug of an
  // interacting pair is well established before the second is given.
  for (int c = 0; c < cCondCount; ++c) {
    if (!Has(static_cast<TCond>(c))) continue;
    int latest = today_ - 90;
    const bool pairBase = (p_.Pair == TPair::WarfarinNsaid && c == cAf) ||
                          (p_.Pair == TPair::SsriTramadol && c == cDepression) ||
                          (p_.Pair == TPair::AceKSparing && (c == cHypertension || c == cHeartFailure)) ||
                          (p_.Pair == TPair::SimvastatinMacrolide && (c == cDyslipidaemia || c == cCoronary));
    if (pairBase) latest = today_ - 200;
    if (c == cDiabetes2 || c == cDiabetes1) latest = first_ + (today_ - 90 - first_) / 3;
    onset_[static_cast<std::size_t>(c)] = within(first_, latest);
    events_.push_back({onset_[static_cast<std::size_t>(c)], evOnset, c});
  }

  if (p_.Chronic()) {
    int start = today_;
    for (int c = 0; c < cCondCount; ++c)
      if (onset_[static_cast<std::size_t>(c)] >= 0) start = std::min(start, onset_[static_cast<std::size_t>(c)]);
    const bool frequent = p_.Hypertension || p_.CardioDisease() || p_.Af || p_.HeartFailure || p_.Copd;
    for (int day = start;;) {
      const int step = p_.Diabetic() ? rng_.Between(90, 120) : frequent ? rng_.Between(150, 200) : rng_.Between(300, 380);
      day += step;
      if (day > today_ - 3) break;
      events_.push_back({Weekday(day), evControl, 0});
    }
  }

  const int age = p_.Age;
  const int acuteCount = age < 18 ? rng_.Between(0, 3) : age >= 65 ? rng_.Between(1, 4) : rng_.Between(0, 3);
  for (int k = 0; k < acuteCount; ++k) {
    int index;
    do {
      index = rng_.Below(static_cast<int>(kAcute.size()));
    } while (age < 18 ? !kAcute[static_cast<std::size_t>(index)].Child
                      : (kAcute[static_cast<std::size_t>(index)].Dx.Code == "H71"));
    events_.push_back({within(first_, lastDay), evAcute, index});
  }

  const int adultFrom = std::max(first_, p_.Dob + 18 * 365 + 5);
  if (p_.Adult() && !p_.Chronic() && !p_.Pregnant &&
      (p_.Smoking != TSmoking::Unknown || (age >= 30 && rng_.Percent(35))))
    events_.push_back({within(adultFrom, lastDay), evHealthCheck, 0});

  // Vaccinations in the autumn: the elderly and the chronically ill.
  const bool fluRisk = age >= 65 || (p_.Adult() && (p_.Diabetic() || p_.Coronary || p_.Copd || p_.HeartFailure));
  if (fluRisk) {
    const int year = YearOfDay(today_);
    const int octoberFirst = static_cast<int>(EncodeDate(year, 10, 1));
    int season = lastDay >= octoberFirst + 7 ? year : year - 1;
    auto seasonDay = [&](int y) {
      const int from = static_cast<int>(EncodeDate(y, 10, 1));
      return Weekday(std::min(lastDay, from + rng_.Between(0, 60)));
    };
    if (rng_.Percent(age >= 65 ? 50 : 30)) {
      for (int y = season; seasonDay(y) >= first_; --y) {
        events_.push_back({seasonDay(y), evFlu, 0});
        if (!rng_.Percent(70)) break;
      }
    } else if (rng_.Percent(30)) {
      const int y = season - rng_.Between(2, 4);
      if (seasonDay(y) >= first_) events_.push_back({seasonDay(y), evFlu, 0});
    }
  }
  if (age >= 65) {
    const int r = rng_.Below(100);
    if (r < 30)
      events_.push_back({within(today_ - 9 * 365, today_ - 365), evPneumo, 0});
    else if (r < 42)
      events_.push_back({within(today_ - 15 * 365, today_ - 11 * 365), evPneumo, 0});
  }

  if (anticoagulant_ == &kMarevan) {
    for (int day = std::max(onset_[cAf] + 14, today_ - 400); day <= today_ - 3; day += rng_.Between(28, 42))
      events_.push_back({Weekday(day), evInr, 0});
  }

  if (p_.Pregnant) {
    lmp_ = today_ - 7 * p_.GestationWeek - rng_.Below(7);
    const int firstWeek = rng_.Between(7, 9);
    static constexpr std::array<int, 9> kWeeks{8, 12, 16, 20, 24, 28, 32, 35, 37};
    events_.push_back({Weekday(std::min(lastDay, lmp_ + 7 * firstWeek)), evPrenatal, firstWeek});
    for (int w : kWeeks) {
      const int day = lmp_ + 7 * w + rng_.Between(-3, 3);
      if (w > firstWeek + 2 && day <= lastDay) events_.push_back({Weekday(day), evPrenatal, w});
    }
  }

  if (p_.Pair != TPair::None) events_.push_back({Weekday(today_ - rng_.Between(7, 60)), evPair, 0});

  std::stable_sort(events_.begin(), events_.end(), [](const TEvent& a, const TEvent& b) {
    return a.Day != b.Day ? a.Day < b.Day : a.Kind < b.Kind;
  });
  if (p_.Smoking == TSmoking::Ex) {
    quitYear_ = YearOfDay(today_) - p_.QuitYears;
    if (!events_.empty()) quitYear_ = std::min(quitYear_, YearOfDay(events_.front().Day) - rng_.Between(0, 2));
    if (quitYear_ < YearOfDay(p_.Dob) + 16) quitYear_ = 0;
  }
  for (const TEvent& e : events_) {
    if (e.Day <= p_.Dob || e.Day >= today_) continue;
    switch (e.Kind) {
      case evOnset: Onset(static_cast<TCond>(e.Arg), e.Day); break;
      case evControl: Control(e.Day); break;
      case evAcute: Acute(e.Arg, e.Day); break;
      case evHealthCheck: HealthCheck(e.Day); break;
      case evFlu: Flu(e.Day); break;
      case evPneumo: Pneumo(e.Day); break;
      case evInr: Inr(e.Day); break;
      case evPrenatal: Prenatal(e.Arg, e.Day); break;
      case evPair: PairEvent(e.Day); break;
      default: break;
    }
  }
  // An adult whose habit no note has told yet gets it at a recent visit.
  if (p_.Adult() && p_.Smoking != TSmoking::Unknown && !smokingTold_)
    HealthCheck(std::min(lastDay, within(std::max(adultFrom, today_ - 200), lastDay)));
  Booking();
}

void TDemoPractice::TModel::Build() {
  TRandom rng(Mix(Options.Seed, 0x0DE3A0ull));
  Users = {{kDoctorA, "IMS", "Ingrid Marie", "Solheim", "Lege", 1},
           {kDoctorB, "LEB", "Lars Erik", "Bakke", "Lege", 1},
           {kNurse, "KHA", "Kari", "Hagen", "Sykepleier", 0}};
  DrawPatients(rng);
  AssignProfiles(rng);
  AssignPairs(rng);
  BookAppointments(rng);
  // Each patient's history has a stream of its own, so one patient's draws
  // never shift another's.
  for (const TPlan& plan : Plans) {
    THistory history(*this, plan, Mix(Options.Seed, static_cast<std::uint64_t>(plan.Id)));
    history.Run();
  }
  Summarise();
}

void TDemoPractice::TModel::Summarise() {
  TDemoSummary& s = Summary;
  s = {};
  s.Patients = static_cast<int>(Plans.size());
  for (const TPlan& p : Plans) {
    s.Adults += p.Adult();
    s.RiskAdults += p.Risk;
    s.Hypertension += p.Hypertension;
    s.Dyslipidaemia += p.Dyslipidaemia;
    s.Diabetics += p.Diabetic();
    s.Type1Diabetics += p.Diabetes1;
    s.CoronaryDisease += p.Coronary;
    s.AtrialFibrillation += p.Af;
    s.Smokers += p.Smoking == TSmoking::Current;
    s.ExSmokers += p.Smoking == TSmoking::Ex;
    s.NeverSmokers += p.Smoking == TSmoking::Never;
    s.Pregnant += p.Pregnant;
    s.Elderly += p.Age >= 65;
    s.InteractionPatients += p.Pair != TPair::None;
    s.NewPatients += p.New;
    s.AppointmentsToday += p.AppointmentDay == Today;
  }
  s.Users = static_cast<int>(Users.size());
  s.Contacts = static_cast<int>(Contacts.size());
  s.Diagnoses = static_cast<int>(Diagnoses.size());
  s.Prescriptions = static_cast<int>(Prescriptions.size());
  s.LabResults = static_cast<int>(Labs.size());
  s.Notes = static_cast<int>(Notes.size());
  s.FormEntries = static_cast<int>(Forms.size());
}

// ---------------------------------------------------------------------------
// Writing: bulk inserts with bound values, in slices so that no driver is
// handed arrays of unbounded size.

namespace {

constexpr std::size_t kSlice = 500;

template <class TRow, class TWriteSlice>
void InSlices(const std::vector<TRow>& rows, TWriteSlice&& write) {
  for (std::size_t from = 0; from < rows.size(); from += kSlice)
    write(from, std::min(rows.size(), from + kSlice));
}

std::tm TmOf(const TStamp& s) { return ToTm(s.Day, s.Minute); }

// The placeholder of a DATE column. SQLite keeps a whole day as "yyyy-mm-dd",
// the form the data layer binds a birth date in when it searches for one.
std::string DayValue(std::string_view name, bool sqlite) {
  return sqlite ? "date(:" + std::string(name) + ")" : ":" + std::string(name);
}

// Runs one statement with its bound values through an explicit statement
// object: SOCI's "session << ..." form goes through a class the library does
// not export, which the undefined-behaviour sanitizer cannot link against.
template <class... TUses>
void Execute(soci::session& session, const std::string& sql, const TUses&... uses) {
  soci::statement st(session);
  (st.exchange(uses), ...);
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  st.execute(true);
}

}  // namespace

TDemoPractice::TDemoPractice(const TDemoOptions& options) : model_(std::make_unique<TModel>()) {
  if (options.Patients < 1 || options.Patients > kDemoMaxPatients)
    throw EDemoPractice(Format("TDemoPractice: %d patients is outside 1..%d", {options.Patients, kDemoMaxPatients}));
  const TDateTime today = options.Today > 0 ? options.Today : Today();
  // Identity numbers carry the century in the individual number; the scheme
  // used here covers births 1900-2039.
  if (today < EncodeDate(2000, 1, 1) || today >= EncodeDate(2040, 1, 1))
    throw EDemoPractice("TDemoPractice: today must lie in the years 2000-2039, not " +
                        FormatDateTime("yyyy-mm-dd", today));
  model_->Options = options;
  model_->Today = static_cast<int>(DateOf(today));
  model_->Options.Today = model_->Today;
  model_->Build();
}

TDemoPractice::~TDemoPractice() = default;

const TDemoOptions& TDemoPractice::Options() const { return model_->Options; }
const TDemoSummary& TDemoPractice::Summary() const { return model_->Summary; }

std::vector<std::string> TDemoPractice::SchemaStatements(TDemoDialect dialect) {
  const std::string_view type = dialect == TDemoDialect::Sqlite ? "DATETIME" : "TIMESTAMP";
  std::vector<std::string> out;
  for (std::string_view statement : kSchema) {
    std::string text(statement);
    for (std::size_t at = text.find(kDateTimeMark); at != std::string::npos; at = text.find(kDateTimeMark, at))
      text.replace(at, kDateTimeMark.size(), type);
    out.push_back(std::move(text));
  }
  return out;
}

TDemoDialect TDemoPractice::DialectOf(soci::session& session) {
  return session.get_backend_name() == "sqlite3" ? TDemoDialect::Sqlite : TDemoDialect::Standard;
}

void TDemoPractice::Write(soci::session& session) const {
  using soci::use;
  const long double start = HighResMilliseconds();
  const TModel& m = *model_;
  soci::transaction transaction(session);
  const bool sqlite = DialectOf(session) == TDemoDialect::Sqlite;
  for (const std::string& statement : SchemaStatements(DialectOf(session))) Execute(session, statement);

  {
    std::vector<int> id, doctor;
    std::vector<std::string> signature, first, last, title;
    for (const TUserRow& u : m.Users) {
      id.push_back(u.Id);
      signature.push_back(u.Signature);
      first.push_back(u.FirstName);
      last.push_back(u.LastName);
      title.push_back(u.Title);
      doctor.push_back(u.IsDoctor);
    }
    Execute(session, "INSERT INTO Users (UserId, Signature, FirstName, LastName, Title, IsDoctor) "
               "VALUES (:id, :sig, :first, :last, :title, :doctor)",
        use(id), use(signature), use(first), use(last), use(title), use(doctor));
  }
  {
    std::vector<int> id, item;
    std::vector<std::string> name, unit, ref;
    for (const TLabItemDef& d : kLabItems) {
      id.push_back(d.Id);
      name.emplace_back(d.Name);
      unit.emplace_back(d.Unit);
      ref.emplace_back(d.Ref);
    }
    Execute(session, "INSERT INTO LabItem (ItemId, ItemName, Unit, RefRange) VALUES (:id, :name, :unit, :ref)", use(id),
        use(name), use(unit), use(ref));
  }
  InSlices(m.Persons, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, gender, gp;
    std::vector<std::tm> dob;
    std::vector<std::string> nid, persNo, first, last, street, postCode, city;
    for (std::size_t i = from; i < to; ++i) {
      const TPersonRow& p = m.Persons[i];
      id.push_back(p.Id);
      nid.push_back(p.NationalId);
      dob.push_back(ToTm(p.Dob, 0));
      persNo.push_back(p.PersNo);
      gender.push_back(p.Gender);
      first.push_back(p.FirstName);
      last.push_back(p.LastName);
      street.push_back(p.Street);
      postCode.push_back(p.PostCode);
      city.push_back(p.City);
      gp.push_back(p.Gp);
    }
    Execute(session, "INSERT INTO Person (PersonId, NationalId, DOB, PersNo, GenderId, FstName, LstName, Street, PostCode, "
               "City, RegularGP) VALUES (:id, :nid, " + DayValue("dob", sqlite) + ", :persno, :gender, :first, :last, "
               ":street, :postcode, :city, :gp)",
        use(id), use(nid), use(dob), use(persNo), use(gender), use(first), use(last), use(street), use(postCode),
        use(city), use(gp));
  });
  InSlices(m.Contacts, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, user, eventDate;
    std::vector<std::tm> start;
    std::vector<std::string> type;
    for (std::size_t i = from; i < to; ++i) {
      const TContactRow& c = m.Contacts[i];
      id.push_back(c.Id);
      person.push_back(c.Person);
      user.push_back(c.User);
      start.push_back(TmOf(c.Start));
      eventDate.push_back(c.Start.Day);
      type.push_back(c.Type);
    }
    Execute(session, "INSERT INTO Contact (ContactId, PersonId, UserId, StartTime, EventDate, ContactType) "
               "VALUES (:id, :person, :usr, :start, :eventdate, :type)",
        use(id), use(person), use(user), use(start), use(eventDate), use(type));
  });
  InSlices(m.Diagnoses, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, contact, system;
    std::vector<std::tm> date, startDate, stopDate;
    std::vector<soci::indicator> startInd, stopInd;
    std::vector<std::string> code, text;
    for (std::size_t i = from; i < to; ++i) {
      const TDxRow& d = m.Diagnoses[i];
      id.push_back(d.Id);
      person.push_back(d.Person);
      contact.push_back(d.Contact);
      date.push_back(TmOf(d.Date));
      code.push_back(d.Code);
      text.push_back(d.Text);
      system.push_back(d.System);
      startDate.push_back(ToTm(std::max(0, d.StartDay), 0));
      startInd.push_back(d.StartDay < 0 ? soci::i_null : soci::i_ok);
      stopDate.push_back(ToTm(std::max(0, d.StopDay), 0));
      stopInd.push_back(d.StopDay < 0 ? soci::i_null : soci::i_ok);
    }
    Execute(session, "INSERT INTO Diagnosis (DiagnosisId, PersonId, ContactId, DxDate, DxCode, DxText, DxSystem, StartDate, "
               "StopDate) VALUES (:id, :person, :contact, :dxdate, :code, :text, :system, " +
               DayValue("startdate", sqlite) + ", " + DayValue("stopdate", sqlite) + ")",
        use(id), use(person), use(contact), use(date), use(code), use(text), use(system), use(startDate, startInd),
        use(stopDate, stopInd));
  });
  InSlices(m.Prescriptions, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, contact, by;
    std::vector<std::tm> at;
    std::vector<std::string> atc, name, strength, dosage;
    for (std::size_t i = from; i < to; ++i) {
      const TRxRow& r = m.Prescriptions[i];
      id.push_back(r.Id);
      person.push_back(r.Person);
      contact.push_back(r.Contact);
      at.push_back(TmOf(r.At));
      by.push_back(r.By);
      atc.push_back(r.Atc);
      name.push_back(r.Name);
      strength.push_back(r.Strength);
      dosage.push_back(r.Dosage);
    }
    Execute(session, "INSERT INTO Prescription (PrescriptionId, PersonId, ContactId, CreatedAt, CreatedBy, ATC, DrugName, "
               "Strength, Dosage) VALUES (:id, :person, :contact, :at, :by, :atc, :name, :strength, :dosage)",
        use(id), use(person), use(contact), use(at), use(by), use(atc), use(name), use(strength), use(dosage));
  });
  InSlices(m.Labs, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, item;
    std::vector<std::tm> at;
    std::vector<std::string> value;
    for (std::size_t i = from; i < to; ++i) {
      const TLabRow& l = m.Labs[i];
      id.push_back(l.Id);
      person.push_back(l.Person);
      at.push_back(TmOf(l.At));
      item.push_back(l.Item);
      value.push_back(l.Value);
    }
    Execute(session, "INSERT INTO LabResult (ResultId, PersonId, EventTime, ItemId, ItemValue) "
               "VALUES (:id, :person, :at, :item, :value)",
        use(id), use(person), use(at), use(item), use(value));
  });
  InSlices(m.Notes, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, contact, by;
    std::vector<std::tm> at;
    std::vector<std::string> text;
    for (std::size_t i = from; i < to; ++i) {
      const TNoteRow& n = m.Notes[i];
      id.push_back(n.Id);
      person.push_back(n.Person);
      contact.push_back(n.Contact);
      at.push_back(TmOf(n.At));
      by.push_back(n.By);
      text.push_back(n.Text);
    }
    Execute(session, "INSERT INTO JournalNote (NoteId, PersonId, ContactId, CreatedAt, CreatedBy, NoteText) "
               "VALUES (:id, :person, :contact, :at, :by, :text)",
        use(id), use(person), use(contact), use(at), use(by), use(text));
  });
  InSlices(m.Forms, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, by;
    std::vector<std::tm> at;
    std::vector<std::string> form, text;
    for (std::size_t i = from; i < to; ++i) {
      const TFormRow& f = m.Forms[i];
      id.push_back(f.Id);
      person.push_back(f.Person);
      at.push_back(TmOf(f.At));
      form.push_back(f.Form);
      text.push_back(f.Text);
      by.push_back(f.By);
    }
    Execute(session, "INSERT INTO FormEntry (EntryId, PersonId, EventTime, FormName, ItemText, CompUser) "
               "VALUES (:id, :person, :at, :form, :text, :by)",
        use(id), use(person), use(at), use(form), use(text), use(by));
  });
  transaction.commit();
  const TDemoSummary& s = m.Summary;
  LogObject().AddFmt("TDemoPractice.Write: %d patients (seed %d, today %s), %d notes, %d lab results in %s ^g",
                     {s.Patients, static_cast<std::int64_t>(m.Options.Seed),
                      FormatDateTime("yyyy-mm-dd", static_cast<TDateTime>(m.Today)), s.Notes, s.LabResults,
                      ElapsedText(0, start)});
}

std::string SqliteConnectText(const std::string& path) {
  bool blank = false;
  for (unsigned char c : path) {
    if (c == '"' || c < 0x20 || c == 0x7F)
      throw EDemoPractice("SqliteConnectText: a connection text cannot carry the file name \"" + path + "\"");
    blank = blank || c == ' ';
  }
  return "sqlite3://db=" + (blank ? "\"" + path + "\"" : path);
}

void TDemoPractice::WriteSqliteFile(const std::string& path, bool replace) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!replace && fs::exists(path, ec))
    throw EDemoPractice("TDemoPractice.WriteSqliteFile: \"" + path + "\" exists already (replacing it was not asked)");
  // Written beside the target under another name and renamed when complete,
  // so an interrupted run leaves no half database behind.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  fs::remove(temp, ec);
  fs::remove(temp + "-journal", ec);
  try {
    const std::string text = SqliteConnectText(temp);
    soci::session session(soci::sqlite3, text.substr(std::string_view("sqlite3://").size()));
    Write(session);
    session.close();
    fs::rename(temp, path);
  } catch (...) {
    fs::remove(temp, ec);
    fs::remove(temp + "-journal", ec);
    throw;
  }
}

}  // namespace orvex
