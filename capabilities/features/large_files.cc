// Large files, written to disk and read back through the typed column
// writers and readers without ever holding a file in memory: a file past
// 4 GiB, a column chunk of more than 2^31 values and a byte-array column
// chunk past 2 GiB. Each is first written at an eighth of its size: the
// process's resident peak after the full-size file must not be more than a
// little above the peak after the eighth, or memory grows with the file.
#include <arrow/io/file.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "example_columns.h"
#include "example_file.h"
#include "feature_cases.h"

namespace capabilities {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGiB = int64_t{1} << 30;
// How much more the resident peak may be at full size than at an eighth:
// the footer and page index grow with the pages (a few dozen bytes each),
// not with the values.
constexpr int64_t kPeakGrowthAllowed = 64 * kMiB;
// Values per WriteBatch and ReadBatch call.
constexpr int64_t kBatch = 64 * 1024;
// Read through a buffer of this size, not a whole column chunk at a time.
constexpr int64_t kReadBuffer = 4 * kMiB;

// The process's resident peak so far, in bytes: VmHWM, or getrusage's
// ru_maxrss where /proc has no status.
int64_t ResidentPeak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

// Where a case's files go: the --keep folder, where they stay, or a
// folder of its own under $TMPDIR (or /tmp), removed with what is in it
// when the case ends.
class LargeFolder {
 public:
  explicit LargeFolder(const FeatureContext& context) : context_(context) {
    if (!context.options().keep.empty()) {
      path_ = context.options().keep;
      return;
    }
    const char* const tmp = std::getenv("TMPDIR");
    std::string pattern =
        (std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
         "capability-check-large-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw CheckFailure("cannot make a folder for the large files: " +
                         pattern);
    }
    path_ = pattern;
    temporary_ = true;
  }
  ~LargeFolder() {
    if (temporary_) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  LargeFolder(const LargeFolder&) = delete;
  LargeFolder& operator=(const LargeFolder&) = delete;

  std::filesystem::path File(const std::string& suffix) const {
    return path_ / context_.FileName(suffix);
  }
  // Removes a file unless it is to be kept.
  void Done(const std::filesystem::path& file) const {
    if (temporary_) std::filesystem::remove(file);
  }
  bool kept() const { return !temporary_; }

 private:
  const FeatureContext& context_;
  std::filesystem::path path_;
  bool temporary_ = false;
};

// Bytes the file takes on disk.
int64_t DiskBytes(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    throw CheckFailure("cannot stat " + file.string());
  }
  return static_cast<int64_t>(info.st_blocks) * 512;
}

double SecondsSince(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string Fixed(const double value, const int decimals) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

std::string MiB(const int64_t bytes) {
  return Fixed(static_cast<double>(bytes) / static_cast<double>(kMiB), 0) +
         " MiB";
}

// A large column: its one column's schema node, its values by rule, and
// how it is cut into row groups, at full size or an eighth.
struct LargeColumn {
  parquet::schema::NodePtr node;
  int64_t row_groups;
  int64_t values_per_row_group;  // at full size
};

// What one size of a file measured.
struct Measured {
  int64_t values = 0;
  int64_t file_bytes = 0;
  int64_t disk_bytes = 0;
  double write_seconds = 0;
  double read_seconds = 0;
  int64_t peak = 0;  // the resident peak after writing and reading it
};

// The rules of the three columns, and how each is written and compared.
// Entry `wrong` (negative: none) is written with the next entry's value.
struct Int64Rule {
  using DType = parquet::Int64Type;
  static int64_t Value(const int64_t i) {
    return static_cast<int64_t>(static_cast<uint64_t>(i) *
                                0x9E3779B97F4A7C15ULL);
  }
  std::vector<int64_t> values = std::vector<int64_t>(kBatch);
  void Fill(const int64_t first, const int64_t count, const int64_t wrong) {
    for (int64_t k = 0; k < count; ++k) {
      const int64_t i = first + k;
      values[k] = Value(i == wrong ? i + 1 : i);
    }
  }
  const int64_t* data() const { return values.data(); }
  static bool Same(const int64_t read, const int64_t i) {
    return read == Value(i);
  }
  static std::string Show(const int64_t value) { return std::to_string(value); }
  static std::string ShowExpected(const int64_t i) { return Show(Value(i)); }
};

struct BooleanRule {
  using DType = parquet::BooleanType;
  // Runs of three and one, which RLE and bit packing both take.
  static bool Value(const int64_t i) { return i % 4 != 3; }
  std::unique_ptr<bool[]> values = std::make_unique<bool[]>(kBatch);
  void Fill(const int64_t first, const int64_t count, const int64_t wrong) {
    for (int64_t k = 0; k < count; ++k) {
      const int64_t i = first + k;
      values[k] = Value(i == wrong ? i + 1 : i);
    }
  }
  const bool* data() const { return values.get(); }
  static bool Same(const bool read, const int64_t i) {
    return read == Value(i);
  }
  static std::string Show(const bool value) { return value ? "true" : "false"; }
  static std::string ShowExpected(const int64_t i) { return Show(Value(i)); }
};

struct ByteArrayRule {
  using DType = parquet::ByteArrayType;
  // 64 to 256 bytes, 160 on average; byte j of value i is (i * 31 + j)
  // mod 256.
  static uint32_t Length(const int64_t i) {
    return 64 + static_cast<uint32_t>(i % 193);
  }
  static uint8_t Byte(const int64_t i, const uint32_t j) {
    return static_cast<uint8_t>(i * 31 + j);
  }
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kBatch * 256);
  std::vector<parquet::ByteArray> values =
      std::vector<parquet::ByteArray>(kBatch);
  void Fill(const int64_t first, const int64_t count, const int64_t wrong) {
    size_t at = 0;
    for (int64_t k = 0; k < count; ++k) {
      const int64_t i = first + k == wrong ? first + k + 1 : first + k;
      const uint32_t length = Length(i);
      for (uint32_t j = 0; j < length; ++j) bytes[at + j] = Byte(i, j);
      values[k] = parquet::ByteArray(length, bytes.data() + at);
      at += length;
    }
  }
  const parquet::ByteArray* data() const { return values.data(); }
  static bool Same(const parquet::ByteArray& read, const int64_t i) {
    if (read.len != Length(i)) return false;
    for (uint32_t j = 0; j < read.len; ++j) {
      if (read.ptr[j] != Byte(i, j)) return false;
    }
    return true;
  }
  static std::string Show(const parquet::ByteArray& value) {
    std::string text = std::to_string(value.len) + " bytes 0x";
    for (uint32_t j = 0; j < std::min<uint32_t>(value.len, 8); ++j) {
      std::array<char, 3> hex{};
      std::snprintf(hex.data(), hex.size(), "%02x", value.ptr[j]);
      text += hex.data();
    }
    return text + (value.len > 8 ? "..." : "");
  }
  static std::string ShowExpected(const int64_t i) {
    std::vector<uint8_t> bytes(Length(i));
    for (uint32_t j = 0; j < bytes.size(); ++j) bytes[j] = Byte(i, j);
    return Show(parquet::ByteArray(Length(i), bytes.data()));
  }
};

std::shared_ptr<parquet::WriterProperties> LargeProperties() {
  // Plain pages without compression: no dictionary, whose data pages the
  // writer would hold until the chunk ends, and the most bytes per value.
  return parquet::WriterProperties::Builder()
      .disable_dictionary()
      ->compression(parquet::Compression::UNCOMPRESSED)
      ->build();
}

template <typename Rule>
void WriteLarge(const std::filesystem::path& path, const LargeColumn& column,
                const int64_t per_row_group, const int64_t wrong_entry) {
  std::shared_ptr<arrow::io::FileOutputStream> sink;
  PARQUET_ASSIGN_OR_THROW(sink,
                          arrow::io::FileOutputStream::Open(path.string()));
  const auto writer = parquet::ParquetFileWriter::Open(
      sink, example_columns::Schema({column.node}), LargeProperties());
  Rule rule;
  int64_t next = 0;
  for (int64_t g = 0; g < column.row_groups; ++g) {
    auto& typed =
        static_cast<parquet::TypedColumnWriter<typename Rule::DType>&>(
            *writer->AppendRowGroup()->NextColumn());
    for (int64_t done = 0; done < per_row_group; done += kBatch) {
      const int64_t count = std::min(kBatch, per_row_group - done);
      rule.Fill(next, count, wrong_entry);
      typed.WriteBatch(count, nullptr, nullptr, rule.data());
      next += count;
    }
  }
  writer->Close();
  PARQUET_THROW_NOT_OK(sink->Close());
}

template <typename Rule>
void ReadLarge(const std::filesystem::path& path, const LargeColumn& column,
               const int64_t per_row_group) {
  parquet::ReaderProperties properties = parquet::default_reader_properties();
  properties.enable_buffered_stream();
  properties.set_buffer_size(kReadBuffer);
  const auto reader =
      parquet::ParquetFileReader::OpenFile(path.string(), false, properties);
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  const std::string name = column.node->name();
  const int64_t total = column.row_groups * per_row_group;
  if (metadata->num_row_groups() != column.row_groups ||
      metadata->num_rows() != total) {
    throw CheckFailure(
        "the footer has " + Count(metadata->num_row_groups(), "row group") +
        " and " + Count(metadata->num_rows(), "row") + ", not " +
        std::to_string(column.row_groups) + " and " + std::to_string(total));
  }
  using Value = typename Rule::DType::c_type;
  const auto values = std::make_unique<Value[]>(kBatch);
  int64_t row = 0;
  for (int g = 0; g < metadata->num_row_groups(); ++g) {
    const int64_t chunk_values =
        metadata->RowGroup(g)->ColumnChunk(0)->num_values();
    if (chunk_values != per_row_group) {
      throw CheckFailure("row group " + std::to_string(g) + "'s chunk counts " +
                         Count(chunk_values, "value") + ", not " +
                         std::to_string(per_row_group));
    }
    const std::shared_ptr<parquet::ColumnReader> column_reader =
        reader->RowGroup(g)->Column(0);
    auto& typed =
        static_cast<parquet::TypedColumnReader<typename Rule::DType>&>(
            *column_reader);
    while (typed.HasNext()) {
      int64_t read = 0;
      typed.ReadBatch(kBatch, nullptr, nullptr, values.get(), &read);
      if (read <= 0 || row + read > total) {
        throw CheckFailure(name + ": " +
                           (read <= 0 ? "ReadBatch read nothing"
                                      : "more values than written") +
                           " after row " + std::to_string(row));
      }
      for (int64_t k = 0; k < read; ++k, ++row) {
        if (!Rule::Same(values[k], row)) {
          throw CheckFailure(name + " row " + std::to_string(row) + ": wrote " +
                             Rule::ShowExpected(row) + ", read " +
                             Rule::Show(values[k]));
        }
      }
    }
  }
  if (row != total) {
    throw CheckFailure(name + ": " + Count(row, "value") + " read back of " +
                       std::to_string(total));
  }
}

// Writes and reads the file at full size (eighth false) or an eighth of it.
template <typename Rule>
Measured Measure(const FeatureContext& context, const LargeFolder& folder,
                 const LargeColumn& column, const bool eighth) {
  const int64_t per_row_group =
      eighth ? column.values_per_row_group / 8 : column.values_per_row_group;
  const std::filesystem::path path = folder.File(eighth ? "eighth" : "");
  const std::string which = eighth ? "the eighth-size file" : "the file";
  Measured measured;
  measured.values = per_row_group * column.row_groups;
  const auto write_start = std::chrono::steady_clock::now();
  try {
    WriteLarge<Rule>(path, column, per_row_group, context.wrong_entry());
  } catch (const CheckFailure&) {
    throw;
  } catch (const std::exception& e) {
    folder.Done(path);
    throw CheckFailure("writing " + which + ": " + e.what());
  }
  measured.write_seconds = SecondsSince(write_start);
  measured.file_bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  measured.disk_bytes = DiskBytes(path);
  const auto read_start = std::chrono::steady_clock::now();
  try {
    ReadLarge<Rule>(path, column, per_row_group);
  } catch (const CheckFailure& e) {
    folder.Done(path);
    throw CheckFailure((eighth ? "the eighth-size file: " : "") +
                       std::string(e.what()));
  } catch (const std::exception& e) {
    folder.Done(path);
    throw CheckFailure("reading " + which + ": " + e.what());
  }
  measured.read_seconds = SecondsSince(read_start);
  measured.peak = ResidentPeak();
  folder.Done(path);
  return measured;
}

// The case: the eighth, then the full size; the resident peak compared,
// and what each took.
template <typename Rule>
Result LargeCase(const FeatureContext& context, const LargeColumn& column,
                 const std::string& what) {
  const LargeFolder folder(context);
  const int64_t peak_before = ResidentPeak();
  const Measured small = Measure<Rule>(context, folder, column, true);
  const Measured full = Measure<Rule>(context, folder, column, false);
  const std::vector<std::pair<std::string, std::string>> details = {
      {"values", std::to_string(full.values)},
      {"row_groups", std::to_string(column.row_groups)},
      {"file_bytes", std::to_string(full.file_bytes)},
      {"disk_bytes", std::to_string(full.disk_bytes)},
      {"write_seconds", Fixed(full.write_seconds, 2)},
      {"read_seconds", Fixed(full.read_seconds, 2)},
      {"resident_peak_before_bytes", std::to_string(peak_before)},
      {"resident_peak_eighth_bytes", std::to_string(small.peak)},
      {"resident_peak_full_bytes", std::to_string(full.peak)},
      {"eighth_file_bytes", std::to_string(small.file_bytes)},
      {"eighth_write_seconds", Fixed(small.write_seconds, 2)},
      {"eighth_read_seconds", Fixed(small.read_seconds, 2)},
      {"files_kept", folder.kept() ? "true" : "false"}};
  const std::string seconds = Fixed(full.write_seconds, 1) + " s to write, " +
                              Fixed(full.read_seconds, 1) + " s to read";
  // The values read back right, but the memory the read or write took grew
  // with the file: a failure, with what was measured.
  if (full.peak > small.peak + kPeakGrowthAllowed) {
    return {Outcome::kFailure,
            "the resident peak grows with the file: " + MiB(small.peak) +
                " after the eighth-size file of " + MiB(small.file_bytes) +
                ", " + MiB(full.peak) + " after the full-size one of " +
                MiB(full.file_bytes) + " (values read back right; " + seconds +
                ")",
            {},
            details};
  }
  return {Outcome::kRoundTrip,
          what + ": " + Count(full.values, "value") + " in " +
              Count(column.row_groups, "row group") + ", " +
              MiB(full.file_bytes) + ", read back value for value; " + seconds +
              "; resident peak " + MiB(full.peak) + " (" + MiB(small.peak) +
              " at an eighth)",
          {},
          details};
}

parquet::schema::NodePtr Required(const char* name,
                                  const parquet::Type::type type) {
  return parquet::schema::PrimitiveNode::Make(
      name, parquet::Repetition::REQUIRED, type);
}

// 9 row groups of 2^26 INT64 values: 4.5 GiB of values.
Result PastFourGiB(const FeatureContext& context) {
  const LargeColumn column{Required("int64_field", parquet::Type::INT64), 9,
                           int64_t{1} << 26};
  return LargeCase<Int64Rule>(context, column, "a file past 4 GiB");
}

// 2^31 + 2^24 booleans in one row group.
Result ManyValues(const FeatureContext& context) {
  const LargeColumn column{Required("boolean_field", parquet::Type::BOOLEAN), 1,
                           (int64_t{1} << 31) + (int64_t{1} << 24)};
  return LargeCase<BooleanRule>(context, column,
                                "a column chunk of more than 2^31 values");
}

// 15 million byte arrays of 160 bytes on average in one row group: 2.2 GiB
// of values.
Result ByteArrayPastTwoGiB(const FeatureContext& context) {
  const LargeColumn column{Required("ba_field", parquet::Type::BYTE_ARRAY), 1,
                           15'000'000};
  static_assert(15'000'000LL * 160 > 2 * kGiB);
  return LargeCase<ByteArrayRule>(context, column,
                                  "a byte-array column chunk past 2 GiB");
}

}  // namespace

std::vector<FeatureCase> LargeFileCases() {
  return {
      {"large", "past-4-gib", &PastFourGiB},
      {"large", "more-than-2-31-values", &ManyValues},
      {"large", "byte-array-past-2-gib", &ByteArrayPastTwoGiB},
  };
}

}  // namespace capabilities
