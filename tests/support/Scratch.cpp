/*
 * Creates, fills and removes the folders that tests write into. MakeScratchFolder makes a uniquely
 * named folder and leaves it in place. TScratchFolder owns one such folder and deletes the whole
 * tree when destroyed, first giving the owner back full rights on every folder in it.
 * TScratchProgram also points the process-wide program path at a folder inside its tree, and puts
 * the earlier path back when destroyed. WriteFile makes any missing parent folders, so Write
 * accepts nested relative paths.
 */
#include "tests/support/Scratch.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"

namespace orvex::testing {

namespace fs = std::filesystem;

std::string MakeScratchFolder(std::string_view name) {
  const char* root = std::getenv("ORVEX_TEST_SCRATCH");
  // An unset or empty ORVEX_TEST_SCRATCH falls back to the system temporary folder. For example,
  // the name "orvex-abstr" becomes "<root>/orvex-abstr-XXXXXX".
  std::string pattern = (root && *root ? std::string(root) : fs::temp_directory_path().string()) + "/" +
                        std::string(name) + "-XXXXXX";
  // mkdtemp replaces the six X's inside the string's own buffer, so afterwards pattern holds the
  // path of the folder it created.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder " + pattern);
  // The trailing '/' lets callers append relative names directly.
  return pattern + "/";
}

TScratchFolder::TScratchFolder(std::string_view name) : path_(MakeScratchFolder(name)) {}

TScratchFolder::~TScratchFolder() {
  // Tests take write access away from folders; give it back so they can go.
  std::error_code ec;
  // The root is fixed first so the iterator can list it. Every error goes into ec instead of being
  // thrown, because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // The loop ends at the first error, so folders after it keep their rights and remove_all may
  // leave them behind.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  // A failed removal is ignored and the folder stays on disk.
  fs::remove_all(path_, ec);
}

std::string TScratchFolder::Write(std::string_view relative, std::string_view bytes) const {
  // relative is appended directly after the '/' that path_ ends with, so it must not start with
  // one; "a/b.txt" gives path_ + "a/b.txt".
  const std::string path = path_ + std::string(relative);
  WriteFile(path, bytes);
  return path;
}

TScratchProgram::TScratchProgram(std::string_view name, std::string_view programFolder)
    : TScratchFolder(name), program_(IncludeTrailingPathDelimiter(Path() + std::string(programFolder))),
      savedProgram_(ProgramPath()) {
  fs::create_directories(program_);
  SetProgramPath(program_ + "orvex");
}

TScratchProgram::~TScratchProgram() { SetProgramPath(savedProgram_); }

std::string ReadFile(const std::string& path) {
  std::string bytes;
  // The status from ReadFileBytes is not checked, so a failed read returns whatever bytes holds,
  // which starts out empty.
  ReadFileBytes(path, bytes);
  return bytes;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  // Binary mode writes "\r\n" unchanged. A failed open or write is not reported.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvex::testing
