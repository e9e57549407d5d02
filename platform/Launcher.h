#pragma once
// Starting other programs: the companion programs beside ours, the grant
// tool, the scheduled report programs. Never through a shell: each argument
// reaches the program as it is given, blanks and quotes included.
#include <string>
#include <vector>

namespace orvex {

class ILauncher {
 public:
  virtual ~ILauncher() = default;
  // Starts the program file with these arguments in the program's own
  // folder and does not wait for it. minimised asks for a minimised window
  // where the desktop honours it. False when it did not start (a missing
  // file among them); nothing else is reported.
  virtual bool Start(const std::string& program, const std::vector<std::string>& arguments, bool minimised) = 0;
};

// posix_spawn in a session of its own; the child is reaped in the background.
class TSpawnLauncher : public ILauncher {
 public:
  bool Start(const std::string& program, const std::vector<std::string>& arguments, bool minimised) override;
};

// The process-wide launcher.
ILauncher& Launcher();

// The file itself when it exists, else the first file of its folder (in name
// order) whose name matches ignoring case, since the names we start come
// from a system whose file names ignore case; empty when there is none.
std::string FindProgramFile(const std::string& path);

}  // namespace orvex
