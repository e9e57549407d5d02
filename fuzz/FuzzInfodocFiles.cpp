// Infodoc's own data files over arbitrary bytes: the journal's block chains
// (damaged, circular, pointing past the end), the register's fixed records
// and the journal's record texts.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "epr/ClassInfodocJournal.h"
#include "epr/ClassInfodocParser.h"
#include "epr/ClassInfodocPersonalia.h"
#include "general/HqLogObject.h"

namespace {

// The files of one run live in a scratch folder that is removed when the
// fuzzer ends.
class TScratch {
 public:
  TScratch() {
    orvex::LogObject().MinLevel = 6;  // nothing reaches the console
    std::string pattern = std::filesystem::temp_directory_path().string() + "/fuzz-infodoc-XXXXXX";
    if (!mkdtemp(pattern.data())) __builtin_trap();
    path_ = pattern + "/";
  }
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Folder() {
  static const TScratch scratch;
  return scratch.Path();
}

void Write(const std::string& name, std::string_view bytes) {
  std::ofstream(Folder() + name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  orvex::TInfodocParser parser;
  std::size_t count = 0;
  parser.OnDx = [&](const std::string&, const std::string&, int, int, double) { ++count; };
  parser.OnDrug = [&](const std::string&, const std::string&, int, bool, const std::string&, double) { ++count; };
  parser.OnRecord = [&](int kind, const std::string&, double) {
    if (kind < 0 || kind > 7) __builtin_trap();
  };
  switch (data[0] % 3) {
    case 0: {
      // Block numbers chosen by the input, over a journal file made of the input.
      Write("01AINFO.IS", input);
      orvex::TInfodocJournal journal;
      journal.SetDirectory(Folder());
      char id[8];
      const unsigned block = (data[1] * 7u) % 0x200;
      snprintf(id, sizeof id, "01A%04X", block);
      int length = -1;
      const std::string_view bytes = journal.ReadPatientData(id, length);
      if (length < 0 || bytes.size() != static_cast<std::size_t>(length) + 256) __builtin_trap();
      if (length > orvex::TInfodocJournal::kResultSize - 256) __builtin_trap();
      parser.ParseJournal(id, bytes, orvex::InfodocKinds(128, 214));
      break;
    }
    case 1: {
      Write("01PINFO.ISD", input);
      orvex::TInfodocPersonalia reg;
      reg.SetDirectory(Folder());
      reg.FindPatient(data[1] & 1 ? "01A0001" : "01X0000");
      for (int r = 0; r < reg.PatientCountInCurrentFile() && r < 64; ++r) {
        reg.SetRecNo(r);
        reg.RecordLine();
        reg.PatientDOB();
        reg.PatientName();
      }
      break;
    }
    default: {
      std::string journal(input);
      journal.push_back('\0');
      parser.ParseJournal("01A0001", journal, orvex::InfodocKinds(0, 255));
      parser.ParseDiagnoses(input, 1.0);
      parser.ParseDrugs(input, 1.0);
      orvex::InfodocNorwegianText(input);
      break;
    }
  }
  return 0;
}
