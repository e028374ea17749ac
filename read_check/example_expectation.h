// What a file holding the example file's columns must read back: for each
// of the eight columns, found by name whatever its place in the schema,
// every row's values bit for bit and every null, as example_columns/
// describes them.
#ifndef READER_WRITER_READ_CHECK_EXAMPLE_EXPECTATION_H_
#define READER_WRITER_READ_CHECK_EXAMPLE_EXPECTATION_H_

#include <parquet/api/reader.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "leaf_columns.h"

namespace read_check {

// How a writer that holds instants its own way wrote the INT96 column's
// timestamps (nanoseconds of the day, then the Julian day): at a coarser
// unit, every instant cut down to it (as INT96, or as an INT64 TIMESTAMP of
// that unit), and moved by whole days where it rebased them to another
// calendar. An INT96 column so held is compared instant by instant, however
// the writer split each between day and time of day.
struct TimestampAllowance {
  parquet::LogicalType::TimeUnit::unit unit =
      parquet::LogicalType::TimeUnit::NANOS;
  int32_t days_moved = 0;
};

// A file's departure from the example columns that a writer is allowed:
// columns it left out, physical types it wrote instead of the example's
// (INT96's twelve bytes as a FIXED_LEN_BYTE_ARRAY(12) or a BYTE_ARRAY, or
// its instants as an INT64 TIMESTAMP), and INT96 instants held its own way.
struct Allowances {
  std::vector<std::string> missing;
  std::map<std::string, parquet::Type::type> stand_ins;
  std::map<std::string, TimestampAllowance> timestamps;
};

// The first value that differs, as the report says it:
// "int32_field row 3: expected 3, read 4".
class WrongValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compares one leaf column, entry by entry, with an example column; throws
// WrongValue at the first difference.
class ExampleColumnCheck : public EntrySink {
 public:
  // Throws WrongValue when the leaf cannot hold the example column: another
  // physical type than the example's or its allowed stand-in, or levels of
  // another shape (a list where a value is expected, or the reverse).
  ExampleColumnCheck(int example_index, const parquet::ColumnDescriptor& leaf,
                     const Allowances& allowances);
  void Take(const Entry& entry) override;
  // After the last row group: every row was there. Returns the number of
  // values compared.
  int64_t Finish();

 private:
  using Row = std::vector<std::optional<std::string>>;
  void CompareRow();
  std::string Show(const Row& row) const;

  int example_index_;
  parquet::Type::type shown_type_;  // the type values are shown as
  // INT96 values compared as the instants they stand for, not as bytes.
  bool instants_ = false;
  std::vector<Row> expected_;
  Row current_;
  bool started_ = false;
  size_t row_ = 0;
  int64_t values_ = 0;
};

// The index of the example column a leaf column belongs to, by the name of
// its top-level field, or nothing.
std::optional<int> ExampleColumnOf(const parquet::ColumnDescriptor& leaf);

// The example column's name and physical type.
std::string ExampleColumnName(int example_index);
parquet::Type::type ExampleColumnType(int example_index);
int ExampleColumnCount();

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_EXAMPLE_EXPECTATION_H_
