/*
 * Holds the fixed data the demo draws from and the helpers that write numbers and dates in note
 * style. The data is name lists split by sex and by older and younger, last names, streets, post
 * code and city pairs, the twenty lab item definitions and the fourteen ready-made acute
 * complaints. Each array is declared extern in the header, so all generators share this one copy,
 * and the size in each declaration must equal the size defined here. The acute complaints point at
 * drug constants that are inline in the header, and those addresses are the same in every
 * translation unit. The formatting functions keep no state.
 */
#include "demo/DemoCatalogue.h"

#include "demo/DemoModel.h"

namespace orvex::demo {

// ---------------------------------------------------------------------------
// Names and places.

const std::array<std::string_view, 40> kWomenOlder{
    "Anne",   "Inger",    "Kari",     "Marit",  "Ingrid", "Liv",     "Eva",    "Berit",  "Astrid", "Bjørg",
    "Hilde",  "Solveig",  "Marianne", "Randi",  "Ragnhild", "Kirsten", "Gunn",  "Wenche", "Åse",    "Tone",
    "Grete",  "Elisabeth", "Torill",  "Turid",  "Unni",   "Reidun",  "Sissel", "Gerd",   "Karin",  "Jorunn",
    "Else",   "Aud",      "Ellen",    "Heidi",  "Laila",  "Mona",    "Bente",  "Hege",   "Anita",  "Ruth"};
// A few first names appear in both the older and the younger women's lists, so a draw from each
// list can give the same name.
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
// There are twice as many last names as first names in any one list, so first and last names
// combine freely.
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
// Street names carry no house number, so callers must add one.
const std::array<std::string_view, 16> kStreets{
    "Storgata",  "Kirkeveien", "Skolegata",  "Parkveien",    "Elvegata",    "Bjørkeveien", "Granveien", "Solbakken",
    "Fjellveien", "Stasjonsveien", "Nordre gate", "Sjøgata", "Løkkeveien", "Rosenvei",   "Furuveien", "Hagaløkka"};
// Each entry keeps a post code together with its own city, so a single index gives a matching
// pair. Two entries share a city under different post codes.
const std::array<TPlace, 6> kPlaces{{{"2000", "Lillestrøm"},
                                     {"2004", "Lillestrøm"},
                                     {"2007", "Kjeller"},
                                     {"2010", "Strømmen"},
                                     {"2013", "Skjetten"},
                                     {"2016", "Frogner"}}};

// ---------------------------------------------------------------------------
// Lab items.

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

// ---------------------------------------------------------------------------
// Acute complaints.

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

// ---------------------------------------------------------------------------
// Values and dates as notes write them.

std::string Dec(int value, int decimals) {
  // scale is ten to the power decimals: 1 for 0 decimals, 10 for 1 and 100 for 2. It splits the
  // scaled integer into a whole part and a fraction part.
  int scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // The sign is written first and the digits come from the magnitude. Without this, v % scale
  // would be negative for negative input and would print a stray minus inside the fraction. For
  // example, Dec(-54, 1) gives "-5,4".
  std::string s = value < 0 ? "-" : "";
  const int v = value < 0 ? -value : value;
  s += std::to_string(v / scale);
  if (decimals > 0) {
    // to_string drops leading zeros, so the fraction is padded on the left up to decimals digits.
    // For Dec(5, 2) the whole part is "0" and frac is "5", which gets one pad zero, giving "0,05".
    // With decimals 0 there is no comma and no fraction.
    std::string frac = std::to_string(v % scale);
    s += "," + std::string(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
  }
  return s;
}

// Only 0 to 9 get a leading zero; 10 and above print as they are. DateText uses this for day and
// month.
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Lower-case month names, indexed by month number minus one.
const std::array<std::string_view, 12> kMonthNames{"januar", "februar", "mars",      "april",   "mai",      "juni",
                                                  "juli",   "august",  "september", "oktober", "november", "desember"};

// day is a day number that is cast to TDateTime and then split by DecodeDate into year, month and
// day. A day falling on 7 March 2024 is written "07.03.2024".
std::string DateText(int day) {
  int y, m, d;
  DecodeDate(static_cast<TDateTime>(day), y, m, d);
  return Two(d) + "." + Two(m) + "." + std::to_string(y);
}

// MonthOfDay is treated as 1-based, so January reads index 0. If it returned 0 or 13 the array
// index would fall outside the twelve names.
std::string MonthYearText(int day) {
  return std::string(kMonthNames[static_cast<std::size_t>(MonthOfDay(day) - 1)]) + " " +
         std::to_string(YearOfDay(day));
}

}  // namespace orvex::demo
