#pragma once
// The demo practice in memory, shared by the three parts of the generator:
// the catalogue (names and clinical content), the history simulator and the
// schema writer. Internal to the demo library.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "demo/DemoPractice.h"
#include "general/HqDateTime.h"

namespace orvex::demo {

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

inline std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  TRandom r(a * 0x100000001B3ull ^ (b + 0x632BE59BD9B4E019ull));
  return r.Next();
}

// ---------------------------------------------------------------------------
// Dates: whole day numbers (days since 1899-12-30) and minutes of the day, so
// that no rounding of fractions can make two runs differ.

struct TStamp {
  int Day = 0;
  int Minute = 0;
};

inline std::tm ToTm(int day, int minute) {
  // Hours and minutes set exactly, not through a fraction of a day.
  std::tm t = DateTimeToTm(static_cast<TDateTime>(day));
  t.tm_hour = minute / 60;
  t.tm_min = minute % 60;
  return t;
}

inline int YearOfDay(int day) { return YearOf(static_cast<TDateTime>(day)); }
inline int MonthOfDay(int day) { return MonthOf(static_cast<TDateTime>(day)); }

// Monday..Friday; a weekend day moves back to the Friday before.
inline int Weekday(int day) {
  const int dow = DayOfWeek(static_cast<TDateTime>(day));  // 1 Sunday .. 7 Saturday
  if (dow == 1) return day - 2;
  if (dow == 7) return day - 1;
  return day;
}

// Whole years from `dob` to `day`.
inline int AgeAt(int dob, int day) {
  int y1, m1, d1, y2, m2, d2;
  DecodeDate(static_cast<TDateTime>(dob), y1, m1, d1);
  DecodeDate(static_cast<TDateTime>(day), y2, m2, d2);
  int age = y2 - y1;
  if (m2 < m1 || (m2 == m1 && d2 < d1)) --age;
  return age;
}

// ---------------------------------------------------------------------------
// The practice in memory: one row struct per table.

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

inline constexpr int kDoctorA = 101;
inline constexpr int kDoctorB = 102;
inline constexpr int kNurse = 103;
inline constexpr int kFirstPersonId = 1001;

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

}  // namespace orvex::demo

namespace orvex {

struct TDemoPractice::TModel {
  TDemoOptions Options;
  TDemoSummary Summary;
  int Today = 0;
  std::vector<demo::TUserRow> Users;
  std::vector<demo::TPersonRow> Persons;
  std::vector<demo::TContactRow> Contacts;
  std::vector<demo::TDxRow> Diagnoses;
  std::vector<demo::TRxRow> Prescriptions;
  std::vector<demo::TLabRow> Labs;
  std::vector<demo::TNoteRow> Notes;
  std::vector<demo::TFormRow> Forms;
  std::vector<demo::TPlan> Plans;

  void Build();
  void DrawPatients(demo::TRandom& rng);
  void AssignProfiles(demo::TRandom& rng);
  void AssignPairs(demo::TRandom& rng);
  void BookAppointments(demo::TRandom& rng);
  void Summarise();
};

}  // namespace orvex
