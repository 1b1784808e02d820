// ddhost run: a method of the device with its prompts and progress.
#include "cli/common.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include <fmt/format.h>

#include "cli/interrupt.h"

#include "configurator/device.h"
#include "configurator/history.h"
#include "configurator/messages.h"
#include "configurator/progress.h"
#include "configurator/session.h"
#include "configurator/tables.h"
#include "configurator/text.h"

namespace vlk::cli {

namespace {

// Waits for a line on standard input; false when a signal came first.
bool WaitForAnswer() {
  for (;;) {
    if (InterruptGuard::Requested()) return false;
    if (std::cin.rdbuf()->in_avail() > 0) return true;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int n = ::poll(&p, 1, 100);
    if (n > 0 || (n < 0 && errno != EINTR)) return true;
  }
}

// Answers prompts: --yes, --no, else the user on standard input.
class Prompter {
 public:
  explicit Prompter(const Options& o) : yes_(o.yes), no_(o.no) {}
  bool Ask(const std::string& text) {
    auto style = Err();
    std::cerr << style.Bold(text) << '\n';
    bool answer = false;
    if (yes_ || no_) {
      answer = yes_;
      std::cerr << (answer ? "(answered yes: --yes)" : "(answered no: --no)") << '\n';
    } else {
      std::cerr << "Go on? [y/N] " << std::flush;
      std::string line;
      if (!WaitForAnswer()) {
        std::cerr << "(interrupted: cancelled)\n";
      } else if (std::getline(std::cin, line)) {
        auto first = line.find_first_not_of(" \t");
        answer = first != std::string::npos && (line[first] == 'y' || line[first] == 'Y');
      } else {
        std::cerr << "(no answer: cancelled)\n";
      }
    }
    answers_.push_back({text, answer});
    return answer;
  }
  const std::vector<std::pair<std::string, bool>>& answers() const { return answers_; }

 private:
  bool yes_, no_;
  std::vector<std::pair<std::string, bool>> answers_;
};

// The table's points in two columns, headed by the axes' labels and units;
// the points after the last one in use are summed up in a line.
void PrintTable(Session& s, TableKind kind, const std::string& lang) {
  const auto view = ViewTable(s, kind);
  auto head = [](const TableAxis& a) { return a.unit.empty() ? a.label : a.label + " (" + a.unit + ")"; };
  auto style = Out();
  std::cout << "  " << style.Bold(Say(Spec(kind).words, lang)) << ":\n";
  TextTable t;
  t.Add({"#", head(view.x), head(view.y)});
  for (std::size_t k = 0; k < view.used; ++k)
    t.Add({std::to_string(k + 1), FormatNumber(view.points[k].first, view.x.format),
           FormatNumber(view.points[k].second, view.y.format)});
  t.Print(std::cout, 4);
  if (view.used < view.points.size())
    std::cout << "    "
              << style.Dim(view.used + 1 == view.points.size() ? "point " + std::to_string(view.points.size()) + ": 0"
                                                               : "points " + std::to_string(view.used + 1) + " to " +
                                                                     std::to_string(view.points.size()) + ": 0")
              << '\n';
}

}  // namespace

int RunCommand(const Options& o) {
  CountArgs(o, "run", 1, 1, "the METHOD to run");
  const std::string name = o.args[0];
  auto s = OpenSession(o, "run");
  if (s->KindOf(name) != host::ItemKind::Method)
    UnknownName(*s, "run " + name, name, {host::ItemKind::Method}, "no method of the device has this name");
  DeviceScope d(OpenDevice(o, "run"));
  GoOnline(*s, *d, "run");
  auto err_style = Err();
  ProgressBar bar(std::cerr, err_style);
  Prompter prompter(o);
  s->set_prompt_handler([&](const std::string& text) {
    bar.Clear();
    return prompter.Ask(s->Text(text));
  });
  s->set_progress_handler([&](const MethodProgress& p) {
    bar.Show(static_cast<std::size_t>(p.points), kTablePoints, ProgressWords(p).Say(o.lang));
  });
  auto method = s->DescribeMethod(name);
  const auto table = TableOfMethod(name);
  // A table's write method sends the table the host holds, and a command
  // of its own holds none: asked first, as the page's Tables tab is the
  // place to edit a table (or a data set's download).
  if (table && WriteMethod(*table) == name &&
      !prompter.Ask(fmt::format("{} writes the {} ddhost holds, and this command holds none: the device's table "
                                "is replaced by points of 0 (ddhost undo gives it back). To write a table of your "
                                "own, download a data set with its points or use the page's Tables tab.",
                                name, Say(Spec(*table).words, o.lang)))) {
    std::cerr << "nothing was written\n";
    return kFailed;
  }
  refhost::RunResult result;
  {
    // A signal stops the method at its next send; it then takes its abort
    // path.
    InterruptGuard guard("the abort path of " + name + " (its abort methods)",
                         "as " + name + " left it when it stopped: its abort path did not run");
    s->set_stop_check(&InterruptGuard::Requested);
    // What the method's writes replace, for `ddhost undo`.
    s->BeginMethodRecord();
    if (table && WriteMethod(*table) == name) s->RecordDeviceValues(PointNames(*table));
    try {
      result = s->Run(name);
    } catch (const Refused& e) {
      throw Failure{"run " + name, e.what(), kFailed};
    }
    s->set_stop_check({});
  }
  bar.Clear();
  const auto replaced = ReplacedByMethod(*s, s->EndMethodRecord());
  RecordBatch(*s, "run " + name, "method", replaced.values, name);
  if (!replaced.unknown.empty())
    PrintError("run " + name, "not kept for undo (their former values were not read): " + Join(replaced.unknown));
  if (InterruptSignal() != 0)
    std::cerr << "ddhost: " << name << " was interrupted; "
              << (!result.aborted ? std::string("it had sent its last request and ran to its end")
                  : result.abort_methods_run.empty()
                      ? std::string("it has no abort path: nothing to restore")
                      : "restored: its abort path ran (" + Join(result.abort_methods_run) + ")")
              << '\n';
  // A table method's points go into a table of their own; its progress
  // and status variables were the progress shown.
  Json saved = Json::array();
  TextTable t;
  for (const auto& [var, value] : result.saved) {
    if (!s->IsVariable(var) || s->IsBookkeeping(var)) continue;
    auto v = s->Describe(var, false);
    saved.push_back(
        {{"name", var}, {"label", v.label}, {"value", ValueJson(v, value)}, {"text", s->ValueWithUnit(v, value)}});
    if (table && (TableOfPoint(var) || TableOfSuffix(var))) continue;
    t.Add({v.label, s->ValueWithUnit(v, value), Out().Dim(var)});
  }
  if (o.json) {
    Json prompts = Json::array();
    for (const auto& [text, answer] : prompter.answers()) prompts.push_back({{"text", text}, {"acknowledged", answer}});
    PrintJson(Json{{"method", name},
                   {"label", method.label},
                   {"aborted", result.aborted},
                   {"abort_methods", result.abort_methods_run},
                   {"prompts", prompts},
                   {"saved", saved}});
  } else {
    auto style = Out();
    std::cout << style.Bold(method.label) << (method.label == name ? "" : " " + style.Dim("(" + name + ")")) << ": "
              << (result.aborted ? style.Red("aborted") : style.Green("done")) << '\n';
    if (!t.empty()) {
      std::cout << "  values saved:\n";
      t.Print(std::cout, 4);
    }
    if (table && !result.aborted) PrintTable(*s, *table, o.lang);
  }
  if (result.aborted) {
    PrintError("run " + name,
               "the method aborted" + (result.abort_methods_run.empty()
                                           ? std::string()
                                           : " (its abort methods ran: " + Join(result.abort_methods_run) + ")"));
    return kFailed;
  }
  return kOk;
}

}  // namespace vlk::cli
