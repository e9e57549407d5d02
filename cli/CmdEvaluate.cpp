// orvexcli evaluate: reads a patient document and runs the guideline modules
// over it as the program does when the doctor opens the patient, then prints
// every message the modules gave, with the record data behind each one.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/CliCommand.h"
#include "cli/CliDocument.h"
#include "cli/CliEvaluation.h"
#include "general/HqDateTime.h"
#include "vmr/HqPatient.h"

namespace orvex::cli {
namespace {

// Takes the text between "<" and ">", skips a leading "/" so closing tags match too, and reads the
// name as the run of letters and digits, lowercased. For example "BR/" and "br /" both give "br",
// and "P class=x" gives "p". A tag whose name is empty, such as "!--", is never a block.
bool IsBlock(std::string_view tag) {
  std::size_t i = tag.starts_with("/") ? 1 : 0;
  std::size_t end = i;
  while (end < tag.size() && std::isalnum(static_cast<unsigned char>(tag[end]))) ++end;
  std::string name(tag.substr(i, end - i));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* block : {"br", "p", "div", "li", "ul", "ol", "tr", "td", "table", "h1", "h2", "h3", "h4"})
    if (name == block) return true;
  return false;
}

// A message body as one line of text: tags removed (a line-breaking tag
// leaves a blank), the common entities read, every run of white space one blank.
std::string BodyText(std::string_view html) {
  // Only these six entities are read; any other "&" sequence falls through and is copied character
  // by character.
  static const struct {
    std::string_view Entity, Text;
  } kEntities[] = {{"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
  std::string out;
  // Because this starts true, leading white space is dropped, and each later run collapses to one
  // blank.
  bool blank = true;  // no blank at the start
  // Every character of the output goes through here, so "a \r\n b" becomes "a b" and no two blanks
  // are ever written in a row.
  auto put = [&](std::string_view text) {
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (!blank) out += ' ';
        blank = true;
      } else {
        out += c;
        blank = false;
      }
    }
  };
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      const std::size_t close = html.find('>', i);
      // An unclosed "<" is kept as text together with everything after it.
      if (close == std::string_view::npos) {
        put(html.substr(i));
        break;
      }
      // Only line-breaking tags leave a blank, so "a<br>b" gives "a b" while "a<b>x</b>b" gives
      // "axb".
      if (IsBlock(html.substr(i + 1, close - i - 1))) put(" ");
      i = close + 1;
      continue;
    }
    if (html[i] == '&') {
      bool known = false;
      for (const auto& e : kEntities)
        if (html.substr(i, e.Entity.size()) == e.Entity) {
          put(e.Text);
          i += e.Entity.size();
          known = true;
          break;
        }
      if (known) continue;
    }
    put(html.substr(i, 1));
    ++i;
  }
  // At most one blank can trail, since put never writes two in a row.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

using TJson = nlohmann::ordered_json;

// -1 stands for a missing value in the evidence; JSON says null.
TJson OrNull(double value) { return value == -1 ? TJson() : TJson(value); }
// Every negative whole number is null, while the double overload nulls exactly -1.
TJson OrNull(int value) { return value < 0 ? TJson() : TJson(value); }

// A date of zero or below is null; any other is written as year-month-day.
TJson Day(TDateTime date) {
  return date <= 0 ? TJson() : TJson(FormatDateTime("yyyy-mm-dd", date));
}

// Gives an object holding "values" and "comparisons" in that order. Empty evidence still yields
// both keys with empty arrays.
nlohmann::ordered_json EvidenceJson(const TMessageEvidence& evidence) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const TEvidenceValue& v : evidence.Values)
    values.push_back({{"variable", OrNull(v.Variable)},
                      {"name", v.Name},
                      {"value", OrNull(v.Value)},
                      {"text", v.Text},
                      {"date", Day(v.Date)},
                      {"source", OrNull(v.Source)}});
  nlohmann::ordered_json comparisons = nlohmann::ordered_json::array();
  for (const TEvidenceComparison& c : evidence.Comparisons)
    comparisons.push_back(
        {{"subject", c.Subject}, {"value", c.Value}, {"goal", c.Goal}, {"basis", c.Basis}, {"outcome", c.Outcome}});
  return {{"values", values}, {"comparisons", comparisons}};
}

class TEvaluateCommand : public TCommand {
 public:
  std::string Name() const override { return "evaluate"; }
  std::string Summary() const override {
    return "reads a patient document, runs the guideline modules over it and prints their messages";
  }
  void Define(CLI::App& app) override {
    AddDocumentArguments(app, source_);
    AddJsonFlag(app, json_);
    app.add_flag("--explain", explain_, "follows each message with the record data and comparisons behind it");
    app.add_option("--user", user_,
                   "takes the settings of this EPR user (Settings/USER.ini beside the program); without it every "
                   "installed module runs with its defaults")
        ->type_name("USER");
    app.footer(app.get_footer() +
               "\nModules run when their folder is beside the program (CHD prevention: Velora). Text output: a "
               "header line, then module, id, level, kind, header and body (its tags removed) separated by tabs, "
               "one line per message; --explain adds the evidence, indented, below each. --json prints a list of "
               "objects with module, id, level, kind, header, body and evidence (values read, comparisons made).");
  }

  int Run() override {
    // The setup is wired from --user and attached to the patient before the document is read.
    // Evaluate runs only after reading, and the messages it leaves in setup->Messages are what
    // both outputs print.
    const std::unique_ptr<TEvaluationSetup> setup = WireEvaluation(user_);
    TPatient patient;
    setup->Attach(patient);
    ReadDocument(Name(), source_, patient);
    setup->Evaluate(patient);

    if (json_) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      // In JSON the body is stripped of tags but the header is kept as the module gave it, and the
      // evidence becomes nested objects.
      for (const auto& m : setup->Messages)
        list.push_back({{"module", m->ModuleName},
                        {"id", m->Id},
                        {"level", m->Level},
                        {"kind", MessageKindName(m->Kind)},
                        {"header", m->Header},
                        {"body", BodyText(m->Body)},
                        {"evidence", EvidenceJson(m->Evidence)}});
      PrintJson(list);
      return kExitDone;
    }
    // The header line is printed even when no module gave a message.
    std::string out = "module\tid\tlevel\tkind\theader\tbody\n";
    for (const auto& m : setup->Messages) {
      // Each field goes in as is, and a tab inside one would shift the later columns.
      out += m->ModuleName + "\t" + m->Id + "\t" + std::to_string(m->Level) + "\t" + MessageKindName(m->Kind) + "\t" +
             BodyText(m->Header) + "\t" + BodyText(m->Body) + "\n";
      if (!explain_) continue;
      // Each evidence line is indented by two blanks: "a\nb\n" becomes "  a\n  b\n". A final
      // newline adds no empty line, and text without one still gets its last line.
      const std::string evidence = m->Evidence.AsText();
      std::size_t at = 0;
      while (at < evidence.size()) {
        const std::size_t end = evidence.find('\n', at);
        out += "  " + evidence.substr(at, end - at) + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
      }
    }
    // The whole table is built first and written in one call.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitDone;
  }

 private:
  TDocumentSource source_;
  bool json_ = false;
  bool explain_ = false;
  std::string user_;
};

TRegister<TEvaluateCommand> reg;

}  // namespace
}  // namespace orvex::cli
