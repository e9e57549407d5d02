// The text miners' patterns over Norwegian GP notes: THqRegEx (PCRE2, JIT,
// caseless UTF-8) against std::regex (ECMAScript, icase) with the same
// patterns and sentences in the same run. Prints the ratio; the goal is
// THqRegEx at least 20 times faster. Also shows that std::regex does not fold
// Ø/ø, which the miners depend on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/TextCase.h"
#include "vmr/HqRegEx.h"

using namespace orvex;

namespace {

// Norwegian (language 2) patterns of the sentence framework, the smoking
// analyser and the blood-pressure and number analysers.
std::vector<std::string> MinerPatterns() {
  const std::string smoke = R"(r(øy?|ö)k(j?[ae]r?)?|ryger?)";
  const std::string tobacco = R"(\btob(akk?|\.|\b)|nikotin)";
  const std::string cigarette = R"([sc]igar(e(tt)?(r)?)?)";
  // In "Tob: ja" the lazy \s*? first tries no space, fails on the space, then takes it and matches
  // ": ja"; "=5" and ": +" match the same way.
  const std::string yes = R"([:=]\s*?(en|to|[1-9](\d*)?|ja?|\s?\+))";
  // A flat alternation of the three fragments. Where yes follows it, the whole of it is put in
  // parentheses, so that yes applies to every branch and not only to the cigarette one.
  const std::string screen = smoke + "|" + tobacco + "|" + cigarette;
  // Each entry is matched on its own, so the order only affects the reading. The number of entries
  // multiplies the bytes that BM_HqRegEx reports.
  return {
      // framework language patterns
      R"(\b(eller\b|el\.)\s)",
      R"(omtrent|rundt|ca\b)",
      R"([:=]\s*?(n(ei)?|ej|ikkj?e|0|-|u\.?a))",
      yes,
      R"(\baldrig?)",
      R"(\b(nei|h?verken|ingen|n[ou]ll|nesten|nærmest|bortimot|korkje)\b|\bikkj?e)",
      R"(\b(partner(en)?|samboer(en)?|far(en)?|mor(en|a)?|mann(en)?|kon(en?|a)?)\b)",
      R"((\bmål(et)?\b|ønske|sikter\smo[dt]))",
      R"((rinpr|sympt?|\b(v|bilat|inj|ktr|neg|pos|sep|pas|pat|rp|bt|div|rekv|ul|dr|forh|prev|ab|prov|h|pr|p|ca)\b))",
      R"(\d{0,2}?\s?(months?|days?|weeks?)\sago)",
      R"((\w|\s),(\w|\s)|\seller\s)",
      // smoking
      R"(\b(k|st)r[øö]k|for[øö]|r[øö]y?kt\s+mat\b)",
      tobacco,
      R"(alkohol|etanol|etyl|drikker)",
      smoke,
      cigarette,
      R"(fest|selsk)",
      R"((ikkj?e|ej) slutt?(a|et))",
      R"(\be(ks|x)|f\sd|tid[il]\w*\s(stor)?()" + smoke +
          R"()|røy?kfri|ikkj?e\s*leng(er|re)|før|seponerte?|(sl|k)utt?[ae](de|t)?\b|x[\-\s]?röka)",
      R"(år siden|røy?kesug|ikkj?e røy?kt|tid(igare|l)|sedan|varit|lenge siden)",
      R"((hasj|crack|mari[hj]uana|pot|joint))",
      R"((r(ö|øy?)kfri|\bsep(\.|oner[et]?)|slutt?[ae](de|t)?|kutte?)\b)",
      R"(røy?kesug|(nylig\w*|denne gravid|nettopp|akkurat|just)\s*(sl|k)utt?[ae]t?\s*()" + smoke + R"()?)",
      R"(önskemål|jobb(e|a)r med|avsikt|f[öo]rs[öø]k|\b(t[eæ]nker på|plan(er|legger)|motivert|klar (for|til)|[øö]nsker|hå[bp]er|overve[ij]er|disk(ut(erer)?)?|samtaler? om|vurd(erer)?|mål?|b(ør|[uo]rde)|k(an|unne)|vil(le)?|sk(al|ulle))\b)",
      R"(([öø]nsker|vil) (n[ou]ll|ej|inte|i[ck]kj?e)|((n[ou]ll|ej|inte|i[ck]kj?e)\s*|u)motiver)",
      R"(osäk\w+|usik\w+|ambiv\w+)",
      R"(rea[gk].*r[øö]\w+|tobakk?sr[øö]y?k|r[öø]y?ke(x|ks)p)",
      screen,
      "(" + screen + R"()\s*?)" + yes,
      R"((i[ck]kj?e|ej|inte)[\s-]?r[øö]y?k\w+?|r[øö]y?k\w+?\s+(i[ck]kj?e|ej|inte))",
      // blood pressure and numbers
      R"(([89]|1\d|2[0123])\d[\\\-/]([5-9]|1[0-3])\d)",
      R"(BP(GOAL)|(BT|blodtr(y[ck]ks?)?)[\.\s-]*mål\b|mål[-\s]?(BT|blodtr(y[ck]k|\.)))",
      R"([^12]24|hjemme|morg|kv(e|äl)ld?|natt|d[yø]gn|hem(\-b|m[aä])|ambul(ant)?|\bABT\b|sy[ck]kel|arbe(id|ts)|belast|EKG)",
      R"(\d+)",
      R"(\d+[,\.]\d+|\d+)",
  };
}

// Deterministic notes: the kinds of sentences a GP writes, some in the
// upper case of older record systems.
std::vector<std::string> NoteSentences(std::size_t bytes) {
  // The fixed seed gives the same sentences on every run of the same build, so both engines and
  // every benchmark see identical text.
  std::mt19937 rng(20240611);
  // Draws uniformly over the whole list and returns a reference into it. The lists live until the
  // function returns, which is all the time the templates use them.
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
  };
  // Both bounds are inclusive. For example, the goal template "Mål BT " + num(13, 14) + "5/" +
  // num(8, 8) + "5." yields "Mål BT 135/85." or "Mål BT 145/85.".
  auto num = [&](int lo, int hi) { return std::to_string(std::uniform_int_distribution<int>(lo, hi)(rng)); };

  // Vocabularies that the sentence templates below draw from.
  const std::vector<std::string> conditions = {"hypertensjon", "diabetes type 2", "KOLS", "astma", "hjertesvikt",
                                               "atrieflimmer", "hyperkolesterolemi", "depresjon", "ryggsmerter"};
  const std::vector<std::string> symptoms = {"hodepine", "svimmelhet", "tung pust", "brystsmerter", "hoste",
                                             "slapphet", "søvnproblemer", "smerter i føttene", "nedsatt matlyst"};
  const std::vector<std::string> drugs = {"Albyl-E", "Simvastatin", "Metformin", "Ramipril", "Amlodipin",
                                          "Metoprolol", "Atorvastatin", "Furix", "Paracet", "Champix"};
  std::vector<std::function<std::string()>> kinds = {
      [&] { return "Kommer til kontroll av " + pick(conditions) + "."; },
      [&] { return "BT " + num(110, 190) + "/" + num(60, 110) + ", puls " + num(50, 100) + "."; },
      [&] { return "BT=" + num(120, 170) + "/" + num(70, 100) + "mmHg sittende, " + num(115, 160) + "/" + num(65, 95) + " stående."; },
      [&] { return "Hjemme-BT " + num(120, 160) + "/" + num(70, 95) + " målt morgen og kveld."; },
      [&] { return "Mål BT " + num(13, 14) + "5/" + num(8, 8) + "5."; },
      [&] { return "Veier " + num(55, 130) + "," + num(0, 9) + "kg, KMI " + num(19, 40) + "."; },
      [&] { return "HbA1c: " + num(5, 11) + "," + num(0, 9) + "%, mål under 7."; },
      [&] { return "S-kolesterol " + num(3, 8) + "," + num(0, 9) + ", HDL " + num(0, 2) + "," + num(0, 9) + ", LDL " + num(1, 5) + "," + num(0, 9) + "."; },
      [&] { return "Klager over " + pick(symptoms) + " siste " + num(1, 8) + " uker."; },
      [&] { return "Røyker ca " + num(5, 30) + " sigaretter daglig, ønsker å slutte."; },
      [&] { return "Tob: nei. Alkohol: ca " + num(0, 14) + " enheter per uke."; },
      [&] { return "Aldri røykt, samboeren røyker ute."; },
      [&] { return "Sluttet å røyke for " + num(2, 25) + " år siden."; },
      [&] { return "Røyker ikke lenger, kuttet røyken i fjor."; },
      [&] { return "Ikke motivert for røykeslutt nå, vil tenke på det."; },
      [&] { return "Fortsetter med " + pick(drugs) + " " + num(5, 80) + " mg x " + num(1, 3) + "."; },
      [&] { return "Pas. har ikke hentet resept på " + pick(drugs) + " ennå."; },
      [&] { return "Undersøkt føttene, monofilament " + num(6, 10) + "/10, fotpulser palpable."; },
      [&] { return "Henvist til øyebunnsfoto, ikke tatt siste " + num(1, 3) + " år."; },
      [&] { return "EKG: sinusrytme, frekvens " + num(55, 95) + ", ingen ST-forandringer."; },
      [&] { return "Ny kontroll om " + num(1, 6) + " mnd eller ved behov."; },
      [&] { return "Snus daglig, tidligere storrøyker, røykfri siden " + num(1995, 2023) + "."; },
      [&] { return "Samtale om kosthold og mosjon, går tur " + num(2, 5) + " ganger i uken."; },
  };

  // Sentences are generated until the running total reaches the requested size. The last sentence
  // can overshoot it by its own length.
  std::vector<std::string> sentences;
  std::size_t total = 0;
  while (total < bytes) {
    std::string s = kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(rng)]();
    // One draw in ten (the value 0 out of 0..9) is passed through UpperUtf8, so about a tenth of
    // the sentences are in upper case.
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) s = UpperUtf8(s);
    // The +1 counts a separator that is never stored. TextBytes therefore comes out below the
    // target by roughly one byte per sentence.
    total += s.size() + 1;
    sentences.push_back(std::move(s));
  }
  return sentences;
}

// Built on the first call and shared by every benchmark, ShowFolding and main afterwards.
const std::vector<std::string>& Patterns() {
  static const std::vector<std::string> p = MinerPatterns();
  return p;
}

// The target is 2 MiB (2,097,152 bytes) of sentences.
const std::vector<std::string>& Sentences() {
  static const std::vector<std::string> s = NoteSentences(2 * 1024 * 1024);
  return s;
}

// Sums the stored sentences only, without separators, and walks all of them on each call.
std::size_t TextBytes() {
  std::size_t n = 0;
  for (const std::string& s : Sentences()) n += s.size();
  return n;
}

// Covers the half-open range [from, to). The subject is set once per sentence, then each pattern
// in turn is walked with Match and then MatchAgain until it reports no further match.
std::size_t CountHq(THqRegEx& m, std::size_t from, std::size_t to) {
  std::size_t matches = 0;
  for (std::size_t i = from; i < to; ++i) {
    m.SetSubject(Sentences()[i]);
    for (const std::string& pattern : Patterns()) {
      m.SetPattern(pattern);
      for (bool ok = m.Match(); ok; ok = m.MatchAgain()) ++matches;
    }
  }
  return matches;
}

// std::distance over an sregex_iterator counts the successive matches. An empty match makes the
// iterator step past it rather than repeat it, so patterns such as \d{0,2}?… still terminate.
std::size_t CountStd(const std::vector<std::regex>& compiled, std::size_t from, std::size_t to) {
  std::size_t matches = 0;
  for (std::size_t i = from; i < to; ++i) {
    const std::string& sentence = Sentences()[i];
    for (const std::regex& re : compiled)
      matches += static_cast<std::size_t>(
          std::distance(std::sregex_iterator(sentence.begin(), sentence.end(), re), std::sregex_iterator()));
  }
  return matches;
}

// As the miners do: per sentence, set each pattern and walk all its matches.
void BM_HqRegEx(benchmark::State& state) {
  // One matcher is reused across all iterations, as a miner keeps its own.
  THqRegEx m;
  std::size_t matches = 0;
  for (auto _ : state) {
    // Assigned rather than added, so the counter holds the matches of a single pass.
    matches = CountHq(m, 0, Sentences().size());
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  // Every byte is scanned once per pattern. With 10 patterns, for example, a 2 MB pass counts as
  // 20 MB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TextBytes() * Patterns().size()));
}

// Both engines over the same blocks of sentences, taking turns block by
// block so that a busy machine slows both alike; the ratio comes from here.
// std::regex gets its patterns compiled once, which only helps it.
double sideBySideRatio = 0;
// The std::regex side is compiled before the timed loop, so only matching is measured on both
// sides.
void BM_SideBySide(benchmark::State& state) {
  std::vector<std::regex> compiled;
  for (const std::string& p : Patterns())
    compiled.emplace_back(p, std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
  THqRegEx m;
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  std::size_t oursMatches = 0, theirsMatches = 0;
  for (auto _ : state) {
    // Alternating in blocks of 256 sentences keeps the two engines close in time. The last block
    // is cut short by the min below.
    constexpr std::size_t kBlock = 256;
    for (std::size_t from = 0; from < Sentences().size(); from += kBlock) {
      const std::size_t to = std::min(from + kBlock, Sentences().size());
      // t1 ends our span and starts theirs, so no clock reading falls inside either count.
      const Clock::time_point t0 = Clock::now();
      oursMatches += CountHq(m, from, to);
      const Clock::time_point t1 = Clock::now();
      theirsMatches += CountStd(compiled, from, to);
      ours += t1 - t0;
      theirs += Clock::now() - t1;
    }
  }
  const double oursMs = std::chrono::duration<double, std::milli>(ours).count();
  const double theirsMs = std::chrono::duration<double, std::milli>(theirs).count();
  // The result is std::regex time over THqRegEx time; for example, 600 ms against 20 ms gives 30.
  // It stays 0 if our time measured as zero, and main then prints nothing.
  sideBySideRatio = oursMs > 0 ? theirsMs / oursMs : 0;
  // Per-iteration averages. With Iterations(1) these equal the totals.
  state.counters["HqRegEx_ms"] = oursMs / static_cast<double>(state.iterations());
  state.counters["std_regex_ms"] = theirsMs / static_cast<double>(state.iterations());
  state.counters["ratio"] = sideBySideRatio;
  // Integer division of the summed match counts by the iteration count.
  state.counters["HqRegEx_matches"] = static_cast<double>(oursMatches / state.iterations());
  state.counters["std_regex_matches"] = static_cast<double>(theirsMatches / state.iterations());
}

BENCHMARK(BM_HqRegEx)->Unit(benchmark::kMillisecond);
// A single iteration gives one full alternating pass. If a filter leaves this benchmark out,
// sideBySideRatio stays 0.
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->Iterations(1);

// Counts matches of a pattern with "ø" in text that writes "Ø".
void ShowFolding() {
  // The templates write the word with lower-case letters after the first, so only sentences that
  // went through UpperUtf8 contain "RØYK".
  const std::string pattern = "røyk";
  std::string text;
  for (const std::string& s : Sentences())
    if (s.find("RØYK") != std::string::npos) text += s + " ";
  THqRegEx m(pattern);
  m.SetSubject(text);
  std::size_t ours = 0;
  for (bool ok = m.Match(); ok; ok = m.MatchAgain()) ++ours;
  // With char strings, std::regex icase folds one byte at a time. The two UTF-8 bytes of "Ø" are
  // therefore never mapped to those of "ø".
  const std::regex re(pattern, std::regex::ECMAScript | std::regex::icase);
  // The cast matches the %ld in the format below.
  const auto theirs = std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
  std::printf("Folding: pattern \"%s\" over %zu bytes of upper-case notes writing \"RØYK\": "
              "THqRegEx %zu matches, std::regex %ld matches\n",
              pattern.c_str(), text.size(), ours, static_cast<long>(theirs));
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the benchmark library's own flags from argv. Anything left is reported, and the
  // program exits with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Calling Sentences() here builds the workload before any timing, so generating the text is not
  // charged to a benchmark.
  std::printf("Workload: %zu sentences, %zu bytes of Norwegian notes, %zu patterns\n", Sentences().size(),
              TextBytes(), Patterns().size());
  ShowFolding();
  benchmark::RunSpecifiedBenchmarks();
  // Set only by BM_SideBySide, so the line appears only when that benchmark has run.
  if (sideBySideRatio > 0)
    std::printf("THqRegEx is %.1fx faster than std::regex (goal: at least 20x)\n", sideBySideRatio);
  benchmark::Shutdown();
  return 0;
}
