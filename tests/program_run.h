// Running the reader-writer program as a child process, as a user would, and
// telling what kind of outcome a run had.
#ifndef READER_WRITER_TESTS_PROGRAM_RUN_H_
#define READER_WRITER_TESTS_PROGRAM_RUN_H_

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace reader_writer_test {

inline constexpr char kExampleFileName[] = "parquet_cpp_example.parquet";
inline constexpr char kCompletionLine[] =
    "Parquet Writing and Reading Complete\n";
inline constexpr char kWriteErrorPrefix[] = "Parquet write error: ";
inline constexpr char kReadErrorPrefix[] = "Parquet read error: ";

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

struct Run {
  // The executable: the program unless another tool of the project is named.
  std::string executable;
  std::vector<std::string> arguments;
  // NAME=VALUE entries that replace or add to the test's own environment.
  std::vector<std::string> environment;
  // A command, such as valgrind with its options, that runs the program.
  std::vector<std::string> wrapper;
  int timeout_seconds = 60;
};

struct Outcome {
  bool exited = false;  // false: killed by a signal or by the time limit
  int exit_status = -1;
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs the program in working_dir with standard input from /dev/null and
// both output streams captured. A run that outlives its time is killed.
Outcome RunProgram(const std::filesystem::path& working_dir,
                   const Run& run = {});

// Environment entries that preload the test library injecting faults on the
// example file, with its settings (see example_file_faults.c).
std::vector<std::string> FaultEnvironment(
    const std::vector<std::string>& settings);

// Runs the program in working_dir with `replacement` renamed over the
// example file just before the read phase opens it.
Outcome RunWithReplacement(const std::filesystem::path& working_dir,
                           const std::filesystem::path& replacement);

// Runs the program once for each of these file contents, each in a fresh
// directory and with that content put in place of the example file just
// before the read phase opens it; several runs at a time.
std::vector<Outcome> RunWithReplacements(const std::vector<std::string>& files);

// The kinds of outcome. Only the first three are ones the program may have.
enum class OutcomeClass {
  kComplete,    // exit 0, the completion line, nothing on standard error
  kWriteError,  // exit 255, one "Parquet write error: " line, nothing else
  kReadError,   // exit 255, one "Parquet read error: " line, nothing else
  kSanitizer,   // a sanitizer reported an error
  kSignal,      // killed by a signal
  kTimeout,     // still running when its time ran out
  kOther,       // any other status or output
};
inline constexpr int kOutcomeClassCount = 7;

OutcomeClass Classify(const Outcome& outcome);
const char* OutcomeClassName(OutcomeClass outcome_class);

// For test diagnostics.
std::ostream& operator<<(std::ostream& os, OutcomeClass outcome_class);
std::ostream& operator<<(std::ostream& os, const Outcome& outcome);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path,
                    const std::string& bytes);

}  // namespace reader_writer_test

#endif  // READER_WRITER_TESTS_PROGRAM_RUN_H_
