// Running the reader-writer program as a child process, as a user would.
#ifndef READER_WRITER_TESTS_PROGRAM_RUN_H_
#define READER_WRITER_TESTS_PROGRAM_RUN_H_

#include <filesystem>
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

struct Outcome {
  bool exited = false;  // false: killed by a signal or by the time limit
  int exit_status = -1;
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs the program in working_dir with these arguments, standard input from
// /dev/null and both output streams captured. The environment entries
// (NAME=VALUE) replace or add to the test's own. A run that outlives
// timeout_seconds is killed.
Outcome RunProgram(const std::filesystem::path& working_dir,
                   const std::vector<std::string>& arguments = {},
                   const std::vector<std::string>& environment = {},
                   int timeout_seconds = 60);

// Environment entries that preload the test library stepping in between
// the program's two phases.
std::vector<std::string> StepInEnvironment(
    const std::vector<std::string>& settings);

std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace reader_writer_test

#endif  // READER_WRITER_TESTS_PROGRAM_RUN_H_
