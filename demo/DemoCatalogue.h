/*
 * Declares the shared catalogue: extern arrays defined in DemoCatalogue.cpp, small record types,
 * and inline constexpr drug and diagnosis constants that other code refers to by address. TAcute
 * entries and the history code hold TDrug pointers to these constants, and inline variables have
 * one address across the whole program. Lab items are keyed by TLabItemId and follow the order of
 * kLabItems. Each diagnosis carries its coding system number next to its code and text. The
 * formatting helpers at the end turn integer-scaled values and day numbers into the text that
 * notes print.
 */
#pragma once
// What the demo practice is made of: Norwegian names and places, the lab
// items, drugs and diagnosis codes it records, the acute complaints of a GP
// list, and the way values and dates are written in notes.
#include <array>
#include <string>
#include <string_view>

namespace orvex::demo {

// ---------------------------------------------------------------------------
// Names and places: common Norwegian names, freely combined.

extern const std::array<std::string_view, 40> kWomenOlder;
extern const std::array<std::string_view, 40> kWomenYounger;
extern const std::array<std::string_view, 40> kMenOlder;
extern const std::array<std::string_view, 40> kMenYounger;
// A larger surname pool than any single first-name list, so surnames repeat less often than first
// names.
extern const std::array<std::string_view, 80> kLastNames;
extern const std::array<std::string_view, 16> kStreets;

// PostCode and City are kept together so an address never pairs a city with another city's post
// code.
struct TPlace {
  std::string_view PostCode;
  std::string_view City;
};
extern const std::array<TPlace, 6> kPlaces;

// ---------------------------------------------------------------------------
// What the practice codes and prescribes.

enum TLabItemId : int {
  // Ids start at 1, so 0 is never a lab item. kLabItems lists the items in this same order, so
  // kLabItems[id - 1].Id equals id for each of the twenty.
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
  // Blood pressure lab values are written as "sys/dia" text, such as "142/88", and its definition
  // has no reference range.
  liBloodPressure,
  liLeukocytes,
};

// Id holds a TLabItemId as a plain int. Unit is empty for INR and Ref is empty for blood pressure.
// Ref is free text with the decimal comma and may start with "<" or ">", so it is shown as written
// and never parsed.
struct TLabItemDef {
  int Id;
  std::string_view Name;
  std::string_view Unit;
  std::string_view Ref;
};

// Names as Norwegian laboratories print them.
extern const std::array<TLabItemDef, 20> kLabItems;

// All four fields are copied as text into prescription rows. Two of the constants below share one
// ATC code, so code that tells drugs apart compares Name rather than Atc.
struct TDrug {
  std::string_view Atc;
  std::string_view Name;
  std::string_view Strength;
  std::string_view Dosage;
};

// Blood pressure, heart and vessels.
inline constexpr TDrug kRamipril{"C09AA05", "Ramipril", "5 mg", "1 tablett daglig"};
inline constexpr TDrug kEnalapril{"C09AA02", "Enalapril", "10 mg", "1 tablett daglig"};
inline constexpr TDrug kZestril{"C09AA03", "Zestril", "10 mg", "1 tablett daglig"};
inline constexpr TDrug kLosartan{"C09CA01", "Losartan", "50 mg", "1 tablett daglig"};
inline constexpr TDrug kAtacand{"C09CA06", "Atacand", "16 mg", "1 tablett daglig"};
inline constexpr TDrug kAmlodipin{"C08CA01", "Amlodipin", "5 mg", "1 tablett daglig"};
inline constexpr TDrug kEsidrex{"C03AA03", "Esidrex", "25 mg", "1/2 tablett daglig"};
inline constexpr TDrug kSeloZok{"C07AB02", "Selo-Zok", "50 mg", "1 tablett daglig"};
inline constexpr TDrug kFurix{"C03CA01", "Furix", "40 mg", "1 tablett morgen"};
inline constexpr TDrug kSpirix{"C03DA01", "Spirix", "25 mg", "1 tablett daglig"};
inline constexpr TDrug kModuretic{"C03EA01", "Moduretic mite", "2,5 mg/25 mg", "1 tablett daglig"};
inline constexpr TDrug kNitro{"C01DA02", "Nitroglycerin", "0,5 mg", "1 resoriblett ved brystsmerter"};
inline constexpr TDrug kSimvastatin{"C10AA01", "Simvastatin", "40 mg", "1 tablett om kvelden"};
inline constexpr TDrug kAtorvastatin{"C10AA05", "Atorvastatin", "20 mg", "1 tablett daglig"};
inline constexpr TDrug kRosuvastatin{"C10AA07", "Rosuvastatin", "10 mg", "1 tablett daglig"};
inline constexpr TDrug kAlbyl{"B01AC06", "Albyl-E", "75 mg", "1 tablett daglig"};
inline constexpr TDrug kPlavix{"B01AC04", "Plavix", "75 mg", "1 tablett daglig"};
// Its dosage is "Etter skjema" rather than a fixed count, and it is the one anticoagulant here
// that history code follows with INR contacts.
inline constexpr TDrug kMarevan{"B01AA03", "Marevan", "2,5 mg", "Etter skjema"};
inline constexpr TDrug kEliquis{"B01AF02", "Eliquis", "5 mg", "1 tablett morgen og kveld"};
inline constexpr TDrug kXarelto{"B01AF01", "Xarelto", "20 mg", "1 tablett daglig"};
// Diabetes.
inline constexpr TDrug kMetformin{"A10BA02", "Metformin", "1000 mg", "1 tablett morgen og kveld"};
inline constexpr TDrug kJanuvia{"A10BH01", "Januvia", "100 mg", "1 tablett daglig"};
// Strength gives a concentration, while Dosage states the daily amount separately.
inline constexpr TDrug kVictoza{"A10BJ02", "Victoza", "6 mg/ml", "1,2 mg s.c. daglig"};
inline constexpr TDrug kLantus{"A10AE04", "Lantus", "100 E/ml", "Etter avtale, om kvelden"};
inline constexpr TDrug kNovoRapid{"A10AB05", "NovoRapid", "100 E/ml", "Etter avtale til måltider"};
// Lungs, thyroid, mood.
inline constexpr TDrug kVentoline{"R03AC02", "Ventoline", "0,1 mg/dose", "1-2 inhalasjoner ved behov"};
inline constexpr TDrug kSeretide{"R03AK06", "Seretide", "50/250 mikrog", "1 inhalasjon morgen og kveld"};
inline constexpr TDrug kSpiriva{"R03BB04", "Spiriva", "18 mikrog", "1 inhalasjon daglig"};
inline constexpr TDrug kLevaxin{"H03AA01", "Levaxin", "100 mikrog", "1 tablett morgen"};
inline constexpr TDrug kCipralex{"N06AB10", "Cipralex", "10 mg", "1 tablett daglig"};
inline constexpr TDrug kSertralin{"N06AB06", "Sertralin", "50 mg", "1 tablett daglig"};
inline constexpr TDrug kFolsyre{"B03BB01", "Folsyre", "0,4 mg", "1 tablett daglig"};
// Short courses.
inline constexpr TDrug kIbux{"M01AE01", "Ibux", "400 mg", "1 tablett inntil 3 ganger daglig"};
inline constexpr TDrug kNaproxen{"M01AE02", "Naproxen", "500 mg", "1 tablett morgen og kveld"};
inline constexpr TDrug kVoltaren{"M01AB05", "Voltaren", "50 mg", "1 tablett inntil 3 ganger daglig"};
inline constexpr TDrug kKlacid{"J01FA09", "Klacid", "250 mg", "1 tablett morgen og kveld i 7 dager"};
inline constexpr TDrug kEryMax{"J01FA01", "Ery-Max", "250 mg", "2 kapsler 2 ganger daglig i 7 dager"};
inline constexpr TDrug kNobligan{"N02AX02", "Nobligan", "50 mg", "1-2 kapsler inntil 3 ganger daglig"};
inline constexpr TDrug kTramadol{"N02AX02", "Tramadol", "50 mg", "1 kapsel inntil 4 ganger daglig"};
inline constexpr TDrug kParacet{"N02BE01", "Paracet", "500 mg", "2 tabletter inntil 4 ganger daglig"};
inline constexpr TDrug kApocillin{"J01CE02", "Apocillin", "660 mg", "1 tablett 4 ganger daglig i 10 dager"};
inline constexpr TDrug kSelexid{"J01CA08", "Selexid", "200 mg", "1 tablett 3 ganger daglig i 3 dager"};
inline constexpr TDrug kAmoxicillin{"J01CA04", "Amoxicillin", "500 mg", "1 kapsel 3 ganger daglig i 7 dager"};
inline constexpr TDrug kLocoid{"D07AB02", "Locoid", "0,1 %", "Smøres 1-2 ganger daglig"};
inline constexpr TDrug kImovane{"N05CF01", "Imovane", "7,5 mg", "1 tablett ved behov om kvelden"};

// System holds kIcpc2 or kIcd10. Several conditions have one constant in each system, and history
// code may write both as separate diagnosis rows for the same contact.
struct TDxCode {
  std::string_view Code;
  std::string_view Text;
  int System;
};

// These numbers are stored as they are in each diagnosis row's system field. Only these two values
// occur in the constants below.
inline constexpr int kIcpc2 = 7170;
inline constexpr int kIcd10 = 7110;

inline constexpr TDxCode kK74{"K74", "Angina pectoris", kIcpc2};
inline constexpr TDxCode kK75{"K75", "Akutt hjerteinfarkt", kIcpc2};
inline constexpr TDxCode kK76{"K76", "Kronisk iskemisk hjertesykdom", kIcpc2};
inline constexpr TDxCode kK77{"K77", "Hjertesvikt", kIcpc2};
inline constexpr TDxCode kK78{"K78", "Atrieflimmer/-flutter", kIcpc2};
inline constexpr TDxCode kK86{"K86", "Hypertensjon ukomplisert", kIcpc2};
inline constexpr TDxCode kK87{"K87", "Hypertensjon med organkomplikasjoner", kIcpc2};
inline constexpr TDxCode kK89{"K89", "Transitorisk cerebral iskemi", kIcpc2};
inline constexpr TDxCode kK90{"K90", "Hjerneslag", kIcpc2};
inline constexpr TDxCode kK92{"K92", "Perifer vaskulær sykdom IKA", kIcpc2};
inline constexpr TDxCode kT89{"T89", "Diabetes type 1", kIcpc2};
inline constexpr TDxCode kT90{"T90", "Diabetes type 2", kIcpc2};
inline constexpr TDxCode kT93{"T93", "Lipidforstyrrelse", kIcpc2};
inline constexpr TDxCode kT86{"T86", "Hypotyreose/myksødem", kIcpc2};
inline constexpr TDxCode kR95{"R95", "Kronisk obstruktiv lungesykdom", kIcpc2};
inline constexpr TDxCode kR96{"R96", "Astma", kIcpc2};
inline constexpr TDxCode kP76{"P76", "Depresjon", kIcpc2};
inline constexpr TDxCode kW78{"W78", "Svangerskap", kIcpc2};
inline constexpr TDxCode kW29{"W29", "Svangerskapssymptomer/-plager IKA", kIcpc2};
// The ICD-10 constants pair with ICPC-2 ones above, such as kI21 with kK75. Some ICD-10 codes,
// such as "I702", are written without a dot.
inline constexpr TDxCode kI21{"I21", "Akutt hjerteinfarkt", kIcd10};
inline constexpr TDxCode kI48{"I48", "Atrieflimmer og atrieflutter", kIcd10};
inline constexpr TDxCode kI50{"I50", "Hjertesvikt", kIcd10};
inline constexpr TDxCode kI10{"I10", "Essensiell (primær) hypertensjon", kIcd10};
inline constexpr TDxCode kI63{"I63", "Hjerneinfarkt", kIcd10};
inline constexpr TDxCode kG45{"G45", "Forbigående cerebral iskemi", kIcd10};
inline constexpr TDxCode kI702{"I702", "Aterosklerose i ekstremitetsarterier, claudicatio", kIcd10};
inline constexpr TDxCode kE109{"E109", "Diabetes mellitus type 1 uten komplikasjoner", kIcd10};
inline constexpr TDxCode kE119{"E119", "Diabetes mellitus type 2 uten komplikasjoner", kIcd10};
inline constexpr TDxCode kE78{"E78", "Forstyrrelser i lipoproteinmetabolismen", kIcd10};
inline constexpr TDxCode kJ449{"J449", "Kronisk obstruktiv lungesykdom, uspesifisert", kIcd10};
inline constexpr TDxCode kZ34{"Z34", "Kontroll av normalt svangerskap", kIcd10};

// One ready-written acute consultation: a diagnosis, the note text and an optional drug. Child
// marks entries that history code may choose for patients under 18.
struct TAcute {
  TDxCode Dx;
  std::string_view Note;
  const TDrug* Drug;  // may be null
  bool Crp;           // a CRP is taken
  bool Child;         // typical for children
};

// Positions in this array matter: history code refers to entries 7 and 13 directly for their
// diagnosis codes, so reordering would change which codes those events write.
extern const std::array<TAcute, 14> kAcute;

// ---------------------------------------------------------------------------
// Values and dates as notes write them.

// A value held in tenths (or hundredths) written with the Norwegian decimal
// comma: Dec(54, 1) = "5,4", Dec(132, 2) = "1,32".
std::string Dec(int value, int decimals);
// Two digits: Two(7) = "07".
std::string Two(int v);
// "dd.mm.yyyy".
std::string DateText(int day);
// "mars 2024".
std::string MonthYearText(int day);

}  // namespace orvex::demo
