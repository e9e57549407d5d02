/*
 * Keeps the table of subcommands and the helpers they share for option values, input files and
 * output files. Each TRegister object puts one command into a map built on first use, keyed by the
 * command's Name(), and Commands() hands that map out read-only. AddDayOption and AddIntOption
 * wrap ReadIsoDay and TryStrToInt64 in CLI11 option callbacks that throw CLI::ValidationError, so
 * a bad value fails while the arguments are still being parsed. ReadInput, CheckWritable and
 * WriteOutput turn file problems into ECliError or EUsage with their exit codes, and Fail logs the
 * underlying exception before ending the run.
 */
#include "cli/CliCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"

namespace orvex::cli {

namespace {
// A function-local static is built on its first call, so TRegister objects in other files find the
// map constructed whatever order static objects start in.
std::map<std::string, std::unique_ptr<TCommand>>& Registry() {
  static std::map<std::string, std::unique_ptr<TCommand>> commands;
  return commands;
}

// An empty text returns false, so an empty slice never counts as a number.
bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// There is no overflow check, but callers pass at most four digits, so the result stays at or
// below 9999; for example "0207" gives 0, 2, 20, 207.
int Number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}
}  // namespace

void RegisterCommand(std::unique_ptr<TCommand> command) {
  // The name is read before the move because the pointer is empty afterwards; a second command
  // with the same name replaces the first.
  std::string name = command->Name();
  Registry()[name] = std::move(command);
}

const std::map<std::string, std::unique_ptr<TCommand>>& Commands() { return Registry(); }

std::string ReadIsoDay(const std::string& text, TDateTime& out, bool timeAllowed) {
  const std::string_view t = text;
  // Only a length of 10 (a day) or 19 with 'T' at index 10 (a moment) can pass; because of the
  // length test, every substr below stays within the text.
  const bool withTime = t.size() == 19 && t[10] == 'T';
  const bool dayShape = (t.size() == 10 || withTime) && AllDigits(t.substr(0, 4)) && t[4] == '-' &&
                        AllDigits(t.substr(5, 2)) && t[7] == '-' && AllDigits(t.substr(8, 2));
  const bool timeShape = withTime && AllDigits(t.substr(11, 2)) && t[13] == ':' && AllDigits(t.substr(14, 2)) &&
                         t[16] == ':' && AllDigits(t.substr(17, 2));
  // A time given where none is allowed fails here, and the message then offers only the YYYY-MM-DD
  // form.
  if (!dayShape || (withTime && (!timeAllowed || !timeShape)))
    return std::string("needs a date as YYYY-MM-DD") + (timeAllowed ? " or YYYY-MM-DDTHH:MM:SS" : "") + ", not \"" +
           text + "\"";
  // time starts at 0, so a day alone becomes midnight; `out` is written only after both encodings
  // succeed.
  TDateTime date, time = 0;
  // The shape checks only count digits, so a 13th month or a 30th of February gets this far and is
  // refused by TryEncodeDate.
  if (!TryEncodeDate(Number(t.substr(0, 4)), Number(t.substr(5, 2)), Number(t.substr(8, 2)), date))
    return "the day " + text.substr(0, 10) + " does not exist";
  if (withTime && !TryEncodeTime(Number(t.substr(11, 2)), Number(t.substr(14, 2)), Number(t.substr(17, 2)), 0, time))
    return "the time " + text.substr(11) + " does not exist";
  out = date + time;
  return {};
}

CLI::Option* AddDayOption(CLI::App& app, const std::string& name, TDateTime& out, const std::string& help,
                          bool timeAllowed) {
  // The callback holds `out` by reference, so the target field must outlive argument parsing; the
  // name is copied so the error can name the option.
  return app
      .add_option_function<std::string>(
          name,
          [&out, timeAllowed, name](const std::string& text) {
            if (std::string why = ReadIsoDay(text, out, timeAllowed); !why.empty())
              throw CLI::ValidationError(name, why);
          },
          help)
      ->type_name(timeAllowed ? "YYYY-MM-DD[THH:MM:SS]" : "YYYY-MM-DD");
}

CLI::Option* AddIntOption(CLI::App& app, const std::string& name, std::int64_t& out, std::int64_t min,
                          std::int64_t max, const std::string& help) {
  // A maximum equal to the largest int64 counts as no upper bound: min 0 gives "of 0 or more",
  // while min 1 and max 500 give "from 1 to 500". The same text goes into both the help and the
  // error.
  const std::string range = max == std::numeric_limits<std::int64_t>::max()
                                ? "of " + std::to_string(min) + " or more"
                                : "from " + std::to_string(min) + " to " + std::to_string(max);
  return app
      .add_option_function<std::string>(
          name,
          [&out, min, max, range, name](const std::string& text) {
            std::int64_t v = 0;
            // Both bounds are inclusive, and `out` keeps its old value when the text is refused.
            if (!TryStrToInt64(text, v) || v < min || v > max)
              throw CLI::ValidationError(name, "needs a whole number " + range + ", not \"" + text + "\"");
            out = v;
          },
          help + " (a whole number " + range + ")")
      ->type_name("N");
}

CLI::Option* AddJsonFlag(CLI::App& app, bool& json) {
  return app.add_flag("--json", json, "prints one JSON document instead of text");
}

void PrintJson(const nlohmann::ordered_json& document) {
  // Text from outside that is not UTF-8 never stops the output.
  const std::string text = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

std::string ReadInput(const std::string& name) {
  // "-" reads standard input to its end; the other checks below apply only to named files.
  if (name == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  namespace fs = std::filesystem;
  // The error_code overloads do not throw; a query that fails reads as false.
  std::error_code ec;
  if (fs::is_directory(name, ec)) throw ECliError(kExitFailed, name + " is a folder, not a file");
  if (!fs::exists(name, ec)) throw ECliError(kExitFailed, name + " does not exist");
  std::string bytes;
  // errno is cleared so that a value left over from earlier is not reported; strerror is added
  // only if the read set errno.
  errno = 0;
  if (!ReadFileBytes(name, bytes))
    throw ECliError(kExitFailed, "cannot read " + name + (errno ? std::string(": ") + std::strerror(errno) : ""));
  return bytes;
}

void CheckWritable(const std::string& option, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw EUsage(option + ": " + path + " is a folder, not a file");
  // The parent of the absolute path lets a bare file name be checked against the current folder.
  const fs::path folder = fs::absolute(path, ec).parent_path();
  if (!fs::is_directory(folder, ec)) throw EUsage(option + ": the folder " + folder.string() + " does not exist");
  // An existing file needs write permission itself; a new file needs write permission on its
  // folder.
  if (fs::exists(path, ec) ? ::access(path.c_str(), W_OK) != 0 : ::access(folder.c_str(), W_OK) != 0)
    throw EUsage(option + ": cannot write " + path + ": " + std::strerror(errno));
}

void WriteOutput(const std::string& path, std::string_view bytes) {
  // If opening fails, the write is skipped. The stream state checked after close then covers
  // failures to open, to write and to close.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ECliError(kExitFailed, "cannot write " + path);
}

void Fail(const std::string& message, const std::exception& cause) {
  // The cause goes only to the log, prefixed with the program's name; the user sees `message` and
  // a pointer to --verbose.
  LogObject().Add(std::string("orvexcli: ") + cause.what() + " ^r", 4);
  throw ECliError(kExitFailed, message + " (--verbose shows why)");
}

}  // namespace orvex::cli
