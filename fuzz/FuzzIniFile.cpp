// Settings files are edited by hand and copied between installations: any
// bytes must read without a crash, and a key written into them must read back.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "general/IniFiles.h"

using namespace orvex;

namespace {

// Kept in a function-local static so that the capture-less atexit handler can still reach the file
// name.
std::string& ScratchPath() {
  static std::string path;
  return path;
}

// Runs once, through the static in the fuzz entry. mkstemp rewrites the XXXXXX in place, which is
// why path.data() is passed.
const std::string& ScratchFile() {
  std::string& path = ScratchPath();
  const char* tmp = std::getenv("TMPDIR");
  path = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-fuzz-ini-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) std::abort();
  ::close(fd);
  std::atexit([] { ::unlink(ScratchPath().c_str()); });
  return path;
}

// Loops because write may store fewer bytes than asked. O_TRUNC drops any longer earlier input, so
// no stale bytes remain.
void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ScratchFile();
  Put(path, data, size);

  TIniFile ini(path);
  std::size_t seen = 0;
  // Every read is run over every parsed section and key. Results are discarded; only a crash
  // matters.
  for (const std::string& section : ini.ReadSections()) {
    ini.ReadSectionValues(section);
    for (const std::string& name : ini.ReadSection(section)) {
      seen += ini.ReadString(section, name, "").size();
      ini.ReadInteger(section, name, 0);
      ini.ReadBool(section, name, false);
      ini.ReadFloat(section, name, 0);
    }
  }
  (void)seen;

  ini.WriteString("Fuzz", "Key", "value");
  // Reads back with differently cased names, first from the same object and then from a fresh one
  // over the file. The write must therefore both match without regard to case and reach the file.
  if (ini.ReadString("fuzz", "KEY", "") != "value") __builtin_trap();
  if (TIniFile(path).ReadString("FUZZ", "key", "") != "value") __builtin_trap();
  ini.DeleteKey("Fuzz", "Key");
  ini.EraseSection("Fuzz");
  // After the key and its section are removed, the section must no longer be found.
  if (ini.SectionExists("Fuzz")) __builtin_trap();
  return 0;
}
