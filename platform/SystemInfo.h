#pragma once
// What the operating system tells about the user, the machine and this
// program, and the few process controls the program uses.
#include <cstdint>
#include <string>

namespace orvex {

// The logged-on user (at most 253 characters), empty when unknown.
std::string WindowsUserName();
// The host name (at most 253 characters).
std::string ComputerName();

// Full path of the running program file; tests may point it elsewhere so
// that the program folder is a scratch folder.
std::string ProgramPath();
void SetProgramPath(const std::string& path);
// Folder of the program file with a trailing '/'.
std::string ProgramFolder();
// File name of the program without folder, e.g. "orvex".
std::string ProgramFileName();

std::string GetEnv(const char* name);

// The user's application-data folder (XDG config home) with a trailing '/',
// empty when it cannot be found.
std::string AppDataFolder();
// The start-up folder: the user's XDG autostart folder, or the system one for
// all users; trailing '/', empty when unknown.
std::string AutostartFolder(bool allUsers);

// Process scheduling of every thread: idle = nice 19, normal = nice 0.
// False when refused.
bool SetProcessNice(int nice);

// Numeric id of the main thread.
long MainThreadId();

// An advisory lock on a file that other processes see (flock), released
// when the object goes.
class TFileLock {
 public:
  enum class TMode : std::uint8_t { Shared, Exclusive };

  TFileLock() = default;
  // Locks an open descriptor, waiting for other holders; the descriptor
  // stays the caller's. On a file system without locks nothing is locked
  // (Locked() is false) and the caller goes on, as the shares of old did.
  TFileLock(int fd, TMode mode);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  // Opens (creating) the file and locks it exclusively without waiting;
  // false when held elsewhere. The descriptor is the lock's.
  bool TryLock(const std::string& path);
  void Unlock();
  bool Locked() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool ownsFd_ = false;
};

}  // namespace orvex
