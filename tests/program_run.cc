/*
 * Runs the program as a child process under a time limit and sorts what it left behind into one
 * outcome class. A Child starts the process with its output going to files in a capture directory
 * of its own, and its Poll fills an Outcome once the process has ended or been killed. RunProgram
 * polls one Child until it is done, while RunWithReplacements keeps several going from a single
 * thread. Classify looks only at the finished Outcome, so it needs no process or file.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program. It stands outside the namespace so that it names
// the C library's variable.
extern char** environ;

namespace reader_writer_test {
namespace {

// The posix_spawn functions return the error number instead of setting errno, so the result itself
// goes into the message.
void ThrowIfFailed(const int result, const std::string& what) {
  if (result != 0) {
    throw std::runtime_error(what + " failed with error " +
                             std::to_string(result));
  }
}

// Builds the null-terminated array that argv and envp require. The pointers borrow the strings'
// buffers, so the strings must outlive the result and stay unchanged while it is used.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& string : strings) pointers.push_back(string.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The test's environment with the run's entries in place of inherited ones
// of the same name.
std::vector<std::string> Environment(const std::vector<std::string>& entries) {
  const auto replaced = [&entries](const std::string& inherited) {
    // The '=' is kept in the name so that only whole names match: an inherited PATH=/bin gives
    // "PATH=", which an entry PATHS=x does not start with.
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    return std::any_of(
        entries.begin(), entries.end(),
        [&name](const std::string& entry) { return entry.starts_with(name); });
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), entries.begin(), entries.end());
  return environment;
}

// Exactly one newline, and that at the end, rules out both a second line and an unfinished one.
// Empty text fails because it lacks the newline.
bool IsOneLine(const std::string& text, const std::string& prefix) {
  return text.starts_with(prefix) && text.ends_with('\n') &&
         std::count(text.begin(), text.end(), '\n') == 1;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "reader-writer-test-XXXXXX")
          .string();
  // mkdtemp writes the chosen name over the X's, so it needs a mutable buffer, and afterwards
  // pattern holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor; whatever
  // could not be removed stays behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path,
                    const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing before the check brings out errors in data still buffered, which the stream's
  // destructor would swallow.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// One run of the program: started on construction, its outcome collected
// by Poll once it has ended or has been killed for outliving its time.
class Child {
 public:
  Child(const std::filesystem::path& working_dir, const Run& run)
      : out_path_(capture_ / "stdout"),
        err_path_(capture_ / "stderr"),
        deadline_(std::chrono::steady_clock::now() +
                  std::chrono::seconds(run.timeout_seconds)) {
    posix_spawn_file_actions_t actions;
    ThrowIfFailed(posix_spawn_file_actions_init(&actions), "file actions");
    // File actions run in the child in the order they are added, so the three opens happen before
    // the change to working_dir. The captured output lies in a separate directory, where it does
    // not mix with the files the run leaves.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

    // A wrapper comes first and receives the program as an argument: {"valgrind", "-q"} gives
    // valgrind -q program arguments. With no wrapper the program itself is argv[0].
    std::vector<std::string> command = run.wrapper;
    command.push_back(run.executable.empty() ? READER_WRITER_PROGRAM
                                             : run.executable);
    command.insert(command.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv = Pointers(command);
    // This needs a named variable, because envp points into its strings until the spawn call
    // returns.
    std::vector<std::string> environment = Environment(run.environment);
    std::vector<char*> envp = Pointers(environment);

    // The p variant searches PATH when the name has no slash, so a wrapper can be given by its
    // bare name. The result is checked only after the actions are destroyed, so that they are
    // released on failure too.
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr,
                                     argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ThrowIfFailed(spawned, "posix_spawn of " + command.front());
  }
  // A copy would wait for the same process a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // True, with the outcome filled in, once the run is over.
  bool Poll(Outcome& outcome) {
    int status = 0;
    // With WNOHANG, 0 means that the child is still running. The deadline is checked only then, so
    // a child that has already ended is collected normally even if this poll comes late. After
    // Poll returns true the process is reaped, and it must not be polled again.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() <= deadline_) return false;
      outcome.timed_out = true;
      kill(pid_, SIGKILL);
      // Waiting without WNOHANG after the kill reaps the child and ensures that it has stopped
      // writing before its output is read.
      waitpid(pid_, &status, 0);
    }
    // A child can exit by itself between the deadline check and the kill. Testing timed_out first
    // keeps such a run from being recorded as a normal exit.
    if (!outcome.timed_out && WIFEXITED(status)) {
      outcome.exited = true;
      outcome.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      outcome.signal = WTERMSIG(status);
    }
    outcome.out = ReadFileBytes(out_path_);
    outcome.err = ReadFileBytes(err_path_);
    return true;
  }

 private:
  // Members are initialised in declaration order, so this has to precede the two paths built from
  // it.
  const TempDir capture_;
  const std::string out_path_;
  const std::string err_path_;
  const std::chrono::steady_clock::time_point deadline_;
  pid_t pid_ = 0;
};

// Keeps the polling loops from using a full processor while they wait.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

Outcome RunProgram(const std::filesystem::path& working_dir, const Run& run) {
  Child child(working_dir, run);
  Outcome outcome;
  while (!child.Poll(outcome)) Pause();
  return outcome;
}

std::vector<std::string> FaultEnvironment(
    const std::vector<std::string>& settings) {
  // Environment drops inherited entries of the same names, so these take the place of any
  // LD_PRELOAD or ASAN_OPTIONS the test was started with.
  std::vector<std::string> environment = {
      std::string("LD_PRELOAD=") + EXAMPLE_FILE_FAULTS_LIBRARY,
      // Under AddressSanitizer the preloaded library comes before the
      // sanitizer's runtime, which is harmless here: it allocates nothing.
      "ASAN_OPTIONS=verify_asan_link_order=0"};
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

namespace {

Run ReplacingBeforeRead(const std::filesystem::path& replacement) {
  // The other fields keep their defaults: an empty executable, which selects the program, no
  // wrapper and a limit of 60 seconds.
  return {.environment = FaultEnvironment(
              {"REPLACE_BEFORE_READ=" + replacement.string()})};
}

}  // namespace

Outcome RunWithReplacement(const std::filesystem::path& working_dir,
                           const std::filesystem::path& replacement) {
  return RunProgram(working_dir, ReplacingBeforeRead(replacement));
}

// The runs are all started from this one thread, several at a time: under
// user-mode emulation (qemu) a process that forks while another of its
// threads runs may leave the child deadlocked on a lock of the emulator.
std::vector<Outcome> RunWithReplacements(
    const std::vector<std::string>& files) {
  // The index is the run's slot in the results. Neither TempDir nor Child can be moved, so both
  // are held by pointer, and the directory is kept for as long as its run is in flight.
  struct InFlight {
    size_t index;
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<Child> child;
  };
  // hardware_concurrency may return 0 when the number is unknown; the maximum then still allows
  // two runs at once.
  const size_t at_once = std::max(2u, std::thread::hardware_concurrency());
  // Sized in advance so that each run fills the slot of its own input, whatever order the runs
  // finish in.
  std::vector<Outcome> outcomes(files.size());
  std::vector<InFlight> running;
  size_t next = 0;
  while (next < files.size() || !running.empty()) {
    while (running.size() < at_once && next < files.size()) {
      auto dir = std::make_unique<TempDir>();
      WriteFileBytes(*dir / "replacement", files[next]);
      auto child = std::make_unique<Child>(
          dir->path(), ReplacingBeforeRead(*dir / "replacement"));
      running.push_back({next++, std::move(dir), std::move(child)});
    }
    // The predicate does the work: Poll stores the outcome, and true removes the record along with
    // its directory. The slots this frees are refilled on the next pass.
    std::erase_if(running, [&outcomes](InFlight& run) {
      return run.child->Poll(outcomes[run.index]);
    });
    Pause();
  }
  return outcomes;
}

OutcomeClass Classify(const Outcome& outcome) {
  // The order matters. A run killed at its deadline also has exited false, so it must be told
  // apart before the signal check; a sanitizer may end the process by a signal or by a status of
  // its own, so its report is looked for before either.
  if (outcome.timed_out) return OutcomeClass::kTimeout;
  if (outcome.err.find("Sanitizer") != std::string::npos ||
      outcome.err.find("runtime error:") != std::string::npos) {
    return OutcomeClass::kSanitizer;
  }
  if (!outcome.exited) return OutcomeClass::kSignal;
  if (outcome.exit_status == 0 && outcome.out == kCompletionLine &&
      outcome.err.empty()) {
    return OutcomeClass::kComplete;
  }
  // An exit status keeps only the low eight bits, so -1 arrives as 255. Extra output on either
  // stream makes the run kOther.
  if (outcome.exit_status == 255 && outcome.out.empty()) {
    if (IsOneLine(outcome.err, kWriteErrorPrefix)) {
      return OutcomeClass::kWriteError;
    }
    if (IsOneLine(outcome.err, kReadErrorPrefix)) {
      return OutcomeClass::kReadError;
    }
  }
  return OutcomeClass::kOther;
}

const char* OutcomeClassName(const OutcomeClass outcome_class) {
  // Without a default label, compilers can warn when an enumerator has no case. The return after
  // the switch covers values cast from outside the enumeration.
  switch (outcome_class) {
    case OutcomeClass::kComplete:
      return "complete";
    case OutcomeClass::kWriteError:
      return "write error";
    case OutcomeClass::kReadError:
      return "read error";
    case OutcomeClass::kSanitizer:
      return "sanitizer report";
    case OutcomeClass::kSignal:
      return "signal";
    case OutcomeClass::kTimeout:
      return "timeout";
    case OutcomeClass::kOther:
      return "other output";
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& os, const OutcomeClass outcome_class) {
  return os << OutcomeClassName(outcome_class);
}

// A run that did not exit normally shows status -1, the field's default. The brackets make empty
// output and trailing newlines visible.
std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  os << "exit status " << outcome.exit_status << ", signal " << outcome.signal
     << (outcome.timed_out ? ", timed out" : "") << "\nstdout: [" << outcome.out
     << "]\nstderr: [" << outcome.err << "]";
  return os;
}

}  // namespace reader_writer_test
