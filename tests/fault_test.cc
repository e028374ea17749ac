// Faults injected into runs of the program, and damaged files put in place
// of the example file before the read: every run ends with the completion
// line or with exactly one error line of the phase that failed, never with a
// signal, a sanitizer report, a hang or output of another shape.
#include <gtest/gtest.h>
#include <parquet/api/reader.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "example_files.h"
#include "program_run.h"

namespace reader_writer_test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The counts stay at -1 when the counts file cannot be opened, so a missing report is not mistaken
// for zero calls.
struct CallCounts {
  long writes = -1;
  long reads = -1;
};

// Runs the program with these fault settings and counts the calls it made
// on the example file.
Outcome RunCounting(const TempDir& dir, std::vector<std::string> settings,
                    CallCounts& counts) {
  const std::string counts_path = (dir / "counts").string();
  settings.push_back("FAULT_COUNT_TO=" + counts_path);
  const Outcome outcome =
      RunProgram(dir.path(), {.environment = FaultEnvironment(settings)});
  // The fault library writes its counts as the program exits, so they can be read only after the
  // run, writes first.
  std::ifstream(counts_path) >> counts.writes >> counts.reads;
  return outcome;
}

// The faults below are injected where the library calls the system; a
// build of libarrow that wrote or read the file by a way the fault library
// does not wrap would leave them all untried, and pass.
TEST(FaultLibrary, SeesTheWritesAndReadsOfANormalRun) {
  const TempDir dir;
  CallCounts counts;
  // Counts are worth checking only if the run got through both phases, hence the fatal assertion.
  ASSERT_EQ(Classify(RunCounting(dir, {}, counts)), OutcomeClass::kComplete);
  EXPECT_GT(counts.writes, 0)
      << "no write to the example file went through example_file_faults.c: "
         "this libarrow writes by a call it does not wrap";
  EXPECT_GT(counts.reads, 0)
      << "no read of the example file went through example_file_faults.c: "
         "this libarrow reads by a call it does not wrap";
}

struct OpenFaultCase {
  const char* setting;
  int error;
  OutcomeClass expected;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter in
// readable form.
void PrintTo(const OpenFaultCase& c, std::ostream* os) {
  *os << c.setting << "=" << std::strerror(c.error);
}

class OpenFails : public testing::TestWithParam<OpenFaultCase> {};

TEST_P(OpenFails, EndsInThePhasesErrorWithTheSystemError) {
  const OpenFaultCase& c = GetParam();
  const TempDir dir;
  CallCounts counts;
  const Outcome outcome = RunCounting(
      dir, {std::string(c.setting) + "=" + std::to_string(c.error)}, counts);
  EXPECT_EQ(Classify(outcome), c.expected) << outcome;
  EXPECT_TRUE(Contains(outcome.err, std::strerror(c.error))) << outcome.err;
  // A failed open leaves the fault library no descriptor to watch, so no write can be counted, and
  // a read count of 0 shows that the program did not go on to the read phase. Read-phase cases
  // skip this check because their write phase has already run.
  if (c.expected == OutcomeClass::kWriteError) {
    EXPECT_EQ(counts.writes, 0);
    EXPECT_EQ(counts.reads, 0) << "a read was attempted";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errno, OpenFails,
    testing::Values(
        OpenFaultCase{"FAULT_OPEN_WRITE", ENOENT, OutcomeClass::kWriteError},
        OpenFaultCase{"FAULT_OPEN_WRITE", EACCES, OutcomeClass::kWriteError},
        OpenFaultCase{"FAULT_OPEN_WRITE", EISDIR, OutcomeClass::kWriteError},
        OpenFaultCase{"FAULT_OPEN_READ", EACCES, OutcomeClass::kReadError},
        OpenFaultCase{"FAULT_OPEN_READ", ENOENT, OutcomeClass::kReadError},
        OpenFaultCase{"FAULT_OPEN_READ", EIO, OutcomeClass::kReadError}));

struct CallFaultCase {
  const char* setting;
  int error;
};

void PrintTo(const CallFaultCase& c, std::ostream* os) {
  *os << c.setting << " " << std::strerror(c.error);
}

class EveryCallFails : public testing::TestWithParam<CallFaultCase> {};

// Fails the k-th write (or read) for every k that a normal run reaches.
TEST_P(EveryCallFails, EndsInOneErrorLineOfItsPhase) {
  const CallFaultCase& c = GetParam();
  const bool writing = std::string(c.setting) == "FAULT_WRITE";
  const OutcomeClass expected =
      writing ? OutcomeClass::kWriteError : OutcomeClass::kReadError;
  const TempDir dir;
  CallCounts normal;
  // The fault-free run sets the range of k for the loop below, so its counts must come from a
  // complete run.
  ASSERT_EQ(Classify(RunCounting(dir, {}, normal)), OutcomeClass::kComplete);
  const long calls = writing ? normal.writes : normal.reads;
  ASSERT_GT(calls, 1);
  RecordProperty("calls", static_cast<int>(calls));

  // The range goes one past the normal count. If a normal run makes 5 calls, k = 1 to 5 must each
  // fail the run, while k = 6 names a call that is not reached, so that run must complete. This
  // confirms that the loop covered the last call.
  for (long k = 1; k <= calls + 1; ++k) {
    CallCounts counts;
    std::ostringstream setting;
    // The third read failing with EIO, which is 5 on Linux, becomes FAULT_READ=3:5.
    setting << c.setting << '=' << k << ':' << c.error;
    const Outcome outcome = RunCounting(dir, {setting.str()}, counts);
    if (k > calls) {
      EXPECT_EQ(Classify(outcome), OutcomeClass::kComplete) << outcome;
      break;
    }
    // Fatal assertions stop at the first bad k instead of repeating the same failure for each
    // later call.
    ASSERT_EQ(Classify(outcome), expected) << "call " << k << ": " << outcome;
    ASSERT_TRUE(Contains(outcome.err, std::strerror(c.error)))
        << "call " << k << ": " << outcome.err;
    if (writing) {
      ASSERT_EQ(counts.reads, 0) << "call " << k << ": a read was attempted";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Errno, EveryCallFails,
                         testing::Values(CallFaultCase{"FAULT_WRITE", ENOSPC},
                                         CallFaultCase{"FAULT_WRITE", EIO},
                                         CallFaultCase{"FAULT_READ", EIO}));

// A correct example file, and where its column chunks and footer lie.
class DamagedFile : public testing::Test {
 protected:
  struct Span {
    int64_t offset;
    int64_t length;
  };

  // Runs once for the suite, so the tests share these static members and must damage copies of
  // file_, not file_ itself.
  static void SetUpTestSuite() {
    const TempDir dir;
    ASSERT_EQ(Classify(RunProgram(dir.path())), OutcomeClass::kComplete);
    file_ = ReadFileBytes(dir / kExampleFileName);
    const auto reader =
        parquet::ParquetFileReader::OpenFile((dir / kExampleFileName).string());
    const auto row_group = reader->metadata()->RowGroup(0);
    // Static members outlive the suite, so a repeated run in the same process would otherwise
    // append the chunks twice.
    chunks_.clear();
    for (int c = 0; c < row_group->num_columns(); ++c) {
      const auto chunk = row_group->ColumnChunk(c);
      // A dictionary page comes before the data pages of its chunk, so the chunk starts there when
      // it has one. The compressed size counts from that start.
      const int64_t start = chunk->has_dictionary_page()
                                ? chunk->dictionary_page_offset()
                                : chunk->data_page_offset();
      chunks_.push_back({start, chunk->total_compressed_size()});
    }
    // The 8 bytes added are the length field and the trailing magic, which makes this the distance
    // from the start of the metadata to the end of the file.
    footer_length_ = static_cast<int64_t>(MetadataLength(file_)) + 8;
  }

  // Runs every file and expects each outcome to be one of `allowed`.
  static void ExpectOutcomes(const std::vector<std::string>& files,
                             const std::set<OutcomeClass>& allowed) {
    // Outcome i is taken to belong to files[i], which is how a failure reports the size of its
    // file.
    const std::vector<Outcome> outcomes = RunWithReplacements(files);
    int unexpected = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      if (allowed.contains(Classify(outcomes[i]))) continue;
      // Only the first three unexpected outcomes are printed in full. The final check still gives
      // the total.
      if (++unexpected <= 3) {
        ADD_FAILURE() << "case " << i << " (" << files[i].size()
                      << " bytes): " << Classify(outcomes[i]) << ", "
                      << outcomes[i];
      }
    }
    EXPECT_EQ(unexpected, 0) << "of " << outcomes.size() << " cases";
  }

  static inline std::string file_;
  static inline std::vector<Span> chunks_;
  static inline int64_t footer_length_ = 0;
};

TEST_F(DamagedFile, TruncatedAnywhereIsAReadError) {
  const int64_t size = static_cast<int64_t>(file_.size());
  // MetadataLength returns 0 for a file that is too short, which would make the footer exactly 8
  // bytes and the second loop almost empty.
  ASSERT_GT(footer_length_, 8);
  std::vector<std::string> files;
  // Cuts at even steps through the whole file, starting with an empty one: a 6400-byte file is cut
  // to 0, 100, 200 and so on up to 6300 bytes.
  for (int64_t j = 0; j < 64; ++j)
    files.push_back(file_.substr(0, size * j / 64));
  // Removes the footer one byte further each time, until the last case holds nothing of it.
  for (int64_t cut = 1; cut <= footer_length_; ++cut) {
    files.push_back(file_.substr(0, size - cut));
  }
  ExpectOutcomes(files, {OutcomeClass::kReadError});
}

TEST_F(DamagedFile, DamagedTrailingMagicIsAReadError) {
  std::vector<std::string> files;
  for (size_t i = file_.size() - 4; i < file_.size(); ++i) {
    files.push_back(file_);
    // Flips a single bit, so each case differs from the correct file in just one byte of the
    // magic.
    files.back()[i] ^= 0x20;
  }
  ExpectOutcomes(files, {OutcomeClass::kReadError});
}

TEST_F(DamagedFile, DamagedLeadingMagicOrFooterLength) {
  std::vector<std::string> files;
  for (size_t i = 0; i < 4; ++i) {
    files.push_back(file_);
    files.back()[i] ^= 0x20;
  }
  const uint32_t metadata_length = MetadataLength(file_);
  const uint32_t size = static_cast<uint32_t>(file_.size());
  // Besides off-by-one values, these lengths probe the file's bounds and the sign bit. In a
  // 1000-byte file, 988 puts the metadata start at byte 4, 992 at byte 0, and 1000 before the file
  // begins. 0x80000000 turns negative if held in a signed 32-bit integer, and 0xFFFFFFFF plus 8
  // wraps to 7 in 32 bits.
  for (const uint32_t length :
       {0u, 1u, metadata_length - 1, metadata_length + 1, size - 12, size - 8,
        size, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    files.push_back(file_);
    std::memcpy(files.back().data() + size - 8, &length, 4);
  }
  // Completion is allowed too, since a reader can finish without looking at the leading magic.
  // What is ruled out is any other ending.
  ExpectOutcomes(files, {OutcomeClass::kComplete, OutcomeClass::kReadError});
}

TEST_F(DamagedFile, FlippedBytesInEachColumnChunk) {
  ASSERT_EQ(chunks_.size(), 8u);
  std::vector<std::string> files;
  for (const Span& chunk : chunks_) {
    const int64_t n = chunk.length;
    // Damages the first bytes, the quarter points and the last two bytes, one per file. A 100-byte
    // chunk is hit at 0, 1, 2, 25, 50, 75, 98 and 99. A chunk needs at least 2 bytes for n - 2 to
    // stay inside it.
    for (const int64_t at : {int64_t{0}, int64_t{1}, int64_t{2}, n / 4, n / 2,
                             3 * n / 4, n - 2, n - 1}) {
      files.push_back(file_);
      files.back()[chunk.offset + at] ^= 0xFF;
    }
    files.push_back(file_);
    // Zeroes up to 16 bytes from the middle, stopping at the chunk's end so that the next chunk
    // stays intact: 50 to 65 when n is 100, 10 to 19 when n is 20.
    for (int64_t at = n / 2; at < std::min(n, n / 2 + 16); ++at) {
      files.back()[chunk.offset + at] = '\0';
    }
  }
  // A damaged value can still decode as some other value, so either ending is accepted.
  ExpectOutcomes(files, {OutcomeClass::kComplete, OutcomeClass::kReadError});
}

}  // namespace
}  // namespace reader_writer_test
