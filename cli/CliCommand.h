#pragma once
// orvexcli's subcommands: one class each, registered by name. A command
// declares its options and arguments on its own CLI11 parser, and runs once
// they have been read. --now, --log, --verbose and --help are every
// command's and handled by the front end.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "general/HqDateTime.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace orvex::cli {

// The exit codes of every command.
enum TExitCode : int { kExitDone = 0, kExitFailed = 1, kExitUsage = 2, kExitNotFound = 3, kExitAmbiguous = 4 };

// Ends a run: the message goes to standard error, the code becomes the exit code.
class ECliError : public std::runtime_error {
 public:
  ECliError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
  int Code;
};

// A bad argument or value.
class EUsage : public ECliError {
 public:
  explicit EUsage(const std::string& message) : ECliError(kExitUsage, message) {}
};

class TCommand {
 public:
  virtual ~TCommand() = default;
  virtual std::string Name() const = 0;
  virtual std::string Summary() const = 0;
  // Declares the options and arguments; their values land in the command's fields.
  virtual void Define(CLI::App& app) = 0;
  // Runs after the arguments have been read; returns the exit code or raises ECliError.
  virtual int Run() = 0;
};

void RegisterCommand(std::unique_ptr<TCommand> command);
const std::map<std::string, std::unique_ptr<TCommand>>& Commands();

// Registers a command class at start-up: static TRegister<TVersionCommand> reg;
template <class T>
struct TRegister {
  TRegister() { RegisterCommand(std::make_unique<T>()); }
};

// Reads a day given as "YYYY-MM-DD", or with timeAllowed also a moment given
// as "YYYY-MM-DDTHH:MM:SS". Returns an empty text and sets `out`, or says in
// a user's words what is wrong (a day that does not exist says so).
std::string ReadIsoDay(const std::string& text, TDateTime& out, bool timeAllowed = false);

// Options of the common kinds. Values are checked while the arguments are
// read, so a bad one is a usage error that names the option and the value.
CLI::Option* AddDayOption(CLI::App& app, const std::string& name, TDateTime& out, const std::string& help,
                          bool timeAllowed = false);
CLI::Option* AddIntOption(CLI::App& app, const std::string& name, std::int64_t& out, std::int64_t min,
                          std::int64_t max, const std::string& help);
CLI::Option* AddJsonFlag(CLI::App& app, bool& json);

// Prints one JSON document on standard output.
void PrintJson(const nlohmann::ordered_json& document);

// The bytes of a file, or of standard input for "-". Exit 1 naming the file
// when it cannot be read.
std::string ReadInput(const std::string& name);
// Exit 2 naming the file when `path` cannot be written: a folder, a folder
// that does not exist or may not be written.
void CheckWritable(const std::string& option, const std::string& path);
// Writes a file whole; exit 1 naming the file when that fails.
void WriteOutput(const std::string& path, std::string_view bytes);

// Logs what went wrong in the program's own terms (shown by --verbose and
// written by --log) and ends the run with a user's message (exit 1).
[[noreturn]] void Fail(const std::string& message, const std::exception& cause);

}  // namespace orvex::cli
