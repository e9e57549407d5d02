// Text mining over a generated corpus of Norwegian GP notes (about 12 MB in
// some 60 000 notes and 360 000 sentences, fixed seed): the whole chain per
// note, with and without a record taking the findings, against one PCRE2-JIT
// pass of the chain's three screen patterns over the same notes. Goals: the
// chain at least 100 MB/s on one core, and at least 25% of the screen pass's
// throughput (the ratio of times at most 4).
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "nlp/HqNLPMaster.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVariables.h"

using namespace orvex;

namespace {

constexpr std::size_t kCorpusBytes = 12u << 20;

struct TCorpus {
  std::vector<std::string> Notes;
  std::size_t Bytes = 0;
  std::size_t Sentences = 0;
};

// Sentences of a GP's notes by kind, "#" slots taking numbers. A note mixes
// them as follow-up notes of chronic patients do: mostly narrative, often a
// measurement, now and then smoking or a treatment goal.
struct TKind {
  int Percent;
  std::vector<std::string> Sentences;
};

const std::vector<TKind>& Kinds() {
  static const std::vector<TKind> kinds = {
      {60,
       {"Pasienten kommer til kontroll av hypertensjon.",
        "Føler seg generelt i god form.",
        "Ingen brystsmerter, ingen dyspné.",
        "Lungene auskultatorisk normale, hjertet regelmessig uten bilyder.",
        "Rtg. thorax u.a.",
        "Henvises fysioterapeut.",
        "Pas. er fornøyd med behandlingen og ønsker å fortsette.",
        "Snuser daglig, drikker lite alkohol.",
        "Orientert om kost, mosjon og vektreduksjon.",
        "Har hatt hoste og tett nese den siste uken.",
        "Ingen ødemer på leggene.",
        "Abdomen bløt og uøm, ingen oppfylling.",
        "Tåler medisinene godt, ingen bivirkninger.",
        "Sover dårlig om natten på grunn av smerter i skulderen.",
        "Blodprøver tatt i dag, svar følger.",
        "Vurderes som ukomplisert virusinfeksjon.",
        "Råd om hvile og rikelig drikke.",
        "Tar kontakt ved forverring.",
        "Bruker Paracet ved behov.",
        "Går tur med hunden hver dag.",
        "Mor hadde hjerteinfarkt i ung alder.",
        "Sukkersyke i familien.",
        "Øm over trochanter major på høyre side.",
        "Normal gangfunksjon, ingen halting.",
        "Har fått time hos øyelege.",
        "Diabeteskontroll med fotundersøkelse, sensibilitet normal.",
        "Ønsker ikke statiner nå.",
        "Trener styrke på treningssenter."}},
      {30,
       {"BT # /#, puls #.",
        "BT #/# mmHg sittende, #/# etter 5 min.",
        "Blodtrykk i dag #/#.",
        "Hjemmemålinger viser BT rundt #/#.",
        "Vekt # kg, høyde # cm.",
        "Veier #,#kg.",
        "KMI: #.",
        "HbA1c: #,#%.",
        "S-kolesterol #,#, LDL #,#.",
        "Kontroll om # uker.",
        "Fortsetter med Albyl-E # mg x 1.",
        "Har vondt i korsryggen etter fall på isen for # dager siden.",
        "Sykmeldt # uker.",
        "Vekt ca #,# kg.",
        "Midjemål # cm.",
        "Puls # regelmessig.",
        "Kvalme og diaré siste # døgn, ingen feber.",
        "Ny time hos fastlegen om # måneder, ta med blodtrykksmålinger.",
        "Rp. Enalapril # mg 1 x 1, Simvastatin # mg 1 x 1 til kvelden."}},
      {6,
       {"Røyker # sigaretter daglig.",
        "Røyker ikke.",
        "Har sluttet å røyke for # år siden.",
        "Tob: nei.",
        "Aldri røykt.",
        "Ønsker å slutte å røyke, får resept på nikotinplaster.",
        "Samboer røyker.",
        "Har ikke røykt på # år.",
        "Tidligere storrøyker, sluttet i #.",
        "Diskuterer røykeslutt, er motivert.",
        "Tob:#."}},
      {4,
       {"Mål BT 135/85.",
        "Mål for HbA1c er under 7.",
        "Vektmål # kg innen sommeren.",
        "Blodtrykksmål 140/90."}},
  };
  return kinds;
}

const TCorpus& Corpus() {
  static const TCorpus corpus = [] {
    TCorpus c;
    std::mt19937 rng(20260101);
    const auto& kinds = Kinds();
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> sentences(3, 9);
    std::uniform_int_distribution<int> number(2, 180);
    std::string note;
    while (c.Bytes < kCorpusBytes) {
      note.clear();
      const int n = sentences(rng);
      for (int s = 0; s < n; ++s) {
        if (s > 0) note += percent(rng) < 25 ? "\r\n" : " ";
        int p = percent(rng);
        std::size_t k = 0;
        while (k + 1 < kinds.size() && p >= kinds[k].Percent) p -= kinds[k++].Percent;
        const auto& list = kinds[k].Sentences;
        const std::string& t = list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
        for (char ch : t) {
          if (ch == '#') note += std::to_string(number(rng));
          else note.push_back(ch);
        }
      }
      c.Bytes += note.size();
      c.Sentences += static_cast<std::size_t>(n);
      c.Notes.push_back(note);
    }
    return c;
  }();
  return corpus;
}

TNLPMaster& Master() {
  static std::unique_ptr<TNLPMaster> master = [] {
    LogObject().MinLevel = 3;
    LabClassificator();
    return CreateTextMining();
  }();
  return *master;
}

void SetCounters(benchmark::State& state) {
  const TCorpus& c = Corpus();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Bytes));
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(state.iterations() * c.Notes.size()),
                                                 benchmark::Counter::kIsRate);
  state.counters["sentences"] = static_cast<double>(c.Sentences);
}

// The chain as the record calls it for a note, findings counted in the context.
void BM_Chain(benchmark::State& state) {
  const TCorpus& c = Corpus();
  TNLPMaster& m = Master();
  const TDateTime date = EncodeDate(2026, 3, 2);
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::string& note : c.Notes) {
      m.AnalyzeData(nullptr, note, esNotes, date);
      found += m.Ctx().LastVarId != 0;
    }
  }
  benchmark::DoNotOptimize(found);
  SetCounters(state);
}
BENCHMARK(BM_Chain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Notes added to a record, which mines them and stores the findings; a new
// record every 40 notes, as for a new patient.
void BM_ChainIntoRecord(benchmark::State& state) {
  const TCorpus& c = Corpus();
  TNLPMaster& m = Master();
  const TDateTime date = EncodeDate(2026, 3, 2);
  TVMR record;
  AttachTextMining(record, m);
  std::size_t entries = 0;
  for (auto _ : state) {
    std::size_t k = 0;
    for (const std::string& note : c.Notes) {
      record.AddText(note, esNotes, date);
      if (++k % 40 == 0) {
        entries += static_cast<std::size_t>(record.Count());
        record.Clear();
      }
    }
  }
  benchmark::DoNotOptimize(entries);
  SetCounters(state);
}
BENCHMARK(BM_ChainIntoRecord)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every match of each screen pattern over the notes, straight through PCRE2's
// JIT with the matcher's options: the least any analysis of the corpus costs.
void BM_ScreenPass(benchmark::State& state) {
  const TCorpus& c = Corpus();
  TNLPMaster& m = Master();
  std::vector<pcre2_code*> codes;
  for (const auto& a : m.Analysers()) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(a->Screen.data()), a->Screen.size(),
                                     PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset,
                                     nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    codes.push_back(code);
  }
  pcre2_match_data* md = pcre2_match_data_create(8, nullptr);
  std::size_t matches = 0;
  for (auto _ : state) {
    for (const std::string& note : c.Notes) {
      const auto* s = reinterpret_cast<PCRE2_SPTR>(note.data());
      for (pcre2_code* code : codes) {
        PCRE2_SIZE at = 0;
        while (at <= note.size() && pcre2_jit_match(code, s, note.size(), at, 0, md, nullptr) > 0) {
          const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
          ++matches;
          at = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
        }
      }
    }
  }
  benchmark::DoNotOptimize(matches);
  pcre2_match_data_free(md);
  for (pcre2_code* code : codes) pcre2_code_free(code);
  SetCounters(state);
}
BENCHMARK(BM_ScreenPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One timed pass of the chain over the corpus, for the absolute goal.
void PrintThroughput() {
  const TCorpus& c = Corpus();
  TNLPMaster& m = Master();
  const TDateTime date = EncodeDate(2026, 3, 2);
  double best = 1e300;
  for (int pass = 0; pass < 3; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& note : c.Notes) m.AnalyzeData(nullptr, note, esNotes, date);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double mbps = static_cast<double>(c.Bytes) / 1e6 / best;
  std::printf("\nchain: %.1f MB/s, %.0f notes/s (goal: at least 100 MB/s)%s\n", mbps,
              static_cast<double>(c.Notes.size()) / best, mbps >= 100 ? "" : "  ** under the goal **");
}

}  // namespace

int main(int argc, char** argv) {
  const TCorpus& c = Corpus();
  std::printf("corpus: %zu notes, %zu sentences, %.1f MB\n", c.Notes.size(), c.Sentences, c.Bytes / 1048576.0);
  const int rc = orvex::bench::RunWithRatios(
      argc, argv,
      {{"BM_Chain/min_time:2.000", "BM_ScreenPass/min_time:2.000", "<= 4.0 (chain >= 25% of the screen pass)", 4.0},
       {"BM_ChainIntoRecord/min_time:2.000", "BM_ScreenPass/min_time:2.000", "<= 4.0", 4.0}});
  PrintThroughput();
  return rc;
}
