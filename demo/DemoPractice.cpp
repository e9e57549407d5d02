// The practice's list: who is on it, what each patient carries and who comes
// today. Each patient's history is written by DemoHistory, the database by
// DemoSchema.
#include "demo/DemoPractice.h"

#include <algorithm>
#include <array>
#include <set>

#include "demo/DemoCatalogue.h"
#include "demo/DemoHistory.h"
#include "demo/DemoModel.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"

namespace orvex {

using namespace demo;

namespace {

// An 11-digit national identity number: DDMMYY, a three-digit individual
// number whose range follows the century and whose last digit is odd for men
// and even for women, and two check digits. Retries until both check digits
// exist and the number is not taken yet.
std::string NationalIdFor(int dob, int sex, TRandom& rng, std::set<std::string>& taken) {
  // Only the calendar parts of the birth date are used. The date part of the number is fixed
  // before the loop, so each retry redraws only the individual number.
  int y, m, d;
  DecodeDate(static_cast<TDateTime>(dob), y, m, d);
  const std::string date = Two(d) + Two(m) + Two(y % 100);
  // Each pass draws a fresh individual number and leaves only through the return. A pass is
  // dropped when a check digit would be 10 or the number is already taken, and the next pass draws
  // again.
  for (;;) {
    // Individual numbers 500-999 belong to births from 2000, 000-499 and
    // (from 1940) 900-999 to the twentieth century.
    int low = 0, count = 250;
    // Births from 2000 draw from 500..999. Other births draw from 000..499, or, from 1940 on and
    // with a 20 % chance, from 900..999.
    if (y >= 2000) {
      low = 500;
    } else if (y >= 1940 && rng.Percent(20)) {
      low = 900;
      count = 50;
    }
    // Even offsets plus one for men give men an odd last digit and women an even one; e.g. low
    // 500, Below gives 37, a man: 500 + 74 + 1 = 575.
    const int individual = low + 2 * rng.Below(count) + (sex == 1 ? 1 : 0);
    const std::string digits = std::to_string(individual);
    // Left-pads to three digits, so 7 becomes "007" and the id has nine digits before the checks.
    std::string id = date + std::string(3 - digits.size(), '0') + digits;
    static constexpr std::array<int, 9> w1{3, 7, 6, 1, 8, 9, 4, 5, 2};
    static constexpr std::array<int, 10> w2{5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    int s = 0;
    for (std::size_t i = 0; i < 9; ++i) s += (id[i] - '0') * w1[i];
    // Weighted digit sum modulo 11. A remainder of 0 gives 11, which maps to digit 0; a remainder
    // of 1 gives 10, which has no single digit, so the draw is thrown away.
    int k1 = 11 - s % 11;
    if (k1 == 11) k1 = 0;
    if (k1 == 10) continue;
    id += static_cast<char>('0' + k1);
    s = 0;
    // The second check weighs all ten digits, the first check digit included, so that digit must
    // be appended before this sum.
    for (std::size_t i = 0; i < 10; ++i) s += (id[i] - '0') * w2[i];
    int k2 = 11 - s % 11;
    if (k2 == 11) k2 = 0;
    if (k2 == 10) continue;
    id += static_cast<char>('0' + k2);
    // insert reports false for a duplicate, which sends the loop round again. `taken` spans the
    // whole list, so no two patients share a number.
    if (taken.insert(id).second) return id;
  }
}

// Ages of a GP list: a fifth children, a fifth 65 and over.
int DrawAge(TRandom& rng) {
  // One draw of 0..99 picks the band: 19 children, 27 aged 18-39, 33 aged 40-64, 15 aged 65-79 and
  // 6 aged 80-96, each uniform within its band.
  const int r = rng.Below(100);
  if (r < 19) return rng.Between(0, 17);
  if (r < 46) return rng.Between(18, 39);
  if (r < 79) return rng.Between(40, 64);
  if (r < 94) return rng.Between(65, 79);
  return rng.Between(80, 96);
}

}  // namespace

// Draws from the shared stream in a fixed order per patient, so adding or moving a draw here
// changes every later patient and every later step of Build. Plans and Persons get one entry each,
// at the same index and with the same Id.
void TDemoPractice::TModel::DrawPatients(TRandom& rng) {
  std::set<std::string> taken;
  for (int i = 0; i < Options.Patients; ++i) {
    TPlan p;
    p.Id = kFirstPersonId + i;
    p.Sex = rng.Percent(50) ? 1 : 2;
    const int age = DrawAge(rng);
    // A birthday spread over the year; the age is recomputed from it.
    p.Dob = Today - (age * 365 + age / 4) - rng.Below(365);
    // Recomputed with AgeAt so that Age always agrees with the stored Dob and today, whatever the
    // rough day count above gives.
    p.Age = AgeAt(p.Dob, Today);
    p.Gp = rng.Percent(50) ? kDoctorA : kDoctorB;
    Plans.push_back(p);

    TPersonRow row;
    row.Id = p.Id;
    row.Dob = p.Dob;
    row.Gender = p.Sex;
    row.NationalId = NationalIdFor(p.Dob, p.Sex, rng, taken);
    // The last five digits: the three-digit individual number and both check digits.
    row.PersNo = row.NationalId.substr(6);
    const bool older = YearOfDay(p.Dob) < 1975;
    if (p.Sex == 2)
      row.FirstName = older ? rng.Pick(kWomenOlder) : rng.Pick(kWomenYounger);
    else
      row.FirstName = older ? rng.Pick(kMenOlder) : rng.Pick(kMenYounger);
    // The second name always comes from the older list of the sex. It is dropped when it repeats
    // the first, which leaves a single name.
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
  // Each key is a uniform draw scaled by 100/weight, so weight 90 gives keys below about 1.1
  // million and weight 10 gives keys below 10 million. Heavy members come first more often, but
  // not always.
  std::vector<std::pair<std::int64_t, int>> keyed;
  keyed.reserve(pool.size());
  for (std::size_t i = 0; i < pool.size(); ++i)
    keyed.emplace_back(static_cast<std::int64_t>(rng.Below(1000000)) * 100 / std::max(1, weight[i]), pool[i]);
  // stable_sort keeps pool order for equal keys, so the result depends only on the draws.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

std::vector<int> Shuffled(std::vector<int> v, TRandom& rng) {
  // Fisher-Yates from the back using TRandom, so the order is the same on every platform. Empty
  // and one-element vectors come back unchanged without a draw.
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<std::size_t>(rng.Below(static_cast<int>(i)))]);
  return v;
}

TSmoking DrawNonSmoker(TRandom& rng, int exPercent, int neverPercent) {
  // Never returns Current; e.g. (40, 35) gives Ex for 0..39, Never for 40..74 and Unknown for
  // 75..99.
  const int r = rng.Below(100);
  if (r < exPercent) return TSmoking::Ex;
  if (r < exPercent + neverPercent) return TSmoking::Never;
  return TSmoking::Unknown;
}

}  // namespace

// Each block reads flags set by the ones before it: new patients are kept out of risk, the risk
// order feeds type 1, COPD needs a smoking status and pregnancy needs a non-chronic plan. The
// blocks must stay in this order.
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
    // E.g. 200 patients give (200+25)/50 = 4 new; lists of 10..74 get 1, shorter lists none. The
    // first newCount of a shuffled order are marked.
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
    // The weight grows by 2 per year over 30: an age of 30 or less weighs 10, age 70 weighs 90.
    weight.push_back(10 + std::max(0, p.Age - 30) * 2);
  }
  // A third of all adults, new ones counted, but never more than the non-new adults in the pool;
  // e.g. 150 adults give 51/3 = 17... rather (150+1)/3 = 50.
  const int riskCount = std::min(static_cast<int>(pool.size()), (static_cast<int>(adults.size()) + 1) / 3);
  const std::vector<int> order = WeightedOrder(pool, weight, rng);
  for (int k = 0; k < riskCount; ++k) {
    TPlan& p = Plans[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    const int a = p.Age;
    p.Risk = true;
    p.Hypertension = rng.Percent(a >= 50 ? 55 : 30);
    p.Dyslipidaemia = rng.Percent(35);
    p.Diabetes2 = rng.Percent(a >= 45 ? 26 : 12);
    // The && short-circuits here and below, so a patient under an age threshold takes no draw for
    // that condition, and the number of draws per patient depends on age.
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
    // Risk patients who do not smoke become ex 40 %, never 35 %, unknown 25 %.
    if (p.Smoking != TSmoking::Current) p.Smoking = DrawNonSmoker(rng, 40, 35);
  }

  // Type 1 diabetes: a few younger adults of the risk group.
  const int type1 = adults.size() < 30 ? 0 : std::max(1, static_cast<int>(adults.size()) / 150);
  int made = 0;
  // Walks the risk patients in their weighted order and takes the first ones aged 55 or under
  // without type 2, so no one has both types. Fewer than type1 may be found.
  for (int k = 0; k < riskCount && made < type1; ++k) {
    TPlan& p = Plans[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    if (p.Age <= 55 && !p.Diabetes2) {
      p.Diabetes1 = true;
      ++made;
    }
  }

  for (TPlan& p : Plans) {
    // Children and new patients are skipped and keep Unknown. Non-risk adults become ex 22 %,
    // never 50 %, unknown 28 %.
    if (p.Adult() && !p.Risk && !p.New) p.Smoking = DrawNonSmoker(rng, 22, 50);
    if (p.Smoking == TSmoking::Current) p.Cigarettes = rng.Between(1, 5) * 5;
    // Between 1 and 30 years, capped at age-20 but never below 1; e.g. age 18 gives exactly 1.
    if (p.Smoking == TSmoking::Ex) p.QuitYears = rng.Between(1, std::max(1, std::min(30, p.Age - 20)));
    // New patients stop here with a smoking status only and no conditions.
    if (p.New) continue;
    // COPD is limited to risk patients aged 45 or over who smoke (25 %) or used to (10 %). It is
    // set before asthma, so the two exclude each other.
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
  // E.g. 200 patients give (200+40)/80 = 3; lists under 20 give none. The counter of the type 1
  // step is reused.
  made = 0;
  // The adults are shuffled afresh. The loop may end below pregnantCount if too few women qualify.
  for (int i : Shuffled(adults, rng)) {
    if (made >= pregnantCount) break;
    TPlan& p = Plans[static_cast<std::size_t>(i)];
    // Chronic() already includes the asthma, hypothyroidism and depression drawn above, which is
    // why this block runs after that loop.
    if (p.Sex != 2 || p.Age < 20 || p.Age > 42 || p.Risk || p.New || p.Chronic()) continue;
    p.Pregnant = true;
    p.GestationWeek = rng.Between(9, 38);
    // Smoking is drawn again as ex 30 %, never 50 %, and an ex-smoker's quit years are redrawn
    // within 1..age-18.
    p.Smoking = DrawNonSmoker(rng, 30, 50);
    if (p.Smoking == TSmoking::Ex) p.QuitYears = rng.Between(1, std::max(1, p.Age - 18));
    ++made;
  }
}

void TDemoPractice::TModel::AssignPairs(TRandom& rng) {
  const int n = static_cast<int>(Plans.size());
  // E.g. 200 patients give (200+12)/25 = 8, cycling the four kinds twice; lists of 25 or more get
  // at least 4, smaller lists none.
  const int count = n < 25 ? 0 : std::max(4, (n + 12) / 25);
  static constexpr std::array<TPair, 4> kinds{TPair::WarfarinNsaid, TPair::SimvastatinMacrolide, TPair::AceKSparing,
                                              TPair::SsriTramadol};
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  // One shuffle serves every pair, so the earlier kinds get first choice of patients.
  order = Shuffled(order, rng);
  for (int k = 0; k < count; ++k) {
    const TPair kind = kinds[static_cast<std::size_t>(k) % kinds.size()];
    // Someone who already has the condition the first drug treats, else
    // someone it fits.
    TPlan* preferred = nullptr;
    TPlan* fitting = nullptr;
    // Stops at the first patient who has the condition. The first merely fitting patient seen on
    // the way is kept in case no one has it.
    for (int i : order) {
      TPlan& p = Plans[static_cast<std::size_t>(i)];
      // A patient carries at most one pair; new, pregnant and child patients never get one.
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
    // When no one qualifies the pair is left out, so fewer than `count` patients may be paired.
    if (!p) continue;
    p->Pair = kind;
    // Adds the indication of the first drug: atrial fibrillation; dyslipidaemia unless coronary
    // disease is already there; hypertension unless heart failure is already there; depression.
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
  // E.g. 200 patients give 200/16 = 12 per doctor and 24 today. From 224 patients the count stays
  // at 14 each, and total never exceeds the list.
  const int perDoctor = std::clamp(n / 16, 1, 14);
  const int total = std::min(n, perDoctor * 2);
  std::vector<int> chosen;
  // Each call shuffles the whole list afresh, skips patients already chosen, and stops after
  // howMany matches or when total is reached. The calls below run in order, so the kinds asked for
  // first are sure of a place.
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
  // The last call fills up to total with any patients.
  take([](const TPlan&) { return true; }, total);

  std::array<int, 2> used{0, 0};
  for (int i : chosen) {
    TPlan& p = Plans[static_cast<std::size_t>(i)];
    // A patient goes to their own GP unless that list is full. Because total is at most
    // 2*perDoctor, the other list then still has room.
    int slot = p.Gp == kDoctorA ? 0 : 1;
    if (used[static_cast<std::size_t>(slot)] >= perDoctor) slot = 1 - slot;
    const int k = used[static_cast<std::size_t>(slot)]++;
    // Twenty-minute slots from 08:00 with lunch 11:20-12:00.
    int minute = 480 + 20 * k;
    // k 0..9 gives 08:00-11:00. From k 10 (minute 680, 11:20) 40 minutes are added, so k 10 starts
    // at 12:00 and k 13 at 13:00.
    if (minute >= 680) minute += 40;
    p.AppointmentDay = Today;
    p.AppointmentMinute = minute;
    p.AppointmentUser = slot == 0 ? kDoctorA : kDoctorB;
  }
  // A few bookings tomorrow, so that date ranges are told apart.
  int tomorrow = std::max(1, n / 40);
  // E.g. 200 patients give max(1, 5) = 5 bookings tomorrow. Patients booked today are skipped, so
  // a one-patient list gets none.
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  for (int i : Shuffled(order, rng)) {
    if (tomorrow <= 0) break;
    TPlan& p = Plans[static_cast<std::size_t>(i)];
    if (p.AppointmentDay >= 0) continue;
    p.AppointmentDay = Today + 1;
    // One of the ten morning slots from 08:00 to 11:00, with the patient's own GP.
    p.AppointmentMinute = 480 + 20 * rng.Below(10);
    p.AppointmentUser = p.Gp;
    --tomorrow;
  }
}

void TDemoPractice::TModel::Build() {
  // A single stream drives the four list steps below in this fixed order; reordering them or
  // adding a draw changes the whole practice for the same seed.
  TRandom rng(Mix(Options.Seed, 0x0DE3A0ull));
  // The ids must match kDoctorA, kDoctorB and kNurse, which plans and rows refer to.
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
    // The stream is seeded from the seed and the patient's Id. Summarise runs after the loop, so
    // its row counts are taken once every history is written.
    WriteHistory(*this, plan, Mix(Options.Seed, static_cast<std::uint64_t>(plan.Id)));
  }
  Summarise();
}

void TDemoPractice::TModel::Summarise() {
  TDemoSummary& s = Summary;
  // The reset keeps a second call from adding to old counts; each bool adds 0 or 1.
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
    // Counts only today's bookings, not tomorrow's.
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

TDemoPractice::TDemoPractice(const TDemoOptions& options) : model_(std::make_unique<TModel>()) {
  // Checked before anything is built; e.g. 0 or 100001 patients throw.
  if (options.Patients < 1 || options.Patients > kDemoMaxPatients)
    throw EDemoPractice(Format("TDemoPractice: %d patients is outside 1..%d", {options.Patients, kDemoMaxPatients}));
  // A zero or negative Today takes the clock.
  const TDateTime today = options.Today > 0 ? options.Today : Today();
  // Identity numbers carry the century in the individual number; the scheme
  // used here covers births 1900-2039.
  if (today < EncodeDate(2000, 1, 1) || today >= EncodeDate(2040, 1, 1))
    throw EDemoPractice("TDemoPractice: today must lie in the years 2000-2039, not " +
                        FormatDateTime("yyyy-mm-dd", today));
  // The day is kept as a whole day number and written back into Options, so Options() reports the
  // day actually used, even when the clock chose it.
  model_->Options = options;
  model_->Today = static_cast<int>(DateOf(today));
  model_->Options.Today = model_->Today;
  // Build must come after Today is set, since DrawPatients derives birth dates from it.
  model_->Build();
}

// Defined here, where TModel is complete, as the unique_ptr deleter needs.
TDemoPractice::~TDemoPractice() = default;

// Both return references into the model, valid while this object lives.
const TDemoOptions& TDemoPractice::Options() const { return model_->Options; }
const TDemoSummary& TDemoPractice::Summary() const { return model_->Summary; }

}  // namespace orvex
