#pragma once
// Programs a test runs, never through a shell.
#include <string>
#include <vector>

namespace orvex::testing {

struct TRunOptions {
  std::string Input;             // the program's standard input, closed after it
  std::string WorkDir;           // empty: this process's
  std::vector<std::string> Env;  // "NAME=value" entries over this process's environment
  bool ErrIntoOut = false;       // standard error into Out, in the order written
};

struct TRunResult {
  int Exit = -1;  // -1 when it did not start or did not exit by itself
  std::string Out;
  std::string Err;
};

// Runs argv[0] (a path, or a name looked up on PATH) with the arguments as
// given and waits for it.
TRunResult RunProgram(const std::vector<std::string>& argv, const TRunOptions& options = {});

// The orvexcli of this build.
TRunResult RunOrvexCli(std::vector<std::string> args, const TRunOptions& options = {});
// Copies this build's orvexcli into a folder, for tests of what it writes
// beside itself; returns the copy's path.
std::string CopyOrvexCli(const std::string& folder);

}  // namespace orvex::testing
