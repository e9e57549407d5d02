#pragma once
// orvexcli's subcommands: one class each, registered by name. Every command
// takes --now to pin the clock; commands that print data take --json.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "general/HqDateTime.h"

namespace orvex::cli {

class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options of one invocation: "--name value", "--name=value", "--flag", and
// the positional arguments in order.
class TCliArgs {
 public:
  // `valued` names options that take a value; others are flags.
  TCliArgs(const std::vector<std::string>& argv, const std::vector<std::string>& valued);
  bool Flag(const std::string& name) const;
  bool Has(const std::string& name) const;
  std::string Value(const std::string& name, const std::string& def = "") const;
  int IntValue(const std::string& name, int def) const;
  const std::vector<std::string>& Positional() const { return positional_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> flags_;
  std::vector<std::string> positional_;
};

class TCommand {
 public:
  virtual ~TCommand() = default;
  virtual std::string Name() const = 0;
  virtual std::string Usage() const = 0;  // one line: arguments and options
  virtual std::string Summary() const = 0;
  // Options of this command that take a value (besides --now).
  virtual std::vector<std::string> ValuedOptions() const { return {}; }
  // Returns the exit code; EUsage for bad arguments.
  virtual int Run(const TCliArgs& args) = 0;
};

void RegisterCommand(std::unique_ptr<TCommand> command);
const std::map<std::string, std::unique_ptr<TCommand>>& Commands();

// Registers a command class at start-up: static TRegister<TVersionCommand> reg;
template <class T>
struct TRegister {
  TRegister() { RegisterCommand(std::make_unique<T>()); }
};

// Escapes a text for a JSON string literal (without the quotes).
std::string JsonEscape(const std::string& s);

// Reads a day given as "YYYY-MM-DD", or with timeAllowed also a moment given
// as "YYYY-MM-DDTHH:MM:SS"; false for anything else or a date that does not exist.
bool ParseIsoDay(const std::string& text, TDateTime& out, bool timeAllowed = false);

}  // namespace orvex::cli
