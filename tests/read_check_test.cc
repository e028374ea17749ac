// read-check against files of the shapes other writers give the example
// columns: written here through the library's column writers, each shape
// one change from the example file, and read back by read-check as a user
// runs it.
#include <arrow/io/file.h>
#include <arrow/memory_pool.h>
#include <arrow/util/config.h>
#include <arrow/util/key_value_metadata.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#if __has_include(<parquet/size_statistics.h>)
#include <parquet/size_statistics.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "example_columns.h"
#include "program_run.h"

namespace reader_writer_test {
namespace {

using example_columns::ColumnEntries;
using example_columns::kColumns;
using parquet::Repetition;
using parquet::schema::GroupNode;
using parquet::schema::NodePtr;
using parquet::schema::PrimitiveNode;

// One change from the example file at a time, as the writers of the corpus
// make them.
struct Shape {
  bool int64_as_list = false;  // a three-level LIST of optional elements
  bool all_optional = false;   // every column OPTIONAL, without nulls
  bool int96_as_flba = false;  // INT96's twelve bytes as FLBA(12)
  // INT96's instants as a writer of another unit holds them: "MICROS" or
  // "MILLIS" as an INT64 TIMESTAMP of that unit, "INT96_MICROS" as INT96
  // cut to microseconds; each moved by int96_days_moved days.
  std::string_view int96_held = "";
  int64_t int96_days_moved = 0;
  bool int96_next_day = false;  // INT96 as the next day less a day's nanos
  const char* leave_out = "";   // a column not written
  int rows_per_group = example_columns::kExampleRowCount;
  int64_t page_rows = 0;  // 0: the library's page size
  // Entry `wrong_entry` of column `wrong_column` written with the next
  // entry's value and levels, or as an empty list in the repeated column.
  int wrong_column = -1;
  int64_t wrong_entry = -1;
  bool empty_list = false;
};

// The schema node of example column `index` in this shape.
NodePtr Node(const size_t index, const Shape& shape) {
  const example_columns::ColumnSpec& column = kColumns[index];
  if (index == 2 && shape.int64_as_list) {
    const NodePtr element = PrimitiveNode::Make("element", Repetition::OPTIONAL,
                                                parquet::Type::INT64);
    const NodePtr list =
        GroupNode::Make("list", Repetition::REPEATED, {element});
    return GroupNode::Make(column.name, Repetition::REQUIRED, {list},
                           parquet::ConvertedType::LIST);
  }
  if (index == 3 &&
      (shape.int96_held == "MICROS" || shape.int96_held == "MILLIS")) {
    return PrimitiveNode::Make(
        column.name, Repetition::REQUIRED,
        parquet::LogicalType::Timestamp(
            true, shape.int96_held == "MICROS"
                      ? parquet::LogicalType::TimeUnit::MICROS
                      : parquet::LogicalType::TimeUnit::MILLIS),
        parquet::Type::INT64);
  }
  if (index == 3 && shape.int96_as_flba) {
    return PrimitiveNode::Make(column.name, Repetition::REQUIRED,
                               parquet::Type::FIXED_LEN_BYTE_ARRAY,
                               parquet::ConvertedType::NONE, 12);
  }
  const Repetition::type repetition =
      shape.all_optional && column.repetition == Repetition::REQUIRED
          ? Repetition::OPTIONAL
          : column.repetition;
  return PrimitiveNode::Make(column.name, repetition, column.physical_type,
                             column.converted_type, column.length);
}

// Writes entries [first, first + count) of example column kIndex into the
// leaf `writer`, whose levels follow the shape: a value is at the leaf's
// maximum definition level, a null one below it.
// Row i's INT96 of the example stands for nanosecond i + (i + 1) * 2^32 of
// Julian day i + 2 (1970-01-01 is Julian day 2440588).
int64_t Int96Nanos(const int64_t row) { return row + ((row + 1) << 32); }
int64_t Int96Day(const int64_t row, const Shape& shape) {
  return row + 2 + shape.int96_days_moved;
}

// INT96's instants as the shape holds them, one a row.
void WriteHeldInt96(parquet::ColumnWriter& writer, const Shape& shape,
                    const int64_t first, const int64_t count) {
  if (shape.int96_held == "INT96_MICROS") {
    std::vector<parquet::Int96> values(count);
    for (int64_t row = first; row < first + count; ++row) {
      const int64_t next = shape.int96_next_day ? 1 : 0;
      const auto nanos = static_cast<uint64_t>(Int96Nanos(row) / 1000 * 1000 -
                                               next * 86'400'000'000'000);
      values[row - first].value[0] = static_cast<uint32_t>(nanos);
      values[row - first].value[1] = static_cast<uint32_t>(nanos >> 32);
      values[row - first].value[2] =
          static_cast<uint32_t>(Int96Day(row, shape) + next);
    }
    static_cast<parquet::Int96Writer&>(writer).WriteBatch(
        count, nullptr, nullptr, values.data());
    return;
  }
  const int64_t unit = shape.int96_held == "MICROS" ? 1000 : 1'000'000;
  std::vector<int64_t> values(count);
  for (int64_t row = first; row < first + count; ++row) {
    values[row - first] =
        (Int96Day(row, shape) - 2'440'588) * (86'400'000'000'000 / unit) +
        Int96Nanos(row) / unit;
  }
  static_cast<parquet::Int64Writer&>(writer).WriteBatch(count, nullptr, nullptr,
                                                        values.data());
}

template <size_t kIndex>
void WriteEntries(parquet::ColumnWriter& writer, const Shape& shape,
                  const int64_t first, const int64_t count) {
  if (kIndex == 3 && !shape.int96_held.empty()) {
    WriteHeldInt96(writer, shape, first, count);
    return;
  }
  const ColumnEntries<kIndex> entries;
  const parquet::ColumnDescriptor& leaf = *writer.descr();
  const int16_t max_definition = leaf.max_definition_level();
  std::vector<int16_t> definition_levels;
  std::vector<int16_t> repetition_levels;
  std::vector<typename example_columns::Value<kIndex>> values;
  std::vector<parquet::FixedLenByteArray> twelve_bytes;
  std::vector<std::array<uint8_t, 12>> words(count);
  int64_t next_value = 0;
  for (int64_t i = 0; i < first; ++i)
    next_value += entries.definition_levels[i];
  for (int64_t i = first; i < first + count; ++i) {
    int64_t source = i;
    if (static_cast<int>(kIndex) == shape.wrong_column &&
        i == shape.wrong_entry) {
      source = i + 1;
    }
    const bool present = entries.definition_levels[source] == 1;
    const int64_t value_index =
        next_value + (source > i ? entries.definition_levels[i] : 0);
    const bool empty = static_cast<int>(kIndex) == shape.wrong_column &&
                       i == shape.wrong_entry && shape.empty_list;
    if (empty) {
      // The row's two entries become one entry without a value.
      definition_levels.push_back(static_cast<int16_t>(max_definition - 1));
      repetition_levels.push_back(0);
      ++i;
      next_value += 2;
      continue;
    }
    definition_levels.push_back(
        present ? max_definition : static_cast<int16_t>(max_definition - 1));
    repetition_levels.push_back(entries.repetition_levels[i]);
    if (present) {
      if constexpr (kIndex == 3) {
        if (shape.int96_as_flba) {
          std::memcpy(words[i - first].data(),
                      &entries.values[value_index].value[0], 12);
          twelve_bytes.emplace_back(words[i - first].data());
        } else {
          values.push_back(entries.values[value_index]);
        }
      } else {
        values.push_back(entries.values[value_index]);
      }
    }
    next_value += entries.definition_levels[i];
  }
  const int16_t* const definitions =
      max_definition > 0 ? definition_levels.data() : nullptr;
  const int16_t* const repetitions =
      leaf.max_repetition_level() > 0 ? repetition_levels.data() : nullptr;
  const auto levels = static_cast<int64_t>(definition_levels.size());
  if (kIndex == 3 && shape.int96_as_flba) {
    static_cast<parquet::FixedLenByteArrayWriter&>(writer).WriteBatch(
        levels, definitions, repetitions, twelve_bytes.data());
    return;
  }
  using Writer = parquet::TypedColumnWriter<example_columns::DType<kIndex>>;
  if constexpr (std::is_same_v<example_columns::Value<kIndex>, bool>) {
    // std::vector<bool> has no array of bool to hand over.
    const auto flags = std::make_unique<bool[]>(values.size() + 1);
    std::copy(values.begin(), values.end(), flags.get());
    static_cast<Writer&>(writer).WriteBatch(levels, definitions, repetitions,
                                            flags.get());
  } else {
    static_cast<Writer&>(writer).WriteBatch(levels, definitions, repetitions,
                                            values.data());
  }
}

// Turns a run-time column index into a template argument: the fold compares `index` with each
// position in the sequence and calls WriteEntries for the one that matches. An index outside the
// sequence would write nothing.
template <size_t... kIndex>
void WriteColumn(const size_t index, parquet::ColumnWriter& writer,
                 const Shape& shape, const int64_t first, const int64_t count,
                 std::index_sequence<kIndex...>) {
  ((index == kIndex ? WriteEntries<kIndex>(writer, shape, first, count)
                    : void()),
   ...);
}

// Writes the example rows to `path` in the given shape. Library errors come out as exceptions,
// which fail the calling test instead of leaving it with a partial file to check.
void WriteShape(const std::filesystem::path& path, const Shape& shape) {
  parquet::schema::NodeVector fields;
  std::vector<size_t> written;
  for (size_t c = 0; c < kColumns.size(); ++c) {
    // Compares the text, as comparing the two `const char*` would compare addresses. `written`
    // keeps the example index of each column that stays, in schema order; after a column is left
    // out, a position in the file no longer equals an index into kColumns.
    if (std::string_view(kColumns[c].name) == shape.leave_out) continue;
    fields.push_back(Node(c, shape));
    written.push_back(c);
  }
  parquet::WriterProperties::Builder builder;
  builder.compression(parquet::Compression::SNAPPY);
  if (shape.page_rows > 0) {
    // The library looks at a page's size after each batch of levels, so with a limit of one byte a
    // page ends as soon as a batch is in it. The setting counts levels: 7 of them are seven rows
    // of a flat column but three and a half rows of int64_field.
    builder.write_batch_size(shape.page_rows)->data_pagesize(1);
  }
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path));
  std::unique_ptr<parquet::ParquetFileWriter> writer =
      parquet::ParquetFileWriter::Open(out, example_columns::Schema(fields),
                                       builder.build());
  for (int first_row = 0; first_row < example_columns::kExampleRowCount;
       first_row += shape.rows_per_group) {
    // Appending a row group closes the one before it, and NextColumn does the same for columns.
    // The file writer owns the row group, so the raw pointer is not deleted here.
    parquet::RowGroupWriter* const row_group = writer->AppendRowGroup();
    const int rows = std::min(shape.rows_per_group,
                              example_columns::kExampleRowCount - first_row);
    for (const size_t c : written) {
      // Converts rows to entries: 2 for int64_field, 1 for a column with one entry a row. The
      // second group of 30 rows thus starts at int64 entry 60 and takes 60 entries.
      const int per_row =
          kColumns[c].entries / example_columns::kExampleRowCount;
      // NextColumn hands out writers in schema order, so the columns must be visited in the order
      // in which their nodes were added.
      WriteColumn(c, *row_group->NextColumn(), shape, first_row * per_row,
                  int64_t{rows} * per_row,
                  std::make_index_sequence<kColumns.size()>());
    }
  }
  // Writes the footer, without which the file cannot be read. Called explicitly because the
  // writer's destructor would swallow an error.
  writer->Close();
}

// The run is given the test's own directory, so files can be named without a path and the expected
// lines do not depend on where the temporary directory is.
Outcome ReadCheck(const TempDir& dir, std::vector<std::string> arguments) {
  return RunProgram(dir.path(), {.executable = READ_CHECK_PROGRAM,
                                 .arguments = std::move(arguments)});
}

// The lines of a run's output, without their newlines.
std::vector<std::string> LinesOf(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

struct ShapeCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  Shape shape;
  std::vector<std::string> options;
  std::string line;  // read-check's whole line after "shape.parquet: "
  // 0 when the values came back, 1 when something is wrong or missing; 2 is kept for bad usage,
  // which BadOptionsAreOneUsageLine checks.
  int exit_status;
};

// Found by googletest through the argument's namespace, so it must stay beside ShapeCase. Without
// it a failure would show the case as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class ReadCheckShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(ReadCheckShape, SaysWhatCameBack) {
  const ShapeCase& c = GetParam();
  const TempDir dir;
  WriteShape(dir / "shape.parquet", c.shape);
  // The case's options go between the fixed ones and the file name. The output is then compared as
  // a whole, so a second line or a trailing note fails the test as well.
  std::vector<std::string> arguments{"--expect", "example"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  arguments.push_back("shape.parquet");
  const Outcome outcome = ReadCheck(dir, arguments);
  EXPECT_EQ(outcome.out, "shape.parquet: " + c.line + "\n") << outcome;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_status, c.exit_status);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadCheckShape,
    testing::Values(
        ShapeCase{
            "as_the_program_writes", {}, {}, "round trip (4250 values)", 0},
        ShapeCase{"int64_as_list_of_optional_elements",
                  {.int64_as_list = true},
                  {},
                  "round trip (4250 values)",
                  0},
        ShapeCase{"every_column_optional",
                  {.all_optional = true},
                  {},
                  "round trip (4250 values)",
                  0},
        ShapeCase{"row_groups_of_30_rows_and_small_pages",
                  {.rows_per_group = 30, .page_rows = 7},
                  {},
                  "round trip (4250 values)",
                  0},
        ShapeCase{"int96_as_named_stand_in",
                  {.int96_as_flba = true},
                  {"--stand-in", "int96_field=FIXED_LEN_BYTE_ARRAY"},
                  "round trip (4250 values)",
                  0},
        ShapeCase{"int96_as_stand_in_not_named",
                  {.int96_as_flba = true},
                  {},
                  "wrong value: int96_field: expected INT96, read "
                  "FIXED_LEN_BYTE_ARRAY",
                  1},
        ShapeCase{"int96_as_timestamp_micros_of_int64",
                  {.int96_held = "MICROS"},
                  {"--stand-in", "int96_field=INT64", "--timestamp-unit",
                   "int96_field=MICROS"},
                  "round trip (4250 values)",
                  0},
        // Moved 38 days back, the first rows' Julian days are negative.
        ShapeCase{"int96_cut_to_micros_and_moved_by_a_rebase",
                  {.int96_held = "INT96_MICROS", .int96_days_moved = -38},
                  {"--timestamp-unit", "int96_field=MICROS", "--days-moved",
                   "int96_field=-38"},
                  "round trip (4250 values)",
                  0},
        ShapeCase{"int96_as_the_next_day_less_a_day",
                  {.int96_held = "INT96_MICROS", .int96_next_day = true},
                  {"--timestamp-unit", "int96_field=MICROS"},
                  "round trip (4250 values)",
                  0},
        ShapeCase{"int96_moved_by_other_days_than_said",
                  {.int96_held = "INT96_MICROS", .int96_days_moved = -38},
                  {"--timestamp-unit", "int96_field=MICROS", "--days-moved",
                   "int96_field=-37"},
                  "wrong value: int96_field row 0: expected [4294967000, 0, "
                  "4294967261], read [4294967000, 0, 4294967260]",
                  1},
        ShapeCase{"int96_cut_to_micros_read_as_nanos",
                  {.int96_held = "INT96_MICROS"},
                  {},
                  "wrong value: int96_field row 0: expected [0, 1, 2], read "
                  "[4294967000, 0, 2]",
                  1},
        ShapeCase{"int96_timestamp_of_another_unit",
                  {.int96_held = "MILLIS"},
                  {"--stand-in", "int96_field=INT64", "--timestamp-unit",
                   "int96_field=MICROS"},
                  "wrong value: int96_field: expected INT64 TIMESTAMP(MICROS), "
                  "read INT64 Timestamp(isAdjustedToUTC=true, "
                  "timeUnit=milliseconds, is_from_converted_type=false, "
                  "force_set_converted_type=false)",
                  1},
        ShapeCase{"column_left_out_as_allowed",
                  {.leave_out = "int96_field"},
                  {"--allow-missing", "int96_field"},
                  "round trip (3750 values; left out: int96_field)",
                  0},
        ShapeCase{"column_left_out",
                  {.leave_out = "double_field"},
                  {"--allow-missing", "int96_field"},
                  "missing columns: double_field",
                  1},
        ShapeCase{"wrong_float",
                  {.wrong_column = 4, .wrong_entry = 100},
                  {},
                  "wrong value: float_field row 100: expected 110, read "
                  "111.100006",
                  1},
        ShapeCase{"wrong_second_entry_of_a_list_in_a_later_row_group",
                  {.int64_as_list = true,
                   .rows_per_group = 30,
                   .wrong_column = 2,
                   .wrong_entry = 101},
                  {},
                  "wrong value: int64_field row 50: expected "
                  "[100000000000000, 101000000000000], read "
                  "[100000000000000, 102000000000000]",
                  1},
        ShapeCase{"empty_list",
                  {.wrong_column = 2, .wrong_entry = 14, .empty_list = true},
                  {},
                  "wrong value: int64_field row 7: expected "
                  "[14000000000000, 15000000000000], read []",
                  1},
        ShapeCase{"null_for_a_value",
                  {.wrong_column = 6, .wrong_entry = 100},
                  {},
                  "wrong value: ba_field row 100: expected \"parquet100\", "
                  "read null",
                  1},
        ShapeCase{"value_for_a_null",
                  {.wrong_column = 6, .wrong_entry = 99},
                  {},
                  "wrong value: ba_field row 99: expected null, read "
                  "\"parquet100\"",
                  1}),
    [](const testing::TestParamInfo<ShapeCase>& info) {
      return info.param.name;
    });

// The summary's digests are of the values alone, in order: the same for a
// column whatever its levels, row groups and pages.
TEST(ReadCheckSummary, DigestsDependOnValuesAlone) {
  const TempDir dir;
  WriteShape(dir / "plain.parquet", {});
  WriteShape(dir / "reshaped.parquet", {.int64_as_list = true,
                                        .all_optional = true,
                                        .rows_per_group = 30,
                                        .page_rows = 7});
  // Row 3 of the double column gets the value of row 4, a single changed value that the digest has
  // to show.
  WriteShape(dir / "wrong.parquet", {.wrong_column = 5, .wrong_entry = 3});
  const Outcome outcome =
      ReadCheck(dir, {"plain.parquet", "reshaped.parquet", "wrong.parquet"});
  // Without --expect there is nothing to compare the values with, so even the file with the wrong
  // value counts as read and the status is 0.
  ASSERT_EQ(outcome.exit_status, 0) << outcome;
  // Finds the file's line, then the column in it, then the 16 characters after "digest ". A search
  // that starts from npos finds nothing, so the three results can be checked together at the end.
  // The space after the path keeps "int64_field" from matching "int64_field.list.element".
  const auto digest = [&](const std::string& file, const std::string& path) {
    const size_t line = outcome.out.find(file + ": read: ");
    const size_t column = outcome.out.find("; " + path + " ", line);
    const size_t at = outcome.out.find("digest ", column);
    if (line == std::string::npos || column == std::string::npos ||
        at == std::string::npos) {
      return std::string("none");
    }
    return outcome.out.substr(at + 7, 16);
  };
  // Has to come with the comparison below, which would also hold if both lookups gave "none".
  EXPECT_NE(digest("plain.parquet", "int64_field"), "none") << outcome;
  EXPECT_EQ(digest("plain.parquet", "int64_field"),
            digest("reshaped.parquet", "int64_field.list.element"));
  EXPECT_EQ(digest("plain.parquet", "double_field"),
            digest("reshaped.parquet", "double_field"));
  EXPECT_NE(digest("plain.parquet", "double_field"),
            digest("wrong.parquet", "double_field"));
  // 500 rows in groups of 30 make 16 full groups and one of 20.
  EXPECT_NE(outcome.out.find("reshaped.parquet: read: 17 row groups, 500 rows"),
            std::string::npos)
      << outcome;
}

// A file that is not Parquet, one that crashes the reader and one that
// hangs it each end in their one line, and the files after them are read.
TEST(ReadCheckFailures, EachFileEndsInItsOwnLine) {
  const TempDir dir;
  WriteShape(dir / "good.parquet", {});
  WriteShape(dir / "crashes.parquet", {});
  WriteShape(dir / "hangs.parquet", {});
  WriteFileBytes(dir / "text.parquet", "not a Parquet file\n");
  const Outcome outcome = ReadCheck(
      dir, {"--expect", "example", "--seconds", "1", "--abort-in", "crashes",
            "--hang-in", "hangs", "text.parquet", "crashes.parquet",
            "hangs.parquet", "missing.parquet", "good.parquet"});
  EXPECT_EQ(outcome.exit_status, 1) << outcome;
  EXPECT_EQ(outcome.err, "");
  const std::vector<std::string> lines = LinesOf(outcome.out);
  ASSERT_EQ(lines.size(), 5U) << outcome;
  EXPECT_EQ(lines[0].rfind("text.parquet: unreadable: ", 0), 0U) << lines[0];
  EXPECT_NE(lines[0].find("magic bytes"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "crashes.parquet: crash: killed by signal 6 (Aborted)");
  EXPECT_EQ(lines[2], "hangs.parquet: hang: no result after 1 s");
  EXPECT_EQ(lines[3].rfind("missing.parquet: unreadable: ", 0), 0U) << lines[3];
  EXPECT_EQ(lines[4], "good.parquet: round trip (4250 values)");
}

TEST(ReadCheckFailures, JsonHasOneObjectPerFile) {
  const TempDir dir;
  WriteShape(dir / "left-out.parquet", {.leave_out = "flba_field"});
  const Outcome outcome =
      ReadCheck(dir, {"--expect", "example", "--json", "left-out.parquet"});
  EXPECT_EQ(outcome.exit_status, 1) << outcome;
  // The text stops before the closing brace, so fields may be added after "missing" without
  // breaking the test. "values" counts what was read: 4250 less the 500 of flba_field.
  EXPECT_NE(outcome.out.find("{\"file\": \"left-out.parquet\", \"outcome\": "
                             "\"missing columns\", \"values\": 3750, "
                             "\"message\": \"flba_field\", \"row_groups\": 1, "
                             "\"rows\": 500, \"missing\": [\"flba_field\"]"),
            std::string::npos)
      << outcome;
}

TEST(ReadCheckFailures, BadOptionsAreOneUsageLine) {
  const TempDir dir;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {},
           {"--expect", "everything", "a.parquet"},
           {"--allow-missing", "no_such_field", "a.parquet"},
           {"--stand-in", "int96_field=INT128", "a.parquet"},
           {"--timestamp-unit", "int32_field=MICROS", "a.parquet"},
           {"--timestamp-unit", "int96_field=SECONDS", "a.parquet"},
           {"--days-moved", "int96_field=-3x", "a.parquet"},
           {"--seconds", "0", "a.parquet"},
           {"--seconds"},
           {"--no-such-option", "a.parquet"},
           {"--max-memory", "1GB", "a.parquet"},
           {"--max-memory", "KiB", "a.parquet"},
           // What CLI11 would take by itself: "" as 0 seconds, a flag's
           // value, a short option.
           {"--seconds", "", "a.parquet"},
           {"--json=maybe", "a.parquet"},
           {"-j", "a.parquet"},
           {"--json", "--jsonl", "a.parquet"},
           {"--footer-only", "--verify", "a.parquet"},
           {"--footer-only", "--expect", "example", "a.parquet"},
           {"--files-from"},
           {"--files-from", "no-such-list.txt"}}) {
    const Outcome outcome = ReadCheck(dir, arguments);
    EXPECT_EQ(outcome.exit_status, 2) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("read-check: ", 0), 0U) << outcome;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1)
        << outcome;
  }
}

// --help and --version answer on standard output, and a size takes K, M, G
// as well as KiB, MiB, GiB. Help lists every option users give, each with
// what it does, and none of those read-check gives its children.
TEST(ReadCheckOptions, HelpVersionAndSizes) {
  const TempDir dir;
  const Outcome help = ReadCheck(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0) << help;
  EXPECT_EQ(help.out.rfind("usage: read-check ", 0), 0U) << help;
  EXPECT_EQ(help.err, "");
  // Below the usage line. CLI11 releases lay the options out differently:
  // only each one's name and value are held to.
  const std::string options = help.out.substr(help.out.find('\n'));
  for (const char* option :
       {"--verify ", "--max-memory SIZE ", "--stand-in COLUMN=PHYSICAL_TYPE",
        "--buffered-stream SIZE ", "--library ", "--footer-only ", "--jsonl ",
        "--files-from FILE|- ", "--file-systems "}) {
    EXPECT_NE(options.find(option), std::string::npos) << option << help;
  }
  for (const char* hidden :
       {"--read-one", "--abort-in", "--hang-in", "--size"}) {
    EXPECT_EQ(help.out.find(hidden), std::string::npos) << hidden;
  }
  const Outcome version = ReadCheck(dir, {"--version"});
  EXPECT_EQ(version.exit_status, 0) << version;
  EXPECT_NE(version.out.find(") for libparquet "), std::string::npos)
      << version;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
  for (const char* size : {"1GiB", "64K", "512MiB", "2G", "1048576"}) {
    const Outcome outcome = ReadCheck(dir, {"--max-memory", size, "--library"});
    EXPECT_EQ(outcome.exit_status, 0) << size << ": " << outcome;
  }
}

// One BYTE_ARRAY value of `bytes` zero bytes, ZSTD-compressed into a small
// page: reading it takes that much memory, honestly.
void WriteLargeValue(const std::filesystem::path& path, const int64_t bytes) {
  const parquet::schema::NodeVector fields = {PrimitiveNode::Make(
      "large", Repetition::REQUIRED, parquet::Type::BYTE_ARRAY)};
  parquet::WriterProperties::Builder builder;
  // Without a dictionary the value goes straight into the data page, and the zeros shrink to a
  // small part of their size on disk.
  builder.compression(parquet::Compression::ZSTD)->disable_dictionary();
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path));
  std::unique_ptr<parquet::ParquetFileWriter> writer =
      parquet::ParquetFileWriter::Open(out, example_columns::Schema(fields),
                                       builder.build());
  const std::vector<uint8_t> zeros(bytes);
  // Holds only a pointer and a 32-bit length, so `zeros` has to stay alive during the write and
  // `bytes` must fit in 32 bits.
  const parquet::ByteArray value(static_cast<uint32_t>(bytes), zeros.data());
  // One level, and no level arrays, because the column is REQUIRED. The cast has to match the
  // BYTE_ARRAY type of the node above.
  static_cast<parquet::ByteArrayWriter*>(writer->AppendRowGroup()->NextColumn())
      ->WriteBatch(1, nullptr, nullptr, &value);
  writer->Close();
}

// Under a ceiling, a file that truly takes more memory than the ceiling is
// reported as such, and the same file reads under a ceiling above it; the
// peak and the time are measured.
TEST(ReadCheckCeiling, TellsAFileOverTheCeilingFromOneThatReads) {
  const TempDir dir;
  WriteLargeValue(dir / "large.parquet", int64_t{128} << 20);
  // Under the sanitizers the ceiling is on the whole resident size, and
  // the sanitized child holds 35 MiB before it reads: the ceiling stays
  // above that and well below the value.
  const Outcome low =
      ReadCheck(dir, {"--max-memory", "64M", "--json", "large.parquet"});
  EXPECT_EQ(low.exit_status, 1) << low;
  EXPECT_NE(low.out.find("\"outcome\": \"over the memory ceiling\""),
            std::string::npos)
      << low;
  const Outcome high = ReadCheck(dir, {"--max-memory", "1G", "large.parquet"});
  EXPECT_EQ(high.exit_status, 0) << high;
  EXPECT_NE(high.out.find("large.parquet: read: 1 row group, 1 rows; large "
                          "BYTE_ARRAY, 1 values, 0 nulls"),
            std::string::npos)
      << high;
  // The value's 128 MiB were resident at the peak.
  const size_t peak = high.out.find("[peak ");
  ASSERT_NE(peak, std::string::npos) << high;
  EXPECT_GE(std::stod(high.out.substr(peak + 6)), 128.0) << high;
}

// A guard the release has narrows what reads; the list names the guards.
TEST(ReadCheckCeiling, GuardsAreTheReleasesReaderSettings) {
  const TempDir dir;
  const Outcome guards = ReadCheck(dir, {"--guards"});
  EXPECT_EQ(guards.exit_status, 0) << guards;
  EXPECT_NE(guards.out.find("--buffered-stream\n"), std::string::npos);
  WriteShape(dir / "example.parquet", {});
  // The guards offered depend on the library release, so this part runs only when the option is
  // listed. The line break makes the search match the end of the option's name.
  if (guards.out.find("--thrift-string-limit\n") != std::string::npos) {
    // The footer stores column names as Thrift strings, and "int96_field" with its 11 characters
    // is already over a limit of 8, so the file is refused before any value is read.
    const Outcome limited =
        ReadCheck(dir, {"--thrift-string-limit", "8", "example.parquet"});
    EXPECT_EQ(limited.exit_status, 1) << limited;
    EXPECT_EQ(limited.out.rfind("example.parquet: unreadable: ", 0), 0U)
        << limited;
  }
  // Buffering changes how the bytes are fetched, not what they say, so the full comparison must
  // still succeed.
  const Outcome buffered = ReadCheck(
      dir,
      {"--expect", "example", "--buffered-stream", "4K", "example.parquet"});
  EXPECT_EQ(buffered.out, "example.parquet: round trip (4250 values)\n")
      << buffered;
}

// --files-from takes FILEs one a line, blank lines left out, after those
// given, from a file or from standard input.
TEST(ReadCheckInputs, FilesFromAFileAndStandardInput) {
  const TempDir dir;
  WriteShape(dir / "a.parquet", {});
  WriteShape(dir / "b.parquet", {.leave_out = "flba_field"});
  WriteFileBytes(dir / "list.txt", "b.parquet\n\n  \nmissing.parquet\r\n");
  const std::vector<std::string> arguments{
      "--expect", "example", "--allow-missing", "flba_field", "a.parquet"};
  for (const bool standard_input : {false, true}) {
    struct Run run{.executable = READ_CHECK_PROGRAM, .arguments = arguments};
    run.arguments.insert(run.arguments.end(),
                         {"--files-from", standard_input ? "-" : "list.txt"});
    if (standard_input)
      run.wrapper = {"sh", "-c", "exec \"$@\" <list.txt", "sh"};
    const Outcome outcome = RunProgram(dir.path(), run);
    EXPECT_EQ(outcome.exit_status, 1) << outcome;
    const std::vector<std::string> lines = LinesOf(outcome.out);
    ASSERT_EQ(lines.size(), 3U) << outcome;
    EXPECT_EQ(lines[0], "a.parquet: round trip (4250 values)");
    EXPECT_EQ(lines[1],
              "b.parquet: round trip (3750 values; left out: flba_field)");
    EXPECT_EQ(lines[2].rfind("missing.parquet: unreadable: IOError: ", 0), 0U)
        << lines[2];
  }
}

// What differs from one read of a file to the next, as 0. (No std::regex:
// GCC 12 warns of its own headers under the sanitizers.)
std::string Steady(const std::string& json) {
  std::string steady;
  size_t from = 0;
  for (size_t at; (at = json.find("\": ", from)) != std::string::npos;) {
    const size_t value = at + 3;
    steady += json.substr(from, value - from);
    const size_t name = json.rfind('"', at - 1);
    const std::string field = json.substr(name + 1, at - name - 1);
    from = value;
    if (field == "peak_rss_bytes" || field == "seconds") {
      steady += "0";
      from = json.find_first_not_of("0123456789.", value);
      if (from == std::string::npos) from = json.size();
    }
  }
  return steady + json.substr(from);
}

// The whole number after `words` in `text`; -1 where there is none.
int NumberAfter(const std::string& text, const std::string& words) {
  const size_t at = text.find(words);
  if (at == std::string::npos) return -1;
  const size_t digits = at + words.size();
  if (digits >= text.size() ||
      !std::isdigit(static_cast<unsigned char>(text[digits])))
    return -1;
  return std::stoi(text.substr(digits));
}

// --jsonl writes the objects --json's array holds, one a line, in the
// order given, each as its file ends: a file that hangs does not hold back
// the line of the file before it.
TEST(ReadCheckInputs, JsonlIsOneLineOfJsonsObjectPerFile) {
  const TempDir dir;
  WriteShape(dir / "good.parquet", {});
  WriteShape(dir / "left-out.parquet", {.leave_out = "flba_field"});
  WriteFileBytes(dir / "text.parquet", "not a Parquet file\n");
  const std::vector<std::string> files{"left-out.parquet", "text.parquet",
                                       "good.parquet", "missing.parquet"};
  std::vector<std::string> arguments{"--expect", "example", "--verify"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  std::vector<std::string> json = arguments;
  json.insert(json.begin(), "--json");
  std::vector<std::string> jsonl = arguments;
  jsonl.insert(jsonl.begin(), "--jsonl");
  const Outcome array = ReadCheck(dir, json);
  const Outcome lines = ReadCheck(dir, jsonl);
  EXPECT_EQ(lines.exit_status, 1) << lines;
  EXPECT_EQ(lines.exit_status, array.exit_status);
  EXPECT_EQ(lines.err, "");
  const std::vector<std::string> objects = LinesOf(lines.out);
  ASSERT_EQ(objects.size(), files.size()) << lines;
  std::string joined = "[";
  for (size_t f = 0; f < objects.size(); ++f) {
    EXPECT_EQ(objects[f].rfind("{\"file\": \"" + files[f] + "\", ", 0), 0U)
        << objects[f];
    joined += (f == 0 ? "\n" : ",\n") + objects[f];
  }
  EXPECT_EQ(Steady(joined + "\n]\n"), Steady(array.out));

  WriteShape(dir / "hangs.parquet", {});
  const Outcome killed = RunProgram(
      dir.path(), {.executable = READ_CHECK_PROGRAM,
                   .arguments = {"--jsonl", "--hang-in", "hangs", "--seconds",
                                 "30", "good.parquet", "hangs.parquet"},
                   .timeout_seconds = 10});
  EXPECT_TRUE(killed.timed_out) << killed;
  ASSERT_EQ(LinesOf(killed.out).size(), 1U) << killed;
  EXPECT_EQ(
      killed.out.rfind("{\"file\": \"good.parquet\", \"outcome\": \"read\"", 0),
      0U)
      << killed;
}

// A directory ending in "/" stands for the files under it at any depth,
// in key order, but names starting with "_" or "." (_SUCCESS, .crc); one
// that cannot be listed is one line. A file:// URI lists through the
// library's file system, its files keeping their URIs.
TEST(ReadCheckInputs, DirectoryStandsForItsFilesInKeyOrder) {
  const TempDir dir;
  std::filesystem::create_directories(dir / "lake/a");
  WriteShape(dir / "lake/b.parquet", {});
  WriteShape(dir / "lake/a/z.parquet", {});
  WriteFileBytes(dir / "lake/c.txt", "not a Parquet file\n");
  for (const char* left_out : {"lake/_SUCCESS", "lake/.hidden.parquet",
                               "lake/a/.z.parquet.crc", "lake/a/_metadata"}) {
    WriteFileBytes(dir / left_out, "");
  }
  const std::string uri = "file://" + (dir / "lake").string() + "/";
  const Outcome outcome = ReadCheck(
      dir, {"--footer-only", "lake/", "nothing/", uri, uri + "nothing/"});
  EXPECT_EQ(outcome.exit_status, 1) << outcome;
  const std::vector<std::string> lines = LinesOf(outcome.out);
  const std::vector<std::string> starts{
      "lake/a/z.parquet: footer read: ",
      "lake/b.parquet: footer read: ",
      "lake/c.txt: unreadable: ",
      "nothing/: unreadable: cannot list nothing/: No such file or directory",
      uri + "a/z.parquet: footer read: ",
      uri + "b.parquet: footer read: ",
      uri + "c.txt: unreadable: ",
      uri + "nothing/: unreadable: IOError: "};
  ASSERT_EQ(lines.size(), starts.size()) << outcome;
  for (size_t l = 0; l < lines.size(); ++l) {
    EXPECT_EQ(lines[l].rfind(starts[l], 0), 0U) << lines[l];
  }
}

// A file whose every kind of metadata is known from how it was written.
void WriteKinds(const std::filesystem::path& path) {
  const parquet::schema::NodeVector fields = {
      PrimitiveNode::Make("with", Repetition::REQUIRED, parquet::Type::INT64),
      PrimitiveNode::Make("without", Repetition::OPTIONAL,
                          parquet::Type::BYTE_ARRAY)};
  parquet::WriterProperties::Builder builder;
  builder.disable_statistics("without")->disable_dictionary("without");
#if ARROW_VERSION_MAJOR >= 12
  builder.enable_write_page_index();
#endif
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path));
  const auto key_values = std::make_shared<arrow::KeyValueMetadata>(
      std::vector<std::string>{"written by"},
      std::vector<std::string>{"read_check_test"});
  std::unique_ptr<parquet::ParquetFileWriter> writer =
      parquet::ParquetFileWriter::Open(out, example_columns::Schema(fields),
                                       builder.build(), key_values);
  for (int r = 0; r < 3; ++r) {
    parquet::RowGroupWriter* const row_group = writer->AppendRowGroup();
    const std::vector<int64_t> numbers{r, r + 1};
    static_cast<parquet::Int64Writer*>(row_group->NextColumn())
        ->WriteBatch(2, nullptr, nullptr, numbers.data());
    const std::vector<int16_t> defined{1, 0};
    const parquet::ByteArray text("t");
    static_cast<parquet::ByteArrayWriter*>(row_group->NextColumn())
        ->WriteBatch(2, defined.data(), nullptr, &text);
  }
  writer->Close();
}

// --footer-only's census: the writer, leaf columns, row groups and rows as
// the library reads them, and the kinds of metadata as the file holds
// them, in the line and in the JSON.
TEST(ReadCheckFooterOnly, CensusOfAFileOfKnownKinds) {
  const TempDir dir;
  WriteKinds(dir / "kinds.parquet");
  const std::shared_ptr<parquet::FileMetaData> metadata =
      parquet::ParquetFileReader::OpenFile((dir / "kinds.parquet").string())
          ->metadata();
  const std::string created_by = metadata->created_by();
  // Size statistics are written where the release has them: for the
  // optional BYTE_ARRAY column's chunks.
  int size_statistics = 0;
#if __has_include(<parquet/size_statistics.h>)
  for (int r = 0; r < metadata->num_row_groups(); ++r) {
    for (int c = 0; c < metadata->num_columns(); ++c) {
      size_statistics +=
          metadata->RowGroup(r)->ColumnChunk(c)->size_statistics() ? 1 : 0;
    }
  }
#endif
  const Outcome line = ReadCheck(dir, {"--footer-only", "kinds.parquet"});
  EXPECT_EQ(line.exit_status, 0) << line;
  // The page index is written from Arrow 12 on: an offset index for every
  // chunk, a column index for those with statistics.
  const std::string index = ARROW_VERSION_MAJOR >= 12
                                ? "column index 3, offset index 6"
                                : "column index 0, offset index 0";
  EXPECT_EQ(line.out,
            "kinds.parquet: footer read: 3 row groups, 6 rows, 2 leaf "
            "columns; created by " +
                created_by + "; 6 chunks: statistics 3, " + index +
                ", bloom filter 0, size statistics " +
                std::to_string(size_statistics) +
                ", dictionary page 3; key-value metadata\n");
  const Outcome json =
      ReadCheck(dir, {"--footer-only", "--jsonl", "kinds.parquet"});
  EXPECT_NE(json.out.find("\"outcome\": \"footer read\""), std::string::npos)
      << json;
  EXPECT_NE(json.out.find(
                "\"census\": {\"created_by\": \"" + created_by +
                "\", \"schema\": [{\"path\": \"with\", \"type\": \"INT64\"}, "
                "{\"path\": \"without\", \"type\": \"BYTE_ARRAY\"}], "
                "\"row_groups\": 3, \"rows\": 6, \"kinds\": {\"chunks\": 6, "
                "\"statistics\": 3, "),
            std::string::npos)
      << json;
  EXPECT_NE(json.out.find("\"dictionary_page\": 3, \"key_value_metadata\": "
                          "true}}}\n"),
            std::string::npos)
      << json;
}

// Other writers' files: the census says what libparquet reads of each
// footer, and no fewer chunks with statistics or a dictionary page than
// the library sees.
TEST(ReadCheckFooterOnly, CensusOfOtherWritersFiles) {
  const TempDir dir;
  for (const char* name : {"parquet-java/gzip.default.v1.parquet",
                           "duckdb/brotli.default.v1.parquet",
                           "parquet-java-1.10/gzip.default.v1.parquet",
                           "fastparquet/gzip.default.v1.parquet"}) {
    const std::string file = std::string(READER_WRITER_CORPUS) + "/" + name;
    if (!std::filesystem::exists(file)) {
      ADD_FAILURE() << file << " is not in the corpus";
      continue;
    }
    const std::shared_ptr<parquet::FileMetaData> metadata =
        parquet::ParquetFileReader::OpenFile(file)->metadata();
    int statistics = 0;
    int dictionary_pages = 0;
    for (int r = 0; r < metadata->num_row_groups(); ++r) {
      for (int c = 0; c < metadata->num_columns(); ++c) {
        const auto chunk = metadata->RowGroup(r)->ColumnChunk(c);
        statistics += chunk->is_stats_set() ? 1 : 0;
        dictionary_pages += chunk->has_dictionary_page() ? 1 : 0;
      }
    }
    const Outcome outcome = ReadCheck(dir, {"--footer-only", file});
    EXPECT_EQ(outcome.exit_status, 0) << outcome;
    const int chunks = metadata->num_row_groups() * metadata->num_columns();
    const std::string groups = std::to_string(metadata->num_row_groups());
    EXPECT_EQ(outcome.out.rfind(
                  file + ": footer read: " + groups +
                      (groups == "1" ? " row group, " : " row groups, ") +
                      std::to_string(metadata->num_rows()) + " rows, " +
                      std::to_string(metadata->num_columns()) +
                      " leaf columns; created by " + metadata->created_by() +
                      "; " + std::to_string(chunks) + " chunks: statistics ",
                  0),
              0U)
        << outcome;
    const int statistics_said = NumberAfter(outcome.out, "chunks: statistics ");
    EXPECT_GE(statistics_said, statistics) << outcome;
    EXPECT_LE(statistics_said, chunks) << outcome;
    EXPECT_EQ(NumberAfter(outcome.out, "dictionary page "), dictionary_pages)
        << outcome;
  }
}

// The folder of the libarrow loaded.
std::filesystem::path LibarrowFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&arrow::default_memory_pool), &info) ==
          0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::path(info.dli_fname).parent_path();
}

// --file-systems names the schemes this build opens, each module among the
// libarrow's own files; a scheme it names opens (here: fails to reach a
// server), one it does not is one line naming the scheme and the library,
// for each file.
TEST(ReadCheckFileSystems, SchemesListedAreTheSchemesThatOpen) {
  const TempDir dir;
  const Outcome listed = ReadCheck(dir, {"--file-systems"});
  EXPECT_EQ(listed.exit_status, 0) << listed;
  EXPECT_EQ(listed.err, "");
  const std::vector<std::string> lines = LinesOf(listed.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "file");
  std::vector<std::string> schemes;
  for (const std::string& line : lines) {
    // SCHEME, or SCHEME libarrow_NAME.so.VERSION
    const size_t blank = line.find(' ');
    const std::string scheme = line.substr(0, blank);
    EXPECT_FALSE(scheme.empty()) << line;
    EXPECT_EQ(scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos)
        << line;
    schemes.push_back(scheme);
    if (blank == std::string::npos) continue;
    const std::string module = line.substr(blank + 1);
    EXPECT_EQ(module.rfind("libarrow_", 0), 0U) << line;
    EXPECT_NE(module.find(".so."), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::exists(LibarrowFolder() / module)) << line;
  }
  const Outcome library = ReadCheck(dir, {"--library"});
  const std::string release = library.out.substr(0, library.out.find(' '));
  std::string source = library.out.substr(release.size() + 1);
  source = source.substr(0, source.find_first_of(" \n"));
  const std::string s3 =
      "s3://bucket/key.parquet?endpoint_override=127.0.0.1:1&scheme=http&"
      "region=us-east-1";
  const Outcome opened = RunProgram(
      dir.path(),
      {.executable = READ_CHECK_PROGRAM,
       .arguments = {"--seconds", "30", s3, s3 + "&x", "nofs://host/x.parquet"},
       // No credentials to look for, on no machine's metadata service.
       .environment = {"AWS_ACCESS_KEY_ID=none", "AWS_SECRET_ACCESS_KEY=none",
                       "AWS_EC2_METADATA_DISABLED=true"}});
  EXPECT_EQ(opened.exit_status, 1) << opened;
  const std::vector<std::string> results = LinesOf(opened.out);
  ASSERT_EQ(results.size(), 3U) << opened;
  const auto no_file_system = [&](const std::string& scheme) {
    return ": unreadable: no file system for " + scheme + ":// in libarrow " +
           release + " (" + source + ")";
  };
  const bool has_s3 =
      std::find(schemes.begin(), schemes.end(), "s3") != schemes.end();
  for (size_t r = 0; r < 2; ++r) {
    if (has_s3) {
      EXPECT_EQ(results[r].find("no file system"), std::string::npos)
          << results[r];
      EXPECT_NE(results[r].find(": unreadable: "), std::string::npos)
          << results[r];
    } else {
      EXPECT_EQ(results[r], (r == 0 ? s3 : s3 + "&x") + no_file_system("s3"));
    }
  }
  EXPECT_EQ(results[2], "nofs://host/x.parquet" + no_file_system("nofs"));
}

}  // namespace
}  // namespace reader_writer_test
