// One patient's history: events drawn first, then written in date order so
// that values (weight, HbA1c, blood pressure under treatment) evolve.
#include "demo/DemoHistory.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "demo/DemoCatalogue.h"

namespace orvex::demo {

namespace {

// The numeric order of these values indexes onset_ and the kCodes table in Control, and cCondCount
// sizes both. A new condition must be placed before cCondCount and added at the same position in
// Has and kCodes.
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

// The numeric order breaks ties when Run sorts events on the same day. An onset therefore comes
// before a control, acute or other event on that day, so the condition is in the record before it
// is followed up.
enum TEventKind : int { evOnset, evControl, evAcute, evHealthCheck, evFlu, evPneumo, evInr, evPrenatal, evPair };

// Arg depends on Kind: a TCond for onsets, a kAcute index for acute visits, the pregnancy week for
// prenatal visits, and unused for the others.
struct TEvent {
  int Day;
  int Kind;
  int Arg;
};

// The starting value of every last-done day. It lies so far back that day minus it exceeds the
// 330-day and 700-day intervals, so the first control that can do a check always does it.
constexpr int kNever = -100000;

// Writes one patient's rows into the shared model. Each row's id is its vector size plus one, and
// every random choice comes from rng_. The constructor draws baseline values, Run schedules and
// sorts events and then writes them in date order, and the per-event methods move the stored
// values as treatment starts.
class THistory {
 public:
  THistory(TDemoPractice::TModel& model, const TPlan& plan, std::uint64_t seed);
  void Run();

 private:
  bool Has(TCond c) const;
  // onset_ is -1 for conditions the patient lacks, so those are never active. Otherwise a
  // condition is active from its onset day onward, including that day.
  bool Active(TCond c, int day) const { return onset_[c] >= 0 && onset_[c] <= day; }
  int Doctor();
  // A start time in minutes after midnight, from 480 (08:00) in 15-minute steps.
  int Minute() { return 480 + 15 * rng_.Below(31); }

  // Rows of the current contact.
  void NewContact(int day, int user, std::string_view type, int minute = -1);
  // The offset is added to the contact's start and capped at 23:59, so a row never spills into the
  // next day.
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

  // These references must outlive the object; WriteHistory keeps it local to a single call.
  TDemoPractice::TModel& m_;
  const TPlan& p_;
  TRandom rng_;
  const int today_;
  int first_ = 0;
  // The day each condition enters the record, or -1. Run fills every entry before any event is
  // written.
  std::array<int, cCondCount> onset_{};
  std::vector<TEvent> events_;

  // LastRx is the day of the drug's latest prescription, which RenewDrugs compares against the
  // current day.
  struct TActiveDrug {
    const TDrug* Drug;
    int LastRx;
  };
  std::vector<TActiveDrug> drugs_;
  // Chosen once and then reused, so every condition that needs a statin names the same one. The
  // constructor presets kSimvastatin for that pair.
  const TDrug* statin_ = nullptr;
  // Set only in the constructor and only for atrial fibrillation. When set, the vascular onsets
  // leave out the platelet drug.
  const TDrug* anticoagulant_ = nullptr;
  // Defaults to kK86, and the constructor may switch it to kK87. Every hypertension diagnosis row
  // uses it, so the code stays the same across contacts.
  const TDxCode* hypertensionCode_ = &kK86;
  // Counts the blood-pressure drugs started. Control adds more only while this is below two.
  int bpDrugs_ = 0;
  bool diabetesSecondDrug_ = false;

  // The contact being written.
  int contact_ = 0;
  int user_ = 0;
  TStamp cur_;

  // Values are scaled integers: weight in tenths of a kilo, HbA1c and total cholesterol in tenths,
  // HDL and triglycerides in hundredths, creatinine in µmol/l and albumin ratio in tenths. The
  // defaults are replaced in the constructor.
  int height_ = 170, weight10_ = 700;
  int sys_ = 125, dia_ = 78;
  // prevA1c_ of -1 means there is no earlier value, so Control leaves out the "forrige"
  // comparison.
  int a1c_ = 70, prevA1c_ = -1;
  int tc10_ = 50, hdl100_ = 140, tg100_ = 120, creat_ = 80, acr10_ = 10;
  int lmp_ = 0;
  // A value of 0 means the quit year is unknown, and SmokingSentence then falls back to a generic
  // ex-smoker phrase.
  int quitYear_ = 0;
  bool smokingTold_ = false;
  bool pregnancySeen_ = false;
  int lastLipids_ = kNever, lastKidney_ = kNever, lastAnnual_ = kNever, lastEye_ = kNever, lastSpiro_ = kNever,
      lastTsh_ = kNever;
};

THistory::THistory(TDemoPractice::TModel& model, const TPlan& plan, std::uint64_t seed)
    : m_(model), p_(plan), rng_(seed), today_(model.Today) {
  // Marks every condition as absent before anything reads onset_. Run later fills in only the
  // conditions Has reports.
  onset_.fill(-1);
  const bool woman = p_.Sex == 2;
  height_ = woman ? rng_.Between(158, 176) : rng_.Between(170, 192);
  int bmi10 = p_.Risk ? rng_.Between(240, 340) : rng_.Between(200, 290);
  if (p_.Diabetes2) bmi10 = rng_.Between(270, 380);
  // height_ is in cm and bmi10 is BMI in tenths, so the result is in tenths of a kilo. For
  // example, bmi10 250 at 170 cm gives 250 * 28900 / 10000 = 722, which is 72.2 kg.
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
  // Drawn for every patient but only read once a diabetes condition is active.
  a1c_ = p_.Diabetes1 ? rng_.Between(68, 88) : rng_.Between(62, 95);
  tc10_ = p_.Dyslipidaemia ? rng_.Between(64, 85) : p_.Risk ? rng_.Between(48, 66) : rng_.Between(40, 62);
  hdl100_ = woman ? rng_.Between(120, 200) : rng_.Between(90, 160);
  // Lowers HDL by 0.15 mmol/l, since the value is held in hundredths.
  if (p_.Diabetic() || p_.Smoking == TSmoking::Current) hdl100_ -= 15;
  tg100_ = p_.Diabetic() ? rng_.Between(120, 320) : p_.Dyslipidaemia ? rng_.Between(100, 300) : rng_.Between(60, 170);
  creat_ = woman ? rng_.Between(55, 85) : rng_.Between(65, 105);
  if (p_.Age >= 75) creat_ += rng_.Between(5, 25);
  // The age and diabetes additions stack, so an older diabetic can gain up to 65 µmol/l.
  if (p_.Diabetic() && rng_.Percent(20)) creat_ += rng_.Between(15, 40);
  acr10_ = p_.Diabetic() && rng_.Percent(25) ? rng_.Between(35, 250) : rng_.Between(3, 25);
  if (p_.Hypertension && rng_.Percent(10)) hypertensionCode_ = &kK87;
  if (p_.Af) {
    // The warfarin pair needs kMarevan. Otherwise r below 4 picks kMarevan, 4 to 7 picks kEliquis
    // and higher picks kXarelto.
    if (p_.Pair == TPair::WarfarinNsaid)
      anticoagulant_ = &kMarevan;
    else {
      const int r = rng_.Below(10);
      anticoagulant_ = r < 4 ? &kMarevan : r < 8 ? &kEliquis : &kXarelto;
    }
  }
  // Preset so that whichever of dyslipidaemia or coronary disease starts the statin, it is the one
  // the pair event needs.
  if (p_.Pair == TPair::SimvastatinMacrolide) statin_ = &kSimvastatin;
}

// Maps each condition to its plan flag. cCondCount and any value outside the enum give false.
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
  // In the remaining 15% the visit goes to whichever of the two doctors is not the patient's own.
  return p_.Gp == kDoctorA ? kDoctorB : kDoctorA;
}

void THistory::NewContact(int day, int user, std::string_view type, int minute) {
  // A negative minute draws a time with Minute(); Booking passes the planned minute instead.
  cur_ = {day, minute < 0 ? Minute() : minute};
  user_ = user;
  // The id is taken before the push, so contact ids are 1-based and consecutive as long as
  // Contacts only grows here.
  contact_ = static_cast<int>(m_.Contacts.size()) + 1;
  m_.Contacts.push_back({contact_, p_.Id, user, cur_, std::string(type)});
}

void THistory::AddNote(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    // Empty parts are skipped, so helpers that return "" leave no double spaces. Examples are
    // Lipids(false) and SmokingSentence for an unknown habit.
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  // A visit whose parts are all empty gets no note row at all.
  if (text.empty()) return;
  // The note is stamped 15 to 30 minutes after the start, which is after the diagnosis stamp (+10)
  // and the prescription stamp (+12).
  m_.Notes.push_back({static_cast<int>(m_.Notes.size()) + 1, p_.Id, contact_, At(rng_.Between(15, 30)), user_, text});
}

void THistory::AddDx(const TDxCode& dx, int startDay, bool acute) {
  // Acute diagnoses end 14 days after the contact, and others stay open with -1. startDay can lie
  // before the contact, for example the last menstrual period or an earlier onset.
  m_.Diagnoses.push_back({static_cast<int>(m_.Diagnoses.size()) + 1, p_.Id, contact_, At(10), std::string(dx.Code),
                          std::string(dx.Text), dx.System, startDay, acute ? cur_.Day + 14 : -1});
}

void THistory::AddRx(const TDrug& drug) {
  m_.Prescriptions.push_back({static_cast<int>(m_.Prescriptions.size()) + 1, p_.Id, contact_, At(12), user_,
                              std::string(drug.Atc), std::string(drug.Name), std::string(drug.Strength),
                              std::string(drug.Dosage)});
}

bool THistory::OnDrug(const TDrug& drug) const {
  // Matches on Name rather than pointer or ATC code, because two drugs share an ATC code.
  return std::any_of(drugs_.begin(), drugs_.end(), [&](const TActiveDrug& a) { return a.Drug->Name == drug.Name; });
}

void THistory::StartDrug(const TDrug& drug) {
  // A drug already in use is neither prescribed again nor listed twice, and its LastRx stays
  // unchanged.
  if (OnDrug(drug)) return;
  AddRx(drug);
  // Only drugs added here are renewed later. AddRx alone, as used by acute and pair visits,
  // prescribes once.
  drugs_.push_back({&drug, cur_.Day});
}

// Regular drugs are renewed at a visit when the last prescription is older
// than five months, so every one in use has a prescription within a year.
void THistory::RenewDrugs() {
  for (TActiveDrug& a : drugs_) {
    // For example, a drug last prescribed on day 1000 is skipped at a visit on day 1120 and
    // renewed at a visit on day 1160, which then becomes its LastRx.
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
  // The form type is fixed, and only the annual diabetes control writes forms.
  m_.Forms.push_back({static_cast<int>(m_.Forms.size()) + 1, p_.Id, At(20), "Diabetesskjema", std::move(text), user_});
}

void THistory::DrawBp(int& sys, int& dia) {
  // The readings scatter around sys_ and dia_, which onsets and added drugs lower over time.
  sys = sys_ + rng_.Between(-8, 8);
  dia = dia_ + rng_.Between(-5, 5);
  // Patients without hypertension stay below 140/90.
  if (!p_.Hypertension && !p_.Risk) {
    sys = std::min(sys, 138);
    dia = std::min(dia, 88);
  }
  // Keeps the diastolic at least 30 below the systolic; for example 120/95 becomes 120/90.
  dia = std::min(dia, sys - 30);
}

int THistory::NextA1c() {
  a1c_ += rng_.Between(-4, 4);
  // These steps pull the random walk back toward the 60–82 band before the hard clamp. For
  // example, 84 + 3 = 87 drops to 85, which is read as 8,5 %.
  if (a1c_ > 82) a1c_ -= 2;
  if (a1c_ < 60) a1c_ += 2;
  a1c_ = std::clamp(a1c_, 52, 115);
  return a1c_;
}

std::string THistory::WeightText(bool withHeight) {
  weight10_ += rng_.Between(-10, 10);
  // Rounds to the nearest half kilo: 722 becomes 720 and prints "72", while 723 becomes 725 and
  // prints "72,5".
  const int half = (weight10_ + 2) / 5 * 5;  // scales show half kilos
  const std::string weight = half % 10 == 0 ? std::to_string(half / 10) : Dec(half, 1);
  if (withHeight) return "Vekt " + weight + " kg, høyde " + std::to_string(height_) + " cm.";
  return "Vekt " + weight + " kg.";
}

// A lipid panel as the laboratory reports it; statins take a third off.
std::string THistory::Lipids(bool sentence) {
  lastLipids_ = cur_.Day;
  int tc = tc10_ + rng_.Between(-3, 3);
  // statin_ can be set while the drug is not in use, so the reduction depends on OnDrug.
  if (statin_ && OnDrug(*statin_)) tc = tc * 68 / 100;
  const int hdl = std::max(60, hdl100_ + rng_.Between(-10, 10));
  const int tg = std::max(40, tg100_ + rng_.Between(-25, 25));
  // HDL is divided by 10 to turn hundredths into tenths, and triglycerides by 22, which is tenths
  // of TG/2.2. For example, tc 60, hdl 140 and tg 220 give 60 − 14 − 10 = 36, or 3,6 mmol/l, never
  // below 0,8.
  const int ldl = std::max(8, tc - hdl / 10 - tg / 22);
  AddLab(liCholesterol, Dec(tc, 1));
  AddLab(liHdl, Dec(hdl, 2));
  AddLab(liLdl, Dec(ldl, 1));
  AddLab(liTriglycerides, Dec(tg, 2));
  // The four lab rows are written either way; the sentence is only returned when asked for.
  if (!sentence) return "";
  return "Totalkolesterol " + Dec(tc, 1) + ", LDL " + Dec(ldl, 1) + ", HDL " + Dec(hdl, 2) + ".";
}

void THistory::Kidney(bool potassium) {
  lastKidney_ = cur_.Day;
  const int creat = creat_ + rng_.Between(-6, 6);
  const int age = AgeAt(p_.Dob, cur_.Day);
  // For example, creatinine 80 at age 60 gives 112 + 10 − 20 = 102, shown as ">90". Creatinine 120
  // at age 80 in a woman gives 75 + 10 − 26 = 59, then 59 * 85 / 100 = 50.
  int egfr = 9000 / std::max(30, creat) + 10 - age / 3;
  if (p_.Sex == 2) egfr = egfr * 85 / 100;
  AddLab(liCreatinine, std::to_string(creat));
  // Values of 90 and above print as ">90", and lower ones are floored at 8.
  AddLab(liEgfr, egfr >= 90 ? ">90" : std::to_string(std::max(8, egfr)));
  if (potassium) {
    int k = rng_.Between(37, 46);
    // Raised to 4,8–5,5 when the patient uses either drug that the AceKSparing pair event adds.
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
      // A quit year of 0, or one after the current year, gives the phrase without a year.
      if (quitYear_ <= 0 || quitYear_ > year) return "Tidligere røyker.";
      switch (rng_.Below(3)) {
        case 0:
          // The "years ago" form is used only for a gap of two years or more; a shorter gap falls
          // back to the year phrasing.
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
  // Nothing is written for an unknown habit or for patients under 16.
  if (p_.Smoking == TSmoking::Unknown || AgeAt(p_.Dob, cur_.Day) < 16) return;
  // After the first telling, each later note repeats it with 25% chance.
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
    // This phrasing also draws a pulse, which uses one more random number than the others.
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
  // Picks a statin the first time one is needed and reuses it after that.
  auto statin = [&] {
    if (!statin_) statin_ = &PickStatin(rng_);
    return statin_;
  };
  switch (c) {
    case cHypertension: {
      // Both readings go into the note, but only the first is stored as a lab row.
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
        // For the AceKSparing pair the first drug is one of these three, so the later pair event
        // meets it in use.
        drug = rng_.Pick(ace);
      } else {
        static const std::array<const TDrug*, 5> first{&kRamipril, &kEnalapril, &kLosartan, &kAtacand, &kAmlodipin};
        drug = rng_.Pick(first);
      }
      parts.push_back("Hypertensjon. Kostråd, mindre salt og mer fysisk aktivitet. Starter " + std::string(drug->Name) +
                      " " + std::string(drug->Strength) + ".");
      StartDrug(*drug);
      ++bpDrugs_;
      // Lowering the stored baseline makes later DrawBp readings show that the treatment works.
      sys_ -= rng_.Between(10, 22);
      dia_ -= rng_.Between(5, 12);
      Kidney(true);
      break;
    }
    case cDyslipidaemia: {
      parts.push_back("Kontroll av kolesterol. " + Lipids(true));
      AddDx(kT93, day, false);
      if (rng_.Percent(10)) AddDx(kE78, day, false);
      // The simvastatin pair always starts the statin; other patients do so 75% of the time.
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
      // Gives at least 7,7 % at diagnosis. a1c_ is then lowered by 0,8–1,5 for metformin, while
      // prevA1c_ keeps the diagnosis value for the first control's comparison.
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
      // The start year is no earlier than age 8 and is capped at the current year in the text.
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
      // anticoagulant_ is fixed in the constructor, so the platelet drug is left out even when the
      // AF onset comes later in the record.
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
      // A baseline INR before warfarin starts, for patients on kMarevan only.
      if (anticoagulant_ == &kMarevan) AddLab(liInr, "1,0");
      break;
    }
    case cHeartFailure: {
      parts.push_back("Økende tungpust og hovne ankler. NT-proBNP forhøyet. Ekko: redusert ejeksjonsfraksjon. "
                      "Hjertesvikt. Starter Furix.");
      AddDx(kK77, day, false);
      if (rng_.Percent(50)) AddDx(kI50, day, false);
      StartDrug(kFurix);
      // kRamipril is added only when none of these five drugs is already in use.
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
      // Marks the spirometry so that Control repeats it only after 330 days.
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
      // Sets the day Control measures from before it takes the next TSH, 330 days on.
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
  // Added last so that any smoking sentence follows the clinical text.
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
  // The first diabetic control is annual because lastAnnual_ starts at kNever; the next annual one
  // comes 330 or more days later.
  const bool annual = diabetes && day - lastAnnual_ >= 330;

  // The opening line names the first active condition in this order.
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
  // The phrase list depends on age: under 18, 18 to 66, and 67 or over.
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
    // A second drug is added for type 2 only, at HbA1c 7,8 % or above, at most once, with 60%
    // chance. a1c_ is then lowered so later controls improve.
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
    // Uncoded readings always appear in the text and coded ones appear in 65% of cases, so each
    // reading shows up as a lab row, in the text, or both.
    const bool coded = rng_.Percent(60);
    if (coded) AddLab(liBloodPressure, std::to_string(s) + "/" + std::to_string(d));
    if (!coded || rng_.Percent(65)) parts.push_back(BpText(rng_, s, d));
    // kAmlodipin is added first unless it is already in use, in which case kEsidrex is added. Once
    // bpDrugs_ reaches two, no more are added.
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
    // The eye examination is dated 10 to 60 days back and repeats at most every 700 days.
    if (day - lastEye_ >= 700 && rng_.Percent(65)) {
      lastEye_ = day;
      parts.push_back("Øyebunnsundersøkelse hos øyelege i " + MonthYearText(day - rng_.Between(10, 60)) +
                      ", ingen retinopati.");
      AddForm("Øyebunnsundersøkelse: utført, ingen retinopati");
    }
    if (rng_.Percent(50)) {
      // Waist in cm is the weight in whole kilos plus 8 to 22.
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
      // The lab rows are written each time; in 40% of cases the values are also told in the note.
      const std::string text = Lipids(rng_.Percent(40));
      if (!text.empty()) parts.push_back(text);
    }
  }
  // Potassium is measured only for hypertension or heart failure.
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
  // The next control is in 3 months for diabetes, 6 for hypertension and 12 otherwise.
  parts.push_back("Fortsetter uendret. Ny kontroll om " + std::to_string(diabetes ? 3 : hypertension ? 6 : 12) +
                  " mnd.");

  // Every condition in care is coded now and then, the leading one each time.
  bool coded = false;
  // Leading conditions come first. The first active one is always coded, and each later active one
  // is coded with 40% chance.
  static constexpr std::array<TCond, 14> kOrder{cDiabetes1, cDiabetes2, cCoronary, cHeartFailure, cAf,
                                                cStroke,    cTia,       cPad,      cHypertension, cCopd,
                                                cDyslipidaemia, cAsthma, cHypothyroid, cDepression};
  for (TCond c : kOrder) {
    if (!Active(c, day) || (coded && !rng_.Percent(40))) continue;
    // Indexed by TCond, so the entries follow the enum order. Hypertension takes hypertensionCode_
    // instead of its entry here.
    static const std::array<const TDxCode*, cCondCount> kCodes{&kK86, &kT93, &kT90, &kT89, &kK76, &kK90, &kK89,
                                                               &kK92, &kK78, &kK77, &kR95, &kR96, &kT86, &kP76};
    // The diagnosis start is the condition's onset day, not this visit.
    AddDx(c == cHypertension ? *hypertensionCode_ : *kCodes[c], onset_[c], false);
    coded = true;
  }
  // Renewals are written before the note but belong to the same contact.
  RenewDrugs();
  AddNote(parts);
}

void THistory::Acute(int index, int day) {
  const TAcute& acute = kAcute[static_cast<std::size_t>(index)];
  NewContact(day, Doctor(), "Konsultasjon");
  // The complaint's prepared text always opens the note.
  std::vector<std::string> parts{std::string(acute.Note)};
  const int age = AgeAt(p_.Dob, day);
  if (age >= 18 && rng_.Percent(25)) {
    int s, d;
    DrawBp(s, d);
    parts.push_back(BpText(rng_, s, d));
  }
  if (acute.Crp) {
    // Only these two codes get a high CRP and a leukocyte count. Other complaints that take a CRP
    // show "<5" in 60% of cases.
    const bool infection = acute.Dx.Code == "R81" || acute.Dx.Code == "R76";
    AddLab(liCrp, infection ? std::to_string(rng_.Between(40, 160)) : rng_.Percent(60) ? "<5" : std::to_string(rng_.Between(5, 30)));
    if (infection) AddLab(liLeukocytes, Dec(rng_.Between(105, 165), 1));
  }
  // The tiredness complaint gets its own set of screening labs.
  if (acute.Dx.Code == "A04") {
    AddLab(liHb, Dec(p_.Sex == 2 ? rng_.Between(112, 148) : rng_.Between(128, 165), 1));
    AddLab(liTsh, Dec(rng_.Between(60, 360), 2));
    AddLab(liGlucose, Dec(rng_.Between(48, 74), 1));
    if (p_.Sex == 2) AddLab(liFerritin, std::to_string(rng_.Between(8, 160)));
  }
  // Children's notes never tell smoking.
  if (age >= 18) TellSmoking(parts);
  AddDx(acute.Dx, day, true);
  // The drug is prescribed once and not added to drugs_, so it is never renewed.
  if (acute.Drug) AddRx(*acute.Drug);
  RenewDrugs();
  AddNote(parts);
}

void THistory::HealthCheck(int day) {
  NewContact(day, Doctor(), "Konsultasjon");
  std::vector<std::string> parts{rng_.Percent(50) ? "Helsesjekk." : "Ønsker en sjekk av blodtrykk og kolesterol."};
  TellSmoking(parts);
  // Reached only when TellSmoking returned early because of age, since otherwise it has already
  // told a habit that was not yet told.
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
  // Coded as acute, so the diagnosis ends 14 days after the visit.
  AddDx({"A98", "Helsefremmende tiltak/forebygging", kIcpc2}, day, true);
  AddNote(parts);
}

void THistory::Flu(int day) {
  // Nurse visits renew no drugs and add no diagnosis.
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
  // In 85% of cases the INR is 1,9–3,2; otherwise it is 3,3–4,2, which triggers the dose-reduction
  // text.
  const int inr = rng_.Percent(85) ? rng_.Between(19, 32) : rng_.Between(33, 42);
  AddLab(liInr, Dec(inr, 1));
  if (inr > 32)
    AddNote({"INR " + Dec(inr, 1) + ", litt høy. Reduserer ukedosen Marevan med en halv tablett. Ny INR om 1 uke."});
  else
    AddNote({"INR " + Dec(inr, 1) + ". Fortsetter Marevan etter skjema, ny INR om " + std::to_string(rng_.Between(4, 6)) +
             " uker."});
  // INR contacts renew any drug last prescribed 150 or more days before.
  RenewDrugs();
}

void THistory::Prenatal(int week, int day) {
  NewContact(day, p_.Gp, "Konsultasjon");
  std::vector<std::string> parts;
  int s, d;
  DrawBp(s, d);
  // Weight is gained only after week 12.
  weight10_ += week <= 12 ? 0 : rng_.Between(15, 35);
  // The first prenatal event written does the intake. Sorting puts the first-week visit before the
  // later weeks.
  if (!pregnancySeen_) {
    pregnancySeen_ = true;
    parts.push_back("Positiv graviditetstest. Siste menstruasjon " + DateText(lmp_) + ", termin beregnet til " +
                    DateText(lmp_ + 280) + ".");
    parts.push_back(rng_.Percent(50) ? "Gravid for første gang." : "Har " + std::to_string(rng_.Between(1, 3)) +
                                                                       " barn fra før.");
    parts.push_back("Bruker folsyre. BT " + std::to_string(s) + "/" + std::to_string(d) + ".");
    parts.push_back(WeightText(true));
    parts.push_back("Henvist til rutineultralyd.");
    // Pregnancy codes start at the last menstrual period, not at the visit.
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
    // Any reply except "Føler seg bra." adds an acute pregnancy-complaint code.
    if (how > 0) AddDx(kW29, day, true);
    // Hb is taken only in weeks 26 to 30.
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
      // Entry 7 of kAcute carries the arthrosis code.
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
      // Entry 13 of kAcute carries the pneumonia code.
      AddDx(kAcute[13].Dx, day, true);
      AddRx(drug);
      break;
    }
    case TPair::AceKSparing: {
      // Heart failure always gets kSpirix; other patients get it with 60% chance and kModuretic
      // otherwise.
      const TDrug& drug = p_.HeartFailure || rng_.Percent(60) ? kSpirix : kModuretic;
      if (p_.HeartFailure) {
        parts.push_back("Økende ødemer i bena og 3 kg vektøkning siste måned. Legger til " + std::string(drug.Name) +
                        " " + std::string(drug.Strength) + ".");
        AddDx(kK77, onset_[cHeartFailure] >= 0 ? onset_[cHeartFailure] : day, false);
      } else {
        int s, d;
        DrawBp(s, d);
        // The reading is raised to at least 152/92 so that it matches the "still too high" text.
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
  // A negative AppointmentDay means there is no booking.
  if (p_.AppointmentDay < 0) return;
  NewContact(p_.AppointmentDay, p_.AppointmentUser, "Timebestilling", p_.AppointmentMinute);
}

void THistory::Run() {
  // New patients get only their booking and no history.
  if (p_.New) {
    Booking();
    return;
  }
  const int lastDay = today_ - 1;
  // The max keeps the range non-empty: when hi is below lo, the draw is lo.
  auto within = [&](int lo, int hi) { return Weekday(rng_.Between(lo, std::max(lo, hi))); };
  if (p_.Chronic())
    first_ = today_ - rng_.Between(2 * 365, 8 * 365);
  else
    first_ = today_ - rng_.Between(60, 6 * 365);
  // The record starts at least 14 days after birth and no later than yesterday.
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
    // Diabetes starts in the first third of the window. For example, with first_ 9000 and today_
    // 10000 the latest onset is 9000 + 910 / 3 = 9303.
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
      // Controls come every 90–120 days for diabetes, every 150–200 days for the frequent
      // conditions, and every 300–380 days otherwise.
      const int step = p_.Diabetic() ? rng_.Between(90, 120) : frequent ? rng_.Between(150, 200) : rng_.Between(300, 380);
      day += step;
      // Controls stop 3 days before today.
      if (day > today_ - 3) break;
      events_.push_back({Weekday(day), evControl, 0});
    }
  }

  const int age = p_.Age;
  const int acuteCount = age < 18 ? rng_.Between(0, 3) : age >= 65 ? rng_.Between(1, 4) : rng_.Between(0, 3);
  for (int k = 0; k < acuteCount; ++k) {
    int index;
    // Children redraw until they get a Child entry, and adults redraw away from H71. Four entries
    // are marked Child, so the loop ends.
    do {
      index = rng_.Below(static_cast<int>(kAcute.size()));
    } while (age < 18 ? !kAcute[static_cast<std::size_t>(index)].Child
                      : (kAcute[static_cast<std::size_t>(index)].Dx.Code == "H71"));
    events_.push_back({within(first_, lastDay), evAcute, index});
  }

  // The first day the patient counts as adult, or first_ if that is later.
  const int adultFrom = std::max(first_, p_.Dob + 18 * 365 + 5);
  if (p_.Adult() && !p_.Chronic() && !p_.Pregnant &&
      (p_.Smoking != TSmoking::Unknown || (age >= 30 && rng_.Percent(35))))
    events_.push_back({within(adultFrom, lastDay), evHealthCheck, 0});

  // Vaccinations in the autumn: the elderly and the chronically ill.
  const bool fluRisk = age >= 65 || (p_.Adult() && (p_.Diabetic() || p_.Coronary || p_.Copd || p_.HeartFailure));
  if (fluRisk) {
    const int year = YearOfDay(today_);
    const int octoberFirst = static_cast<int>(EncodeDate(year, 10, 1));
    // The current year's season counts only from a week after 1 October. On 2 October the latest
    // season is last year's.
    int season = lastDay >= octoberFirst + 7 ? year : year - 1;
    auto seasonDay = [&](int y) {
      const int from = static_cast<int>(EncodeDate(y, 10, 1));
      return Weekday(std::min(lastDay, from + rng_.Between(0, 60)));
    };
    if (rng_.Percent(age >= 65 ? 50 : 30)) {
      // Walks back one season at a time while it falls inside the record, continuing with 70%
      // chance each time.
      for (int y = season; seasonDay(y) >= first_; --y) {
        events_.push_back({seasonDay(y), evFlu, 0});
        if (!rng_.Percent(70)) break;
      }
    } else if (rng_.Percent(30)) {
      // Otherwise a single older season, 2 to 4 years back.
      const int y = season - rng_.Between(2, 4);
      if (seasonDay(y) >= first_) events_.push_back({seasonDay(y), evFlu, 0});
    }
  }
  if (age >= 65) {
    // 30% get the vaccination 1 to 9 years ago, 12% get it 11 to 15 years ago, and the rest never.
    const int r = rng_.Below(100);
    if (r < 30)
      events_.push_back({within(today_ - 9 * 365, today_ - 365), evPneumo, 0});
    else if (r < 42)
      events_.push_back({within(today_ - 15 * 365, today_ - 11 * 365), evPneumo, 0});
  }

  if (anticoagulant_ == &kMarevan) {
    // INR checks run every 28 to 42 days, from two weeks after AF onset but within the last 400
    // days.
    for (int day = std::max(onset_[cAf] + 14, today_ - 400); day <= today_ - 3; day += rng_.Between(28, 42))
      events_.push_back({Weekday(day), evInr, 0});
  }

  if (p_.Pregnant) {
    // Set before any event is written, because Prenatal dates its text and codes from it.
    lmp_ = today_ - 7 * p_.GestationWeek - rng_.Below(7);
    const int firstWeek = rng_.Between(7, 9);
    static constexpr std::array<int, 9> kWeeks{8, 12, 16, 20, 24, 28, 32, 35, 37};
    events_.push_back({Weekday(std::min(lastDay, lmp_ + 7 * firstWeek)), evPrenatal, firstWeek});
    for (int w : kWeeks) {
      const int day = lmp_ + 7 * w + rng_.Between(-3, 3);
      // Standard weeks within two weeks of the first visit are skipped. For example, with
      // firstWeek 9, week 8 is dropped and week 12 is kept.
      if (w > firstWeek + 2 && day <= lastDay) events_.push_back({Weekday(day), evPrenatal, w});
    }
  }

  // Falls 7 to 60 days back, while the pair's base condition started at least 200 days before
  // today.
  if (p_.Pair != TPair::None) events_.push_back({Weekday(today_ - rng_.Between(7, 60)), evPair, 0});

  // A stable sort keeps the push order for events with the same day and kind.
  std::stable_sort(events_.begin(), events_.end(), [](const TEvent& a, const TEvent& b) {
    return a.Day != b.Day ? a.Day < b.Day : a.Kind < b.Kind;
  });
  if (p_.Smoking == TSmoking::Ex) {
    // Computed before the events are written, because SmokingSentence reads it. It ends up at
    // least the first event's year minus 0 to 2, and 0 when it would fall before age 16.
    quitYear_ = YearOfDay(today_) - p_.QuitYears;
    if (!events_.empty()) quitYear_ = std::min(quitYear_, YearOfDay(events_.front().Day) - rng_.Between(0, 2));
    if (quitYear_ < YearOfDay(p_.Dob) + 16) quitYear_ = 0;
  }
  for (const TEvent& e : events_) {
    // Events on or before birth, or from today on, are dropped.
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
  // The booking is written last, after the history.
  Booking();
}

// Creates and runs a history for one plan, and the object is discarded afterwards.
void WriteHistory(TDemoPractice::TModel& model, const TPlan& plan, std::uint64_t seed) {
  THistory history(model, plan, seed);
  history.Run();
}

}  // namespace orvex::demo
