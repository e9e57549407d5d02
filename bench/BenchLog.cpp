// LogObject.Add with a log file open, against formatting the same line and
// writing it with a buffered fwrite.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "BenchRatio.h"
#include "general/HqClock.h"
#include "general/HqLogObject.h"
#include "platform/TextEncoding.h"

using namespace orvex;

namespace {

std::string ScratchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

const char* const kMessages[] = {"TfrmOrvex.HandleNewPatInfo: Build patient 12345 in 12,3ms ^b",
                                 "TdmOrvex.ExecuteQuery: qryLabData returned 148 rows"};

void BM_LogAdd(benchmark::State& state) {
  TLogObject log;
  log.ConsoleOutput = nullptr;
  log.SetLogFile(ScratchFile("orvex-bench-log.LOG"), false);
  int i = 0;
  for (auto _ : state) {
    log.Add(kMessages[i & 1]);  // alternate, so no line is dropped as a repeat
    ++i;
  }
  log.SetLogFile("", false);
}
BENCHMARK(BM_LogAdd);

// The same line built by hand (time of day, prefix, sequence, text) and
// written through a buffered stdio stream, converted to the file's code page.
void BM_FormatAndFwrite(benchmark::State& state) {
  std::FILE* f = std::fopen(ScratchFile("orvex-bench-fwrite.LOG").c_str(), "wb");
  std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  char line[512];
  int seq = 0;
  for (auto _ : state) {
    long long ms = static_cast<long long>(TimeOfDayMilliseconds()) % 86400000;
    ++seq;
    int n = std::snprintf(line, sizeof line, "%02lld:%02lld:%02lld.%03lld %s %06d %s~", ms / 3600000,
                          ms / 60000 % 60, ms / 1000 % 60, ms % 1000, "£info ", seq, kMessages[seq & 1]);
    std::string bytes = FromUtf8(std::string_view(line, static_cast<std::size_t>(n)), TCodePage::Windows1252);
    bytes += "\r\n";
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  }
  std::fclose(f);
}
BENCHMARK(BM_FormatAndFwrite);

}  // namespace

int main(int argc, char** argv) {
  return orvex::bench::RunWithRatios(argc, argv, {{"BM_LogAdd", "BM_FormatAndFwrite", "<= 2.0", 2.0}});
}
