/*
 * Answers questions about the user, the host, the program file and the standard folders from the
 * passwd database, the environment and /proc. It also wraps two process controls: per-thread nice
 * values and flock locks. ProgramPath feeds ProgramFolder and ProgramFileName and can be
 * redirected with SetProgramPath. TFileLock ties a lock's lifetime to the object and closes the
 * descriptor only when TryLock opened it.
 */
#include "platform/SystemInfo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace orvex {

namespace {

std::string& ProgramPathOverride() {
  // Empty means no override; SetProgramPath("") goes back to reading /proc.
  static std::string path;
  return path;
}

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s.push_back('/');
  return s;
}

}  // namespace

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string WindowsUserName() {
  std::string name;
  // The effective user's passwd entry comes first; USER is only the fallback.
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) name = pw->pw_name;
  if (name.empty()) name = GetEnv("USER");
  if (name.size() > 253) name.resize(253);
  return name;
}

std::string ComputerName() {
  char buf[256] = {};
  // One byte is held back and buf starts zeroed, so the text stays terminated even when the name
  // is cut short.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name(buf);
  if (name.size() > 253) name.resize(253);
  return name;
}

std::string ProgramPath() {
  if (!ProgramPathOverride().empty()) return ProgramPathOverride();
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

void SetProgramPath(const std::string& path) { ProgramPathOverride() = path; }

std::string ProgramFolder() {
  std::filesystem::path p(ProgramPath());
  // An empty program path gives an empty folder, not "/".
  return WithSlash(p.parent_path().string());
}

std::string ProgramFileName() { return std::filesystem::path(ProgramPath()).filename().string(); }

std::string AppDataFolder() {
  std::string config = GetEnv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and HOME is used instead.
  if (!config.empty() && config.front() == '/') return WithSlash(config);
  std::string home = GetEnv("HOME");
  if (home.empty() || home.front() != '/') return {};
  return WithSlash(home) + ".config/";
}

std::string AutostartFolder(bool allUsers) {
  if (!allUsers) {
    std::string config = AppDataFolder();
    return config.empty() ? std::string() : config + "autostart/";
  }
  std::string dirs = GetEnv("XDG_CONFIG_DIRS");
  // Only the first entry counts; with no ':' find gives npos and the whole value is kept, e.g.
  // "/opt/xdg:/etc/xdg" gives "/opt/xdg/autostart/".
  std::string first = dirs.substr(0, dirs.find(':'));
  if (first.empty() || first.front() != '/') first = "/etc/xdg";
  return WithSlash(first) + "autostart/";
}

bool SetProcessNice(int nice) {
  // Linux keeps a nice value per thread; the whole process means every thread.
  std::error_code ec;
  bool ok = true, any = false;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* stop = nullptr;
    const long tid = std::strtol(name.c_str(), &stop, 10);
    // Only wholly numeric entry names are thread ids.
    if (stop == name.c_str() || *stop != '\0') continue;
    any = true;
    // ESRCH means the thread ended after it was listed, which is no failure.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH) ok = false;
  }
  if (!any) return setpriority(PRIO_PROCESS, 0, nice) == 0;  // no /proc: this thread at least
  return ok;
}

// The main thread's id is the process id, whichever thread asks.
long MainThreadId() { return static_cast<long>(getpid()); }

namespace {

// flock, tried again when a signal interrupts the wait.
bool Flock(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

TFileLock::TFileLock(int fd, TMode mode) {
  // On failure fd_ stays -1 and ownsFd_ false, so Unlock never closes a descriptor the caller
  // owns.
  if (fd >= 0 && Flock(fd, mode == TMode::Shared ? LOCK_SH : LOCK_EX)) fd_ = fd;
}

TFileLock::~TFileLock() { Unlock(); }

bool TFileLock::TryLock(const std::string& path) {
  // Any earlier lock of this object is released first.
  Unlock();
  // O_CLOEXEC keeps the descriptor, and so the lock, out of programs this process execs.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
  if (!Flock(fd, LOCK_EX | LOCK_NB)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  ownsFd_ = true;
  return true;
}

void TFileLock::Unlock() {
  if (fd_ < 0) return;
  Flock(fd_, LOCK_UN);
  if (ownsFd_) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
}

}  // namespace orvex
