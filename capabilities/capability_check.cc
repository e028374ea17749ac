// capability-check: what this build of libparquet can do beyond the
// program's one path. Every column of the example file is written with
// every codec, every encoding the Parquet format allows for its type, both
// data page versions and three page layouts, read back through the typed
// column readers and compared entry by entry, with the footer's metadata
// and statistics. Prints a Markdown table; see Usage() for the options.
//
// Each combination runs in a child process of its own, so that a crash or a
// hang of one is reported as that combination's failure and the others'
// results stand (tool_support/child_process.h says why the child is started
// anew).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "combinations.h"
#include "command_line.h"
#include "feature_cases.h"
#include "library_info.h"
#include "report.h"
#include "report_text.h"
#include "round_trip.h"

namespace capabilities {
namespace {

using tool_support::Fields;
using tool_support::File;
using tool_support::FirstWords;
using tool_support::HowItEnded;
using tool_support::Lines;
using tool_support::OneLine;
using tool_support::StartSelf;
using tool_support::TemporaryFile;

// A read, or a combination's own write and read, still running after this
// long is taken to hang.
constexpr unsigned kSecondsPerStep = 60;

const char kUsage[] =
    "usage: capability-check [--output DIR] [--keep DIR] [--only "
    "PREFIX[,PREFIX]...] "
    "[--jobs N] [--damage-count N] [--damage-seed S] [--damage-first I] "
    "[--large], or capability-check --library-info, or capability-check "
    "--help, or capability-check --version";

struct Options {
  std::filesystem::path output;  // capabilities.md and capabilities.json
  // Combinations and cases whose name starts with one of these; none: all.
  std::vector<std::string> only;
  unsigned jobs = 0;     // 0: one per processor, at most 8
  std::string abort_in;  // for tests: these combinations crash
  std::string run_one;   // the child's side: this combination
  bool large = false;    // the large-file cases too
  CheckOptions check;
};

// The options; nullopt when the command line asked only for --help,
// --version or --library-info, which it answered.
std::optional<Options> ParseOptions(tool_support::CommandLine& command_line,
                                    const int argc, char** argv) {
  Options options;
  std::string output;
  std::string keep;
  std::vector<std::string> only;
  bool library_info = false;
  command_line.Text("--output", "DIR",
                    "write capabilities.md and capabilities.json here too",
                    output);
  command_line.Text("--keep", "DIR", "keep every file written here", keep);
  command_line.Texts(
      "--only", "PREFIX[,PREFIX]...",
      "only the combinations and cases whose name starts with one of "
      "these prefixes",
      only);
  command_line.Number(
      "--jobs", "N", "children at a time (one per processor, at most 8)", 0,
      UINT32_MAX, "a number",
      [&](const uint64_t jobs) { options.jobs = static_cast<unsigned>(jobs); });
  command_line.Number(
      "--damage-count", "N",
      "damaged copies of each round-trip file, read back (0)", 0, UINT64_MAX,
      "a number", [&](const uint64_t n) { options.check.damage_count = n; });
  command_line.Number("--damage-seed", "S", "the damaged copies' seed (1)", 0,
                      UINT64_MAX, "a number",
                      [&](const uint64_t n) { options.check.damage_seed = n; });
  command_line.Number(
      "--damage-first", "I", "the first damaged copy's number (0)", 0,
      UINT64_MAX, "a number",
      [&](const uint64_t n) { options.check.damage_first = n; });
  command_line.Flag("--large", options.large, "the large-file cases too");
  command_line.Flag(
      "--library-info", library_info,
      "what the loaded libparquet says of its build, as JSON, then exit");
  // For the check's own tests, an entry written with the next value's and
  // combinations that crash; and how the check starts its children.
  command_line.HiddenNumber(
      "--wrong-entry", INT64_MAX, [&](const uint64_t entry) {
        options.check.wrong_entry = static_cast<int64_t>(entry);
      });
  command_line.Hidden("--abort-in", options.abort_in);
  command_line.Hidden("--run-one", options.run_one);
  if (command_line.Parse(argc, argv)) return std::nullopt;
  if (library_info) {
    // A question of its own.
    if (argc != 2) throw std::invalid_argument("--library-info is asked alone");
    std::cout << LibraryInfoJson() << std::flush;
    return std::nullopt;
  }

  options.output = output;
  options.check.keep = keep;
  for (const std::string& prefixes : only) {
    for (size_t begin = 0; begin <= prefixes.size();) {
      const size_t end = std::min(prefixes.find(',', begin), prefixes.size());
      options.only.push_back(prefixes.substr(begin, end - begin));
      begin = end + 1;
    }
  }
  if (options.jobs == 0) {
    options.jobs = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
  }
  return options;
}

// What one child runs: a combination of codec, encoding, page version and
// layout, or a case of a feature.
struct Task {
  std::string name;
  const Combination* combination = nullptr;
  const FeatureCase* feature_case = nullptr;
};

std::vector<Task> Tasks(const std::vector<Combination>& combinations,
                        const std::vector<FeatureCase>& feature_cases) {
  std::vector<Task> tasks;
  for (const Combination& combination : combinations) {
    tasks.push_back({CombinationName(combination), &combination, nullptr});
  }
  for (const FeatureCase& feature_case : feature_cases) {
    tasks.push_back({FeatureCaseName(feature_case), nullptr, &feature_case});
  }
  return tasks;
}

struct Child {
  size_t index;  // into the tasks
  File out;
  File err;
};

// The child's side: runs the combination or case and writes its result as
// lines on standard output, "damage I" before each damaged copy is read,
// "detail NAME VALUE" for each detail, and last
// "result OUTCOME VALUES ERRORS MESSAGE", tab-separated.
int RunChild(const Options& options) {
  const std::vector<Combination> combinations = AllCombinations();
  const std::vector<FeatureCase> feature_cases = AllFeatureCases(options.large);
  const std::vector<Task> tasks = Tasks(combinations, feature_cases);
  const auto task =
      std::find_if(tasks.begin(), tasks.end(),
                   [&](const Task& t) { return t.name == options.run_one; });
  if (task == tasks.end()) {
    throw std::invalid_argument("no combination or case is named \"" +
                                options.run_one + "\"");
  }
  // The large files take minutes by design.
  alarm(task->feature_case != nullptr && task->feature_case->feature == "large"
            ? 0
            : kSecondsPerStep);
  if (!options.abort_in.empty() &&
      options.run_one.find(options.abort_in) != std::string::npos) {
    std::abort();
  }
  Result result;
  if (task->feature_case != nullptr) {
    result = CheckFeature(*task->feature_case, options.check);
  } else {
    try {
      result = CheckCombination(
          *task->combination, options.check, [](const uint64_t i) {
            std::printf("damage\t%llu\n", static_cast<unsigned long long>(i));
            std::fflush(stdout);
            alarm(kSecondsPerStep);
          });
    } catch (const std::exception& e) {
      result = {Outcome::kFailure, e.what(), {}, {}};
    }
  }
  for (const auto& [name, value] : result.details) {
    std::printf("detail\t%s\t%s\n", OneLine(name).c_str(),
                OneLine(value).c_str());
  }
  std::printf("result\t%d\t%llu\t%llu\t%s\n", static_cast<int>(result.outcome),
              static_cast<unsigned long long>(result.damage.values),
              static_cast<unsigned long long>(result.damage.errors),
              OneLine(result.message).c_str());
  return std::fflush(stdout) == 0 ? 0 : 2;
}

// Starts this program anew as the child for one combination, with the
// options it was given, its output and errors going to the child's files.
pid_t StartChild(const std::vector<std::string>& arguments,
                 const std::string& name, const Child& child) {
  std::vector<std::string> child_arguments = arguments;
  child_arguments.insert(child_arguments.end(), {"--run-one", name});
  return StartSelf(child_arguments, child.out.get(), child.err.get());
}

// What a child's end says: its own result, or how it ended without one.
Result Collect(const Task& task, Child& child, const int status,
               const CheckOptions& options) {
  Result result;
  std::string damaged_copy;
  for (const std::string& line : Lines(child.out.get())) {
    const std::vector<std::string> fields = Fields(line, 5);
    if (fields[0] == "damage" && fields.size() == 2) damaged_copy = fields[1];
    if (fields[0] == "detail" && fields.size() >= 3) {
      result.details.emplace_back(fields[1], fields[2]);
    }
    if (fields[0] == "result" && fields.size() == 5 && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
      result.outcome = static_cast<Outcome>(std::stoi(fields[1]));
      result.damage.values = std::stoull(fields[2]);
      result.damage.errors = std::stoull(fields[3]);
      result.message = fields[4];
      return result;
    }
  }
  const std::string how =
      WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM
          ? "no result after " + std::to_string(kSecondsPerStep) + " s"
          : HowItEnded(status);
  const std::string said = FirstWords(child.err.get());
  result.outcome = Outcome::kFailure;
  result.message = how + (said.empty() ? "" : ": " + said);
  result.details.clear();
  if (!damaged_copy.empty()) {
    const std::string& name = task.name;
    result.message += "; reading damaged copy " + damaged_copy +
                      ", replay: capability-check --only " + name +
                      " --damage-seed " + std::to_string(options.damage_seed) +
                      " --damage-first " + damaged_copy + " --damage-count 1";
  }
  return result;
}

// Runs every task whose name starts with `only`, at most `jobs` at a time;
// their results, in the tasks' order.
std::vector<Result> RunAll(const Options& options,
                           const std::vector<std::string>& arguments,
                           const std::vector<Task>& tasks) {
  std::vector<Result> results(tasks.size());
  std::map<pid_t, Child> running;
  const auto wait_one = [&] {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) throw std::runtime_error("waitpid failed");
    const auto child = running.find(pid);
    if (child == running.end()) return;
    const size_t index = child->second.index;
    results[index] =
        Collect(tasks[index], child->second, status, options.check);
    running.erase(child);
  };
  for (size_t i = 0; i < tasks.size(); ++i) {
    while (running.size() >= options.jobs) wait_one();
    Child child{i, TemporaryFile(), TemporaryFile()};
    const pid_t pid = StartChild(arguments, tasks[i].name, child);
    running.emplace(pid, std::move(child));
  }
  while (!running.empty()) wait_one();
  return results;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

int Main(const int argc, char** argv) {
  tool_support::CommandLine command_line("capability-check", kUsage,
                                         CAPABILITIES_ARROW_RELEASE
                                         " (" CAPABILITIES_ARROW_SOURCE ")");
  const std::optional<Options> parsed = ParseOptions(command_line, argc, argv);
  if (!parsed) return 0;
  const Options& options = *parsed;
  if (!options.run_one.empty()) return RunChild(options);
  if (!options.check.keep.empty()) {
    std::filesystem::create_directories(options.check.keep);
  }
  const std::vector<Combination> combinations = AllCombinations();
  const std::vector<FeatureCase> feature_cases = AllFeatureCases(options.large);
  std::vector<Task> tasks;
  for (const Task& task : Tasks(combinations, feature_cases)) {
    const bool wanted = options.only.empty() ||
                        std::any_of(options.only.begin(), options.only.end(),
                                    [&](const std::string& prefix) {
                                      return task.name.rfind(prefix, 0) == 0;
                                    });
    if (wanted) tasks.push_back(task);
  }
  if (tasks.empty()) {
    std::string prefixes;
    for (const std::string& prefix : options.only) {
      prefixes += (prefixes.empty() ? "\"" : ", \"") + prefix + "\"";
    }
    throw std::invalid_argument("no combination's or case's name starts with " +
                                prefixes);
  }
  const std::vector<Result> results =
      RunAll(options, std::vector<std::string>(argv, argv + argc), tasks);
  std::vector<Finding> findings;
  std::vector<FeatureFinding> feature_findings;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (tasks[i].combination != nullptr) {
      findings.push_back({*tasks[i].combination, results[i]});
    } else {
      feature_findings.push_back({*tasks[i].feature_case, results[i]});
    }
  }
  const Library library{CAPABILITIES_ARROW_RELEASE, CAPABILITIES_ARROW_SOURCE};
  const bool damage = options.check.damage_count > 0;
  const std::string markdown =
      Markdown(library, findings, feature_findings, damage);
  std::cout << markdown << std::flush;
  if (!options.output.empty()) {
    std::filesystem::create_directories(options.output);
    WriteText(options.output / "capabilities.md", markdown);
    WriteText(
        options.output / "capabilities.json",
        Json(library, findings, feature_findings, options.check.keep, damage));
  }
  const bool failed = std::any_of(
      results.begin(), results.end(),
      [](const Result& r) { return r.outcome == Outcome::kFailure; });
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace capabilities

int main(const int argc, char** argv) {
  try {
    return capabilities::Main(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::cerr << "capability-check: " << e.what() << " ("
              << capabilities::kUsage << ")" << std::endl;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "capability-check: " << e.what() << std::endl;
    return 2;
  }
}
