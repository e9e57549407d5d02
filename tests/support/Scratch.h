#pragma once
// Folders and files a test writes for itself.
#include <string>
#include <string_view>

namespace orvex::testing {

// A fresh empty folder (name-XXXXXX, ending in '/') under ORVEX_TEST_SCRATCH
// when it is set, else under the system's temporary folder. It stays when
// the test is done; TScratchFolder removes its own.
std::string MakeScratchFolder(std::string_view name);

// A fresh empty folder of a test's own, removed with everything in it
// (folders the test made read-only included) when the object goes.
class TScratchFolder {
 public:
  explicit TScratchFolder(std::string_view name = "scratch");
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // Ends in '/'.
  const std::string& Path() const { return path_; }
  // Writes a file below the folder, making its folders; returns its path.
  std::string Write(std::string_view relative, std::string_view bytes) const;

 private:
  std::string path_;
};

// A scratch folder holding the program while alive: ProgramPath() is
// Program() + "orvex", and the previous program path is put back afterwards.
class TScratchProgram : public TScratchFolder {
 public:
  // The program lies in `programFolder` below the scratch folder ("" for the
  // scratch folder itself), which is made.
  explicit TScratchProgram(std::string_view name = "program", std::string_view programFolder = "");
  ~TScratchProgram();

  // Ends in '/'.
  const std::string& Program() const { return program_; }

 private:
  std::string program_;
  std::string savedProgram_;
};

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes a file, making the folders it lies in.
void WriteFile(const std::string& path, std::string_view bytes);

}  // namespace orvex::testing
