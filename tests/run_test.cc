// What a user sees of a run: the one line, the exit status and the file, on
// success and on each way the write or the read can fail.
#include <arrow/io/file.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "example_files.h"
#include "program_run.h"

namespace reader_writer_test {
namespace {

namespace fs = std::filesystem;

// Sorted because the iterator gives entries in no particular order. Hidden files are listed too,
// so a leftover temporary file would show up in the comparison.
std::vector<std::string> DirectoryEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SuccessfulRun, PrintsCompletionAndLeavesOnlyTheFile) {
  const TempDir dir;
  const Outcome outcome = RunProgram(dir.path());
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, "Parquet Writing and Reading Complete\n");
  EXPECT_EQ(outcome.err, "");
  // Compares the whole listing, so anything left beside the example file fails the test.
  EXPECT_EQ(DirectoryEntries(dir.path()),
            std::vector<std::string>{kExampleFileName});
  EXPECT_GT(fs::file_size(dir / kExampleFileName), 0u);
}

TEST(SuccessfulRun, ArgumentsChangeNothing) {
  const TempDir plain;
  const TempDir with_arguments;
  const Outcome plain_outcome = RunProgram(plain.path());
  EXPECT_EQ(Classify(plain_outcome), OutcomeClass::kComplete) << plain_outcome;
  // The arguments include an option that often ends a program early and another output path. The
  // run must ignore both and still write the usual file in its own directory.
  const Outcome outcome = RunProgram(
      with_arguments.path(),
      {.arguments = {"--help", "-o", "/nonexistent/elsewhere.parquet", ""}});
  EXPECT_EQ(Classify(outcome), OutcomeClass::kComplete) << outcome;
  EXPECT_EQ(DirectoryEntries(with_arguments.path()),
            std::vector<std::string>{kExampleFileName});
  // Comparing bytes works only while two runs write identical files, so nothing that varies by
  // time or directory may go into the output.
  EXPECT_EQ(ReadFileBytes(with_arguments / kExampleFileName),
            ReadFileBytes(plain / kExampleFileName));
}

TEST(SuccessfulRun, TruncatesALargerFileAtThePath) {
  const TempDir fresh;
  RunProgram(fresh.path());
  const std::string expected = ReadFileBytes(fresh / kExampleFileName);

  const TempDir dir;
  // The old content is four times as long as a fresh file and filled with one byte. If it were
  // overwritten without being truncated, the tail would remain and the comparison would fail.
  WriteFileBytes(dir / kExampleFileName,
                 std::string(4 * expected.size(), '\xAB'));
  const Outcome outcome = RunProgram(dir.path());
  EXPECT_EQ(Classify(outcome), OutcomeClass::kComplete) << outcome;
  EXPECT_EQ(ReadFileBytes(dir / kExampleFileName), expected);
}

// Changes the test's working directory for the lifetime of the object.
class ScopedWorkingDirectory {
 public:
  // The working directory belongs to the whole process, so nothing else in the test program may
  // depend on it while such an object lives. The old path is saved before the change.
  explicit ScopedWorkingDirectory(const fs::path& dir)
      : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  // Runs on every way out of the scope, a failed assertion's early return included, so later tests
  // start from the directory they expect.
  ~ScopedWorkingDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(WriteError, OutputCannotBeOpenedReportsTheLibraryStatus) {
  const TempDir dir;
  // A directory in the file's place makes the open fail for any user, root included, where removed
  // write permission would not stop root.
  fs::create_directory(dir / kExampleFileName);
  std::string status_text;
  {
    // The library's message can name the path it was given, so the expected text comes from
    // opening the same relative name in the same directory. The scope ends before the program
    // runs, which puts the test's own directory back.
    const ScopedWorkingDirectory in_dir(dir.path());
    status_text =
        arrow::io::FileOutputStream::Open(kExampleFileName, /*append=*/false)
            .status()
            .ToString();
  }
  const Outcome outcome = RunProgram(dir.path());
  EXPECT_EQ(Classify(outcome), OutcomeClass::kWriteError) << outcome;
  EXPECT_EQ(outcome.err, kWriteErrorPrefix + status_text + "\n");
  EXPECT_TRUE(fs::is_directory(dir / kExampleFileName));
}

TEST(WriteError, DiskFullMidWrite) {
  const TempDir dir;
  // /dev/full can be opened, but writing to it fails with ENOSPC, so the error comes from the
  // write and not from the open.
  fs::create_symlink("/dev/full", dir / kExampleFileName);
  const Outcome outcome = RunProgram(dir.path());
  EXPECT_EQ(Classify(outcome), OutcomeClass::kWriteError) << outcome;
  EXPECT_TRUE(Contains(outcome.err, std::strerror(ENOSPC))) << outcome.err;
}

TEST(ReadError, ReplacementThatIsNotParquet) {
  // Three ways of not being Parquet: no bytes at all, the magic alone and thus shorter than the
  // 8-byte footer, and a file long enough for a footer but without the magic.
  for (const std::string& content :
       {std::string(), std::string("PAR1"), std::string(4096, 'x')}) {
    const TempDir dir;
    WriteFileBytes(dir / "replacement", content);
    const Outcome outcome = RunWithReplacement(dir.path(), dir / "replacement");
    EXPECT_EQ(Classify(outcome), OutcomeClass::kReadError) << outcome;
  }
}

// Thrift's messages end in line breaks; the report is still one line, with
// the message's own words.
TEST(ReadError, MessageWithLineBreaksStaysOneLine) {
  const TempDir dir;
  RunProgram(dir.path());
  std::string file = ReadFileBytes(dir / kExampleFileName);
  const uint32_t metadata_length = MetadataLength(file);
  // A Parquet file ends with the metadata, its 4-byte length and the 4-byte magic, so the metadata
  // starts 8 plus its length before the end. In a file of 5000 bytes with 800 of metadata, bytes
  // 4192 to 4991 are overwritten. Length and magic stay intact; otherwise the reader would stop at
  // them and never reach Thrift.
  std::fill_n(file.end() - 8 - metadata_length, metadata_length, '\xFF');
  WriteFileBytes(dir / "replacement", file);
  const Outcome outcome = RunWithReplacement(dir.path(), dir / "replacement");
  EXPECT_EQ(Classify(outcome), OutcomeClass::kReadError) << outcome;
  EXPECT_TRUE(outcome.err.starts_with(std::string(kReadErrorPrefix) +
                                      "Couldn't deserialize thrift"))
      << outcome.err;
}

struct ReplacementCase {
  // Used as the test's name, so it must be unique and hold only letters, digits and underscores.
  std::string label;
  std::vector<ColumnShape> columns;
  std::string expected_error;  // after the prefix; empty: the run completes
};

void PrintTo(const ReplacementCase& replacement, std::ostream* os) {
  *os << replacement.label;
}

// Builds a case that differs from the example schema in the one column at `index`, which must be
// one of the eight. The error text expected can then name that column alone.
ReplacementCase Changed(const std::string& label, const size_t index,
                        ColumnShape shape, const std::string& expected_error) {
  std::vector<ColumnShape> columns = ExampleColumns();
  columns[index] = std::move(shape);
  return {label, columns, expected_error};
}

std::vector<ReplacementCase> ReplacementCases() {
  using parquet::Repetition;
  using parquet::Type;
  // Dropping the last column keeps the other seven in their places, so the column count is the
  // only difference.
  std::vector<ColumnShape> seven = ExampleColumns();
  seven.pop_back();
  // The expected levels follow from the repetition: REQUIRED gives 0 and 0, OPTIONAL adds a
  // definition level, REPEATED adds one of each. A repeated ba_field therefore differs from the
  // optional one only in its repetition level, 1 instead of 0, and flba_field differs only in its
  // length. The last case has the right shape but other contents and must complete, as the schema
  // is checked and the values are not.
  return {
      Changed("BooleanAsInt32", 0,
              {"boolean_field", Repetition::REQUIRED, Type::INT32},
              "column 0 \"boolean_field\": expected physical type BOOLEAN, max "
              "definition level 0, max repetition level 0, found physical "
              "type INT32, max definition level 0, max repetition level 0"),
      Changed("FloatAsDouble", 4,
              {"float_field", Repetition::REQUIRED, Type::DOUBLE},
              "column 4 \"float_field\": expected physical type FLOAT, max "
              "definition level 0, max repetition level 0, found physical "
              "type DOUBLE, max definition level 0, max repetition level 0"),
      Changed("Int64Required", 2,
              {"int64_field", Repetition::REQUIRED, Type::INT64},
              "column 2 \"int64_field\": expected physical type INT64, max "
              "definition level 1, max repetition level 1, found physical "
              "type INT64, max definition level 0, max repetition level 0"),
      Changed("ByteArrayRepeated", 6,
              {"ba_field", Repetition::REPEATED, Type::BYTE_ARRAY},
              "column 6 \"ba_field\": expected physical type BYTE_ARRAY, max "
              "definition level 1, max repetition level 0, found physical "
              "type BYTE_ARRAY, max definition level 1, max repetition level "
              "1"),
      Changed("FixedLengthTwelve", 7,
              {"flba_field", Repetition::REQUIRED, Type::FIXED_LEN_BYTE_ARRAY,
               parquet::ConvertedType::NONE, 12},
              "column 7 \"flba_field\": expected physical type "
              "FIXED_LEN_BYTE_ARRAY of length 10, max definition level 0, max "
              "repetition level 0, found physical type FIXED_LEN_BYTE_ARRAY of "
              "length 12, max definition level 0, max repetition level 0"),
      {"SevenColumns", seven, "row group has 7 columns, expected 8"},
      {"SameShapeOtherValues", ExampleColumns(), ""},
  };
}

class ReadReplacement : public testing::TestWithParam<ReplacementCase> {};

TEST_P(ReadReplacement, IsCheckedAgainstTheExampleSchema) {
  const TempDir dir;
  const fs::path replacement = dir / "replacement";
  // Two groups of 20 rows give the matching case a row count of its own, so completing does not
  // depend on the file having the example's 500 rows.
  WriteParquetFile(replacement, GetParam().columns, /*row_group_count=*/2,
                   /*rows_per_group=*/20);
  const Outcome outcome = RunWithReplacement(dir.path(), replacement);
  if (GetParam().expected_error.empty()) {
    EXPECT_EQ(Classify(outcome), OutcomeClass::kComplete) << outcome;
  } else {
    EXPECT_EQ(Classify(outcome), OutcomeClass::kReadError) << outcome;
    EXPECT_EQ(outcome.err, kReadErrorPrefix + GetParam().expected_error + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadReplacement, testing::ValuesIn(ReplacementCases()),
    [](const testing::TestParamInfo<ReplacementCase>& info) {
      return info.param.label;
    });

TEST(ReadReplacementWithoutRowGroups, Completes) {
  const TempDir dir;
  const fs::path replacement = dir / "replacement";
  // The schema is right but there is no column data to read, and the run must take that as
  // success.
  WriteParquetFile(replacement, ExampleColumns(), /*row_group_count=*/0,
                   /*rows_per_group=*/0);
  const Outcome outcome = RunWithReplacement(dir.path(), replacement);
  EXPECT_EQ(Classify(outcome), OutcomeClass::kComplete) << outcome;
}

bool OnPath(const std::string& command) {
  const char* const path = std::getenv("PATH");
  // An unset PATH is treated as an empty one, so the loop does not run and the command counts as
  // not found.
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const std::string_view dir = dirs.substr(0, dirs.find(':'));
    // Removes the directory and the colon after it; the last directory has no colon, hence the
    // minimum. For "/usr/bin:/bin", 9 characters go first and leave "/bin"; then the minimum of 4
    // and 5 removes just the 4 that are left, and the loop ends.
    dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
    // Empty entries, as in "a::b", are skipped and not taken to mean the current directory.
    if (!dir.empty() && access((fs::path(dir) / command).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

// Leaks and memory errors on the whole road of a run, the release of every
// object while an exception unwinds included.
class UnderValgrind : public testing::TestWithParam<bool> {};

TEST_P(UnderValgrind, NoErrorsAndNothingLost) {
#ifdef READER_WRITER_SANITIZED
  // Returns from the test at once, so nothing below runs in a sanitized build.
  GTEST_SKIP() << "valgrind does not run programs built with AddressSanitizer";
#endif
  // A missing valgrind is a failure and not a skip, so the leak check cannot drop out of a test
  // run unnoticed.
  ASSERT_TRUE(OnPath("valgrind"))
      << "valgrind is not installed, and these tests run the program under "
         "it (Debian: apt-get install valgrind)";
  const bool read_fails = GetParam();
  const TempDir dir;
  // Some builds of libarrow allocate from mimalloc or jemalloc by default,
  // whose pages memcheck cannot follow; with the system allocator it sees
  // every allocation on any build.
  std::vector<std::string> environment = {"ARROW_DEFAULT_MEMORY_POOL=system"};
  if (read_fails) {
    std::vector<ColumnShape> columns = ExampleColumns();
    // A FLOAT column where the example has DOUBLE makes the schema check fail after the file has
    // been opened, so the read's objects are released on the error path.
    columns[5].physical_type = parquet::Type::FLOAT;
    WriteParquetFile(dir / "replacement", columns, 1, 10);
    const std::vector<std::string> faults = FaultEnvironment(
        {"REPLACE_BEFORE_READ=" + (dir / "replacement").string()});
    environment.insert(environment.end(), faults.begin(), faults.end());
  }
  // --quiet leaves standard error to the program unless valgrind finds
  // something, and the exit status is 99 if it does.
  const Outcome outcome = RunProgram(
      dir.path(),
      {.environment = environment,
       .wrapper = {"valgrind", "--quiet", "--error-exitcode=99",
                   "--leak-check=full", "--show-leak-kinds=definite,indirect",
                   "--errors-for-leak-kinds=definite,indirect"},
       .timeout_seconds = 240});
  // One check covers both the program and valgrind: with a finding, the exit status of 99 and the
  // extra text on standard error no longer fit either expected class.
  EXPECT_EQ(Classify(outcome),
            read_fails ? OutcomeClass::kReadError : OutcomeClass::kComplete)
      << outcome;
}

// Runs the test once with false and once with true; the parameter says whether the read is made to
// fail.
INSTANTIATE_TEST_SUITE_P(Runs, UnderValgrind, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ReadFails" : "Completes";
                         });

}  // namespace
}  // namespace reader_writer_test
