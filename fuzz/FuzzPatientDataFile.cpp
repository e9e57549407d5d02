// Per-patient data files are edited by hand and patient keys come from the
// EPR: any file must read without a crash, a mark written must read back,
// and no key may lead a file name out of the data folder.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "vmr/HqPatient.h"
#include "vmr/HqPatientAbstractions.h"
#include "vmr/HqVMR.h"

using namespace orvex;

namespace {

std::string& Folder() {
  static std::string folder;
  return folder;
}

const std::string& ProgramFolderOnce() {
  std::string& folder = Folder();
  const char* tmp = std::getenv("TMPDIR");
  folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-fuzz-patdata-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  folder += "/";
  std::filesystem::create_directories(folder + "data");
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
  });
  LogObject().MinLevel = 5;
  PinClock(EncodeDateTime(2010, 6, 15, 12, 0, 0));
  SetPatientFileTemplate(folder + "orvex", "Fuzz");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = ProgramFolderOnce();
  if (size == 0) return 0;
  const std::size_t keyLength = std::min<std::size_t>(data[0] % 24, size - 1);
  const std::string_view key(reinterpret_cast<const char*>(data) + 1, keyLength);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1 + keyLength, size - 1 - keyLength);

  // A key either names a file directly inside the data folder or nothing.
  const std::string name = PatientFileName(key);
  if (!name.empty()) {
    if (ExtractFilePath(name) != folder + "data/" || ExtractFileName(name) != "Fuzz_" + std::string(key) + ".TXT")
      __builtin_trap();
  } else if (IsSafeFileName(key)) {
    __builtin_trap();
  }

  const std::string file = folder + "data/Fuzz_1001.TXT";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));

  TPatient patient;
  patient.SetID("1001");
  patient.SetGenderId(2);
  patient.SetDOB(EncodeDate(1960, 1, 1));
  TVMR& vmr = patient.VMR();
  vmr.AddDx("K74", "Angina", esDxData, dsICPC, EncodeDate(2008, 1, 1));
  vmr.AddDx("E11", "Diabetes", esDxData, dsICD10, EncodeDate(2005, 1, 1));
  vmr.AddDx("W78", "Svangerskap", esDxData, dsICPC, EncodeDate(2010, 3, 1));
  vmr.AddDrug("B01AC06", "Albyl E", esRxData, true, 0, 0, "", EncodeDate(2009, 1, 1));
  vmr.AddDrug("N02BE01", "Paracet", esRxData, true, 0, 0, "", EncodeDate(2009, 1, 1));

  TPatientAbstraction abstraction;
  abstraction.DxByLab = true;
  abstraction.SearchNotes = true;
  for (int k = 0; k < kDxKindCount; ++k) abstraction.HasDx(&patient, k);
  abstraction.DiabetesType(&patient);
  abstraction.IsPregnant(&patient);
  TDateTime last = 0;
  abstraction.HasMicroalbuminuria(&patient, last);

  TDrugData drugs;
  drugs.FilterDrugs(&patient);
  for (TDrugEntry* drug : vmr.Drugs())
    // Only a prescription dated up to the day of marking is stopped by it.
    if (drug->StoppedBefore != 0 && !(drug->Date < std::floor(drug->StoppedBefore) + 1)) __builtin_trap();

  // A mark written into whatever the file held reads back.
  if (!drugs.MarkDrugStopped("1001", "Fuzz Drug")) __builtin_trap();
  TDrugData reader;
  if (!reader.OpenPatientFile("1001", false)) __builtin_trap();
  if (reader.ReadNumber("StoppedDrugs", "FuzzDrug", -1) != static_cast<int>(Today())) __builtin_trap();
  return 0;
}
