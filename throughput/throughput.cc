// throughput: the example file's eight columns at any number of rows,
// written or read through the typed column writers and readers in batches of
// a chosen size, in row groups of 1,000,000 rows, SNAPPY, with the library's
// default dictionary encoding or PLAIN. Every value and level read is checked
// against the column table. One phase per process, so that its peak resident
// size is the phase's own; the figures go to stdout as one JSON line.
//
//   throughput write|read --rows N --batch 1|1024|group --encoding
//              dictionary|plain FILE
//   throughput floor FILE     the file read from the page cache, and copied
//
// Values are made entry by entry while writing and reading, never held
// whole: memory then stays that of the library, whatever N is.
#include <arrow/io/file.h>
#include <arrow/util/config.h>
#include <parquet/exception.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "example_columns.h"
#include "report_text.h"

namespace throughput {

using example_columns::Bytes;
using example_columns::ColumnNode;
using example_columns::DType;
using example_columns::Entry;
using example_columns::HasDefinitionLevels;
using example_columns::HasRepetitionLevels;
using example_columns::kColumns;
using example_columns::Value;

// Sets the stride of Write's loop and the largest number that --batch takes.
constexpr int64_t kRowGroupRows = 1'000'000;
// Zero is free for this meaning because Parse takes batch numbers from 1 up, and an option not
// given is -1.
constexpr int64_t kWholeRowGroup = 0;  // --batch group

const char kUsage[] =
    "usage: throughput write|read --rows N --batch 1|1024|group --encoding "
    "dictionary|plain [--wrong-entry COLUMN:ENTRY] FILE, or throughput floor "
    "FILE";

// The defaults of rows, batch and encoding_given stand for "not given": Parse refuses a write or
// read while any of them is left. Their ranges must keep excluding these values.
struct Options {
  std::string phase;
  int64_t rows = 0;
  int64_t batch = -1;
  bool dictionary = true;
  bool encoding_given = false;
  std::string file;
  // For the tests: this column's entry written with the next one's value and
  // levels, which the read must report.
  int wrong_column = -1;
  // Entries count from 0, so -1 matches none.
  int64_t wrong_entry = -1;
};

// Entries of column kIndex in a row group of `rows` rows.
template <std::size_t kIndex>
constexpr int64_t EntriesPerRow() {
  // The table holds a column's entries for the whole example, so a column with three times as many
  // entries as the example has rows gives 3 here. Callers multiply row numbers by this to get
  // entry numbers.
  return kColumns[kIndex].entries / example_columns::kExampleRowCount;
}

// A batch's worth of entries, made from the column table.
template <std::size_t kIndex>
struct Batch {
  // Packed without gaps, so it can hold fewer items than the level vectors, which have one per
  // entry.
  std::vector<Value<kIndex>> values;
  std::vector<int16_t> definition_levels;
  std::vector<int16_t> repetition_levels;
  // One slot per entry, so that no two entries of a batch share the bytes handed to Entry, and the
  // slots live as long as the batch.
  std::vector<Bytes> bytes;
  int64_t value_count = 0;

  // The capacity bounds the count that Fill may be given; Fill itself does not check it.
  explicit Batch(const int64_t capacity)
      : values(capacity),
        definition_levels(capacity),
        repetition_levels(capacity),
        bytes(capacity) {}

  // Entries [first, first + count); entry `wrong`, if among them, with the
  // next entry's value and definition level (its own repetition level, so
  // that the rows stay the same).
  void Fill(const int64_t first, const int64_t count,
            const int64_t wrong = -1) {
    // Restarts the packing, so a batch can be filled again and again. Entries present, absent,
    // present give definition levels 1, 0, 1, with the two values at 0 and 1 and a value_count of
    // 2.
    value_count = 0;
    for (int64_t j = 0; j < count; ++j) {
      Value<kIndex> value{};
      int16_t repetition_level = 0;
      // With first 100 and wrong 102, the step j = 2 makes entry 103 instead of 102; the other
      // steps are unaffected. With wrong at -1 no entry is swapped.
      const int64_t i = first + j == wrong ? wrong + 1 : first + j;
      const bool present = Entry<kIndex>(i, value, repetition_level, bytes[j]);
      if (present) values[value_count++] = value;
      definition_levels[j] = present ? 1 : 0;
      // True only for the swapped entry. The second call puts that entry's own repetition level
      // back over the neighbour's; its value and bytes are thrown away.
      if (i != first + j) {
        Value<kIndex> own_value{};
        Bytes own_bytes{};
        Entry<kIndex>(first + j, own_value, repetition_level, own_bytes);
      }
      repetition_levels[j] = repetition_level;
    }
  }
};

// std::vector<bool> hands out no bool*; a batch of the boolean column holds
// plain bytes of bool instead.
template <>
struct Batch<0> {
  // The level vectors stay in this specialisation because WriteColumn and ReadColumn name them for
  // every column. Fill leaves them at zero here.
  std::unique_ptr<bool[]> values;
  std::vector<int16_t> definition_levels;
  std::vector<int16_t> repetition_levels;
  int64_t value_count = 0;

  explicit Batch(const int64_t capacity)
      : values(std::make_unique<bool[]>(capacity)),
        definition_levels(capacity),
        repetition_levels(capacity) {}

  void Fill(const int64_t first, const int64_t count,
            const int64_t wrong = -1) {
    Bytes unused{};
    for (int64_t j = 0; j < count; ++j) {
      int16_t repetition_level = 0;
      const int64_t i = first + j == wrong ? wrong + 1 : first + j;
      // Written straight to slot j with the result ignored: this column is taken to have a value
      // for every entry, so value_count is simply count.
      Entry<0>(i, values[j], repetition_level, unused);
    }
    value_count = count;
  }
};

// Gives both Batch forms one way to reach their values. The choice must be made at compile time,
// since a unique_ptr has no data() and a vector no get(). The pointer is good only while the batch
// lives.
template <std::size_t kIndex>
auto* ValueData(Batch<kIndex>& batch) {
  if constexpr (kIndex == 0) {
    return batch.values.get();
  } else {
    return batch.values.data();
  }
}

// For --batch group the size is that of the column's entries in the row group at hand, so it
// differs between columns and shrinks with a short last group. A numeric size is returned even if
// it exceeds the column's entries.
int64_t BatchSize(const Options& options, const int64_t column_entries) {
  return options.batch == kWholeRowGroup ? column_entries : options.batch;
}

// Writes one column's share of a row group. NextColumn hands out the columns in schema order, so
// the calls must come with kIndex rising from 0. The cast to the typed writer is unchecked and
// relies on DType<kIndex> agreeing with the schema node at that place.
template <std::size_t kIndex>
void WriteColumn(parquet::RowGroupWriter& row_group, const int64_t first_row,
                 const int64_t rows, const Options& options) {
  constexpr auto column = kColumns[kIndex];
  auto& writer = static_cast<parquet::TypedColumnWriter<DType<kIndex>>&>(
      *row_group.NextColumn());
  // Entry numbers run through the whole file, not the row group: with 3 entries per row, row
  // 1,000,000 starts at entry 3,000,000.
  const int64_t first = first_row * EntriesPerRow<kIndex>();
  const int64_t end = first + rows * EntriesPerRow<kIndex>();
  const int64_t batch_size = BatchSize(options, end - first);
  const int64_t wrong = options.wrong_column == static_cast<int>(kIndex)
                            ? options.wrong_entry
                            : -1;
  Batch<kIndex> batch(batch_size);
  for (int64_t at = first; at < end; at += batch_size) {
    // The last batch may be short: 1,000,000 entries in batches of 1024 make 976 full batches and
    // one of 576.
    const int64_t count = std::min(batch_size, end - at);
    batch.Fill(at, count, wrong);
    // The count is that of entries, not of values; the library finds from the definition levels
    // how many values to take. A column without a kind of level passes null for it.
    writer.WriteBatch(
        count,
        HasDefinitionLevels(column) ? batch.definition_levels.data() : nullptr,
        HasRepetitionLevels(column) ? batch.repetition_levels.data() : nullptr,
        ValueData(batch));
  }
}

// Exact equality, for floating-point columns too. The two overloads below are preferred for byte
// arrays, where the bytes must be compared and not the pointers to them.
template <typename T>
bool SameValue(const T& a, const T& b) {
  return a == b;
}
bool SameValue(const parquet::ByteArray& a, const parquet::ByteArray& b) {
  // The length test comes first, so that memcmp does not run past the shorter array.
  return a.len == b.len && std::memcmp(a.ptr, b.ptr, a.len) == 0;
}
bool SameValue(const parquet::FixedLenByteArray& a,
               const parquet::FixedLenByteArray& b) {
  // This type carries a pointer and no length, so the length has to come from the column table.
  return std::memcmp(a.ptr, b.ptr, example_columns::kByteValueLength) == 0;
}

// Ends the run at the first difference: main catches the exception, prints the message and exits
// with status 1.
[[noreturn]] void Mismatch(const char* column, const int64_t entry,
                           const char* what) {
  throw std::runtime_error(std::string(column) + ": entry " +
                           std::to_string(entry) + " reads back with a wrong " +
                           what);
}

// Reads a column in batches and makes each entry anew from the column table to compare with. Two
// positions advance side by side: the entry number, for every level read, and the index into the
// packed values, only for entries that are present.
template <std::size_t kIndex>
void ReadColumn(parquet::RowGroupReader& row_group, const int64_t first_row,
                const int64_t rows, const Options& options) {
  constexpr auto column = kColumns[kIndex];
  // Must be held for the whole function, as the typed reader below is only a reference into it.
  const std::shared_ptr<parquet::ColumnReader> column_reader =
      row_group.Column(static_cast<int>(kIndex));
  auto& reader =
      static_cast<parquet::TypedColumnReader<DType<kIndex>>&>(*column_reader);
  int64_t entry = first_row * EntriesPerRow<kIndex>();
  const int64_t end = entry + rows * EntriesPerRow<kIndex>();
  const int64_t batch_size = BatchSize(options, end - entry);
  Batch<kIndex> batch(batch_size);
  // One entry is enough, refilled for each comparison, so the expected data takes no more memory
  // as the batch grows.
  Batch<kIndex> expected(1);
  while (reader.HasNext()) {
    int64_t values_read = 0;
    const int64_t levels = reader.ReadBatch(
        batch_size,
        HasDefinitionLevels(column) ? batch.definition_levels.data() : nullptr,
        HasRepetitionLevels(column) ? batch.repetition_levels.data() : nullptr,
        ValueData(batch), &values_read);
    // Stops before comparing entries that the row group should not have.
    if (entry + levels > end) Mismatch(column.name, end, "count of entries");
    int64_t value = 0;
    for (int64_t j = 0; j < levels; ++j, ++entry) {
      expected.Fill(entry, 1);
      if (HasDefinitionLevels(column) &&
          batch.definition_levels[j] != expected.definition_levels[0]) {
        Mismatch(column.name, entry, "definition level");
      }
      if (HasRepetitionLevels(column) &&
          batch.repetition_levels[j] != expected.repetition_levels[0]) {
        Mismatch(column.name, entry, "repetition level");
      }
      // An absent entry has no slot among the packed values, so the value index must stay where it
      // is.
      if (expected.value_count == 0) continue;
      // The bound is tested first, so that a slot this call did not fill is never compared.
      if (value >= values_read ||
          !SameValue(ValueData(batch)[value], ValueData(expected)[0])) {
        Mismatch(column.name, entry, "value");
      }
      ++value;
    }
    // Catches values left over after each present entry has taken its own.
    if (value != values_read) Mismatch(column.name, entry, "count of values");
  }
  // Catches a column that ends early; one that is too long was caught inside the loop.
  if (entry != end) Mismatch(column.name, entry, "count of entries");
}

// The builder starts with dictionary encoding on, so only plain needs a call.
std::shared_ptr<parquet::WriterProperties> Properties(const Options& options) {
  parquet::WriterProperties::Builder builder;
  builder.compression(parquet::Compression::SNAPPY);
  if (!options.dictionary) builder.disable_dictionary();
  return builder.build();
}

template <std::size_t... kIndex>
void Write(const Options& options, std::index_sequence<kIndex...>) {
  std::shared_ptr<arrow::io::FileOutputStream> sink;
  PARQUET_ASSIGN_OR_THROW(sink,
                          arrow::io::FileOutputStream::Open(options.file));
  // The fields follow the index order, which is the order WriteColumn relies on.
  parquet::schema::NodeVector fields = {ColumnNode(kColumns[kIndex])...};
  const auto writer = parquet::ParquetFileWriter::Open(
      sink, example_columns::Schema(fields), Properties(options));
  // 2,500,000 rows make groups of 1,000,000, 1,000,000 and 500,000. The comma fold inside runs
  // from left to right, which gives NextColumn its order.
  for (int64_t first = 0; first < options.rows; first += kRowGroupRows) {
    const int64_t rows = std::min(kRowGroupRows, options.rows - first);
    // The file writer owns the row group writer, so the pointer must not be deleted.
    parquet::RowGroupWriter* const row_group = writer->AppendRowGroup();
    (WriteColumn<kIndex>(*row_group, first, rows, options), ...);
    row_group->Close();
  }
  // The footer is written here, so the sink must still be open. Closing the sink explicitly
  // afterwards turns a failure to close into an exception.
  writer->Close();
  PARQUET_THROW_NOT_OK(sink->Close());
}

template <std::size_t... kIndex>
void Read(const Options& options, std::index_sequence<kIndex...>) {
  const auto reader =
      parquet::ParquetFileReader::OpenFile(options.file, /*memory_map=*/false);
  const auto metadata = reader->metadata();
  // Needed besides the checks in ReadColumn, which measure each row group only against the row
  // count the group itself states.
  if (metadata->num_rows() != options.rows) {
    throw std::runtime_error(options.file + " holds " +
                             std::to_string(metadata->num_rows()) +
                             " rows, not " + std::to_string(options.rows));
  }
  int64_t first = 0;
  for (int g = 0; g < metadata->num_row_groups(); ++g) {
    const std::shared_ptr<parquet::RowGroupReader> row_group =
        reader->RowGroup(g);
    // Taken from the file, so reading does not depend on kRowGroupRows; the running sum in first
    // keeps entry numbers absolute.
    const int64_t rows = row_group->metadata()->num_rows();
    (ReadColumn<kIndex>(*row_group, first, rows, options), ...);
    first += rows;
  }
}

// The floors: the file's bytes read from the page cache (after a first
// read has put them there), and copied once in memory.
struct Floor {
  double read_seconds = 0;
  double copy_seconds = 0;
  int64_t bytes = 0;
};

// The steady clock is used because changes to the system time do not move it.
double Since(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Opening at the end makes tellg give the size, so the position must go back to 0 before reading.
// A file that yields fewer bytes than that fails the read and throws.
std::vector<char> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

// Kept out of line so that callgrind's --toggle-collect can count the
// measured phase alone, without start-up and exit.
__attribute__((noinline)) void MeasuredPhase(const Options& options) {
  const auto columns = std::make_index_sequence<kColumns.size()>{};
  // Anything but write means read: Parse lets no other phase through, and Main has dealt with
  // floor before this call.
  if (options.phase == "write") {
    Write(options, columns);
  } else {
    Read(options, columns);
  }
}

Floor MeasureFloor(const std::string& path) {
  Floor floor;
  ReadWhole(path);  // into the page cache
  auto start = std::chrono::steady_clock::now();
  // The time covers opening the file and allocating the buffer as well as reading.
  const std::vector<char> bytes = ReadWhole(path);
  floor.read_seconds = Since(start);
  floor.bytes = static_cast<int64_t>(bytes.size());
  // Allocated and zero-filled before the clock starts, so that only the copying is timed.
  std::vector<char> copy(bytes.size());
  start = std::chrono::steady_clock::now();
  std::memcpy(copy.data(), bytes.data(), bytes.size());
  floor.copy_seconds = Since(start);
  // The copy must be looked at, or the compiler may leave it out.
  if (!copy.empty() && copy.back() != bytes.back()) {
    throw std::runtime_error("the copy of " + path + " differs");
  }
  return floor;
}

int64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in units of 1024 bytes. It is the peak over the process's whole life up
  // to this call.
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

int64_t FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A file that cannot be opened gives -1 instead of an exception, so the result line is still
  // printed.
  return in ? static_cast<int64_t>(in.tellg()) : -1;
}

// Options and positional arguments may be mixed in any order, and a repeated option overrides the
// earlier one. Every refusal is a std::invalid_argument, which main answers with the usage text
// and status 2.
Options Parse(const int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" || arg == "--batch" || arg == "--encoding" ||
        arg == "--wrong-entry") {
      if (i + 1 == argc) throw std::invalid_argument(arg + " takes a value");
      const std::string value = argv[++i];
      if (arg == "--rows") {
        // The lower bound of 1 keeps 0 free to mean that --rows was not given.
        options.rows = static_cast<int64_t>(
            tool_support::Number(arg, value, 1, int64_t{1} << 40));
      } else if (arg == "--batch") {
        options.batch = value == "group"
                            ? kWholeRowGroup
                            : static_cast<int64_t>(tool_support::Number(
                                  arg, value, 1, kRowGroupRows,
                                  "a number of entries or \"group\""));
      } else if (arg == "--wrong-entry") {
        // Without a colon, substr takes the whole value, so a bare column name does match in the
        // loop; the test for npos after it is what refuses it.
        const std::size_t colon = value.find(':');
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
          if (value.substr(0, colon) == kColumns[c].name) {
            options.wrong_column = static_cast<int>(c);
          }
        }
        if (options.wrong_column < 0 || colon == std::string::npos) {
          throw std::invalid_argument(
              "--wrong-entry takes an example column and an entry, "
              "COLUMN:ENTRY, not \"" +
              value + "\"");
        }
        options.wrong_entry = static_cast<int64_t>(
            tool_support::Number(arg, value.substr(colon + 1)));
      } else if (value == "dictionary" || value == "plain") {
        options.dictionary = value == "dictionary";
        // Recorded apart, since dictionary is already true by default and cannot show whether the
        // option was given.
        options.encoding_given = true;
      } else {
        throw std::invalid_argument(
            "--encoding takes dictionary or plain, not \"" + value + "\"");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      // A FILE whose name starts with a dash has to be written with a path, such as ./-x.
      throw std::invalid_argument("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    throw std::invalid_argument("a phase and a FILE are needed");
  }
  options.phase = positional[0];
  options.file = positional[1];
  // Floor needs only FILE, so it leaves before the check for required options; any that were given
  // have no effect.
  if (options.phase == "floor") return options;
  if (options.phase != "write" && options.phase != "read") {
    throw std::invalid_argument("the phase is write, read or floor, not \"" +
                                options.phase + "\"");
  }
  if (options.rows == 0 || options.batch < 0 || !options.encoding_given) {
    throw std::invalid_argument("--rows, --batch and --encoding are needed");
  }
  return options;
}

int Main(const int argc, char** argv) {
  // Recognised only as the sole argument; next to others, --help reaches Parse and is refused as
  // unknown.
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::cout << kUsage << "\n";
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "throughput, libparquet " << ARROW_VERSION_STRING << "\n";
    return 0;
  }
  const Options options = Parse(argc, argv);
  if (options.phase == "floor") {
    const Floor floor = MeasureFloor(options.file);
    std::cout << "{\"read_seconds\": " << floor.read_seconds
              << ", \"copy_seconds\": " << floor.copy_seconds
              << ", \"file_bytes\": " << floor.bytes << "}\n";
    return 0;
  }
  // The time spans opening and closing the file as well as the column work, but not the parsing of
  // arguments.
  const auto start = std::chrono::steady_clock::now();
  MeasuredPhase(options);
  const double seconds = Since(start);
  // Counts entries, so absent ones are included in the "values" figure.
  int64_t entries_per_row = 0;
  for (const auto& column : kColumns) {
    entries_per_row += column.entries / example_columns::kExampleRowCount;
  }
  std::cout << "{\"seconds\": " << seconds
            << ", \"values\": " << entries_per_row * options.rows
            << ", \"peak_rss_bytes\": " << PeakResidentBytes()
            << ", \"file_bytes\": " << FileBytes(options.file) << "}\n";
  return 0;
}

}  // namespace throughput

// The handler for std::invalid_argument must stay first, as the one for std::exception would catch
// it too and lose the usage text and status 2.
int main(const int argc, char** argv) {
  try {
    return throughput::Main(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::cerr << "throughput: " << e.what() << " (" << throughput::kUsage << ")"
              << std::endl;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "throughput: " << tool_support::OneLine(e.what()) << std::endl;
    return 1;
  }
}
