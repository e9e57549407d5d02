/*
 * Resolves a program name to a file, matching the file name without regard to case when the exact
 * path is absent, and starts it with posix_spawn, without a shell and without waiting. Start
 * resolves the file first, then sets the child's working folder, descriptors, signals and session.
 * It builds argv from the resolved path and the arguments, and hands the child to a detached
 * thread that reaps it.
 */
#include "platform/Launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/TextCase.h"

extern char** environ;

namespace orvex {

namespace fs = std::filesystem;

std::string FindProgramFile(const std::string& path) {
  std::error_code ec;
  if (path.empty()) return {};
  if (fs::is_regular_file(path, ec)) return path;
  const fs::path wanted(path);
  const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
  const std::string name = UpperUtf8(wanted.filename().string());
  std::vector<std::string> found;
  // Names are compared upper-cased, so "tool.sh" finds "TOOL.SH"; any directory error ends the
  // search with what was found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (UpperUtf8(it->path().filename().string()) == name && it->is_regular_file(ec)) found.push_back(it->path());
  if (found.empty()) return {};
  // Among several case variants the lexically smallest path wins, so the choice does not depend on
  // directory order.
  return *std::min_element(found.begin(), found.end());
}

bool TSpawnLauncher::Start(const std::string& program, const std::vector<std::string>& arguments,
                           bool /*minimised: a window manager matter, no spawn flag carries it*/) {
  const std::string file = FindProgramFile(program);
  if (file.empty()) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in the folder of the resolved file, whatever our own working folder is.
  posix_spawn_file_actions_addchdir_np(&actions, fs::path(file).parent_path().c_str());
  // Our descriptors (the single-instance lock among them) are not the child's.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Signals this process ignores would stay ignored in the child; these six go back to their
  // default action, and the child's mask is emptied.
  for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A session of its own: the started program outlives us and our terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // argv[0] is the resolved path, not the name asked for; texts owns the strings argv points into,
  // so it must live until posix_spawn returns.
  std::vector<std::string> texts{file};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // Not waited for, but not left a zombie either.
  std::thread([pid] {
    int status = 0;
    // waitpid is retried only when a signal interrupts it; any other error ends the thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

ILauncher& Launcher() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static TSpawnLauncher launcher;
  return launcher;
}

}  // namespace orvex
