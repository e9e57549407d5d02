#include "cli/CliCommand.h"

#include <algorithm>
#include <cstdio>

#include "general/HqStrUtils.h"

namespace orvex::cli {

TCliArgs::TCliArgs(const std::vector<std::string>& argv, const std::vector<std::string>& valued) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (optionsEnded || a.size() < 3 || a.compare(0, 2, "--") != 0) {
      if (a == "--") {
        optionsEnded = true;
        continue;
      }
      positional_.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    std::size_t eq = name.find('=');
    if (eq != std::string::npos) {
      values_[name.substr(0, eq)] = name.substr(eq + 1);
      continue;
    }
    if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
      if (i + 1 >= argv.size()) throw EUsage("option --" + name + " needs a value");
      values_[name] = argv[++i];
    } else {
      flags_.push_back(name);
    }
  }
}

bool TCliArgs::Flag(const std::string& name) const {
  return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}

bool TCliArgs::Has(const std::string& name) const { return values_.count(name) > 0 || Flag(name); }

std::string TCliArgs::Value(const std::string& name, const std::string& def) const {
  auto it = values_.find(name);
  return it == values_.end() ? def : it->second;
}

int TCliArgs::IntValue(const std::string& name, int def) const {
  auto it = values_.find(name);
  if (it == values_.end()) return def;
  int v;
  if (!TryStrToInt(it->second, v)) throw EUsage("option --" + name + " needs a whole number, not \"" + it->second + "\"");
  return v;
}

namespace {
std::map<std::string, std::unique_ptr<TCommand>>& Registry() {
  static std::map<std::string, std::unique_ptr<TCommand>> commands;
  return commands;
}
}  // namespace

void RegisterCommand(std::unique_ptr<TCommand> command) {
  std::string name = command->Name();
  Registry()[name] = std::move(command);
}

const std::map<std::string, std::unique_ptr<TCommand>>& Commands() { return Registry(); }

std::string JsonEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

bool ParseIsoDay(const std::string& text, TDateTime& out, bool timeAllowed) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  char tail = 0;
  if (text.size() == 10) {
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3) return false;
  } else if (timeAllowed && text.size() == 19 && text[10] == 'T') {
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  } else {
    return false;
  }
  TDateTime date, time;
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) return false;
  out = date + time;
  return true;
}

}  // namespace orvex::cli
