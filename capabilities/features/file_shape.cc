// The shape of a file: several row groups, begun by row count, buffered or
// by the writer's own limit; what the footer says of the file (key-value
// metadata, created_by, the number of rows, sorting columns, size
// statistics); and pages cut by content.
#include <arrow/buffer.h>
#include <arrow/io/memory.h>
#include <arrow/util/config.h>
#include <arrow/util/key_value_metadata.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/column_page.h>
#include <parquet/exception.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if ARROW_VERSION >= 19000000
#include <parquet/page_index.h>
#include <parquet/size_statistics.h>
#endif
#if ARROW_VERSION >= 21000000
#include <arrow/array.h>
#include <arrow/builder.h>
#include <arrow/memory_pool.h>
#endif

#include "example_columns.h"
#include "example_file.h"
#include "feature_cases.h"
#include "report_text.h"

namespace capabilities {
namespace {

using example_columns::kColumns;
using example_columns::kExampleRowCount;
using tool_support::JsonString;

// Each case writes columns to an in-memory Parquet file, reads the values back, then holds the
// footer, the page index or the raw page bytes against figures worked out from the source data. A
// mismatch throws CheckFailure; otherwise the case returns a Result with an outcome, a sentence
// and details whose values are JSON text. Cases on the example's columns set up an ExampleWrite
// and mostly go through WriteAndCompare, while content-defined chunking writes its own INT64
// column. Where the Arrow release lacks a feature, a version check or overload resolution leads to
// kNotOffered instead. FileShapeCases, at the end, is the way in from outside.
constexpr int64_t kRowsPerRowGroup = 128;
// 500 rows in row groups of 128: 128, 128, 128 and 116.
constexpr int kExpectedRowGroups = 4;

// The footer must count kExpectedRowGroups row groups of kRowsPerRowGroup
// rows, the last one of what is left.
void CheckRowGroupRows(const parquet::FileMetaData& metadata) {
  // The count is checked first because the loop below indexes row groups up to the constant, not
  // up to what the footer has. With fewer row groups it would ask for one that is not there.
  if (metadata.num_row_groups() != kExpectedRowGroups) {
    throw CheckFailure("the footer has " +
                       Count(metadata.num_row_groups(), "row group") +
                       ", not " + std::to_string(kExpectedRowGroups));
  }
  for (int g = 0; g < kExpectedRowGroups; ++g) {
    const int64_t rows = metadata.RowGroup(g)->num_rows();
    // For g = 3, the last one, this is 500 - 3 * 128 = 116; for g = 0 to 2 it is 128.
    const int64_t wanted =
        g + 1 < kExpectedRowGroups
            ? kRowsPerRowGroup
            : kExampleRowCount - (kExpectedRowGroups - 1) * kRowsPerRowGroup;
    if (rows != wanted) {
      throw CheckFailure("row group " + std::to_string(g) + " has " +
                         Count(rows, "row") + ", not " +
                         std::to_string(wanted));
    }
  }
  // The file's total is a footer field of its own, not a sum over the row groups, so it can be
  // wrong even when every row group's count is right.
  if (metadata.num_rows() != kExampleRowCount) {
    throw CheckFailure("the footer counts " +
                       Count(metadata.num_rows(), "row") + ", not " +
                       std::to_string(kExampleRowCount));
  }
}

// The example's columns written with these settings (and the case's wrong
// entry, for its tests), kept as the case's file and read back whole; the
// reader, for what the case checks beyond the values.
std::unique_ptr<parquet::ParquetFileReader> WriteAndCompare(
    const FeatureContext& context,
    const std::shared_ptr<parquet::WriterProperties>& properties,
    ExampleWrite write, const std::string& suffix = "") {
  // `write` is taken by value, so setting the wrong entry here does not reach the caller's copy.
  write.wrong_entry = context.wrong_entry();
  const std::shared_ptr<arrow::Buffer> file =
      WriteExampleFile(properties, write);
  // Keep comes before the reading, so a file that fails to open or to compare has already been
  // handed over.
  context.Keep(*file, suffix);
  std::unique_ptr<parquet::ParquetFileReader> reader = OpenInMemory(file);
  CompareExampleFile(*reader);
  return reader;
}

// The example's columns in row groups of kRowsPerRowGroup rows, read back
// whole; the footer must count the row groups and their rows.
Result RowGroups(const FeatureContext& context, const bool buffered) {
  // Both variants go through the same path and differ only in `buffered`, so they must meet the
  // same row group counts.
  ExampleWrite write;
  write.rows_per_row_group = kRowsPerRowGroup;
  write.buffered = buffered;
  write.batch = 50;
  const auto reader = WriteAndCompare(
      context, parquet::WriterProperties::Builder().build(), write);
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  CheckRowGroupRows(*metadata);
  return {Outcome::kRoundTrip,
          Count(metadata->num_row_groups(), "row group"),
          {},
          {{"row_groups", std::to_string(metadata->num_row_groups())}}};
}

// All 500 rows into one buffered row group, with the writer's own limit
// of kRowsPerRowGroup rows: a writer that applies the limit begins the
// next row group itself. The typed column writers have so far left that
// to their caller (parquet::arrow's writer applies it), which the case
// reports as not offered, with what the file held.
Result MaxRowGroupLength(const FeatureContext& context) {
  // rows_per_row_group is left alone here, unlike in RowGroups, so that a row group boundary could
  // only come from the limit in the properties.
  ExampleWrite write;
  write.buffered = true;
  write.batch = 50;
  const auto reader =
      WriteAndCompare(context,
                      parquet::WriterProperties::Builder()
                          .max_row_group_length(kRowsPerRowGroup)
                          ->build(),
                      write);
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  // Only exactly one row group with all 500 rows counts as the limit not being applied. Any other
  // split has to pass CheckRowGroupRows, so two row groups of 250 rows would fail the case and not
  // be reported as not offered.
  if (metadata->num_row_groups() == 1 &&
      metadata->RowGroup(0)->num_rows() == kExampleRowCount) {
    // The values have already been compared by WriteAndCompare, so this outcome speaks of the
    // limit alone. CAPABILITIES_ARROW_RELEASE is joined to its neighbours as adjacent literals and
    // so has to expand to a string literal.
    return {Outcome::kNotOffered,
            "Arrow " CAPABILITIES_ARROW_RELEASE
            "'s typed column writers leave max_row_group_length to their "
            "caller: 500 rows written into one buffered row group stay one "
            "row group with a limit of " +
                std::to_string(kRowsPerRowGroup),
            {},
            {{"row_groups", "1"}}};
  }
  CheckRowGroupRows(*metadata);
  return {Outcome::kRoundTrip,
          Count(metadata->num_row_groups(), "row group") +
              " begun by the writer at " + std::to_string(kRowsPerRowGroup) +
              " rows",
          {},
          {{"row_groups", std::to_string(metadata->num_row_groups())}}};
}

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The library's constructor takes keys and values as two lists matched by position. Pushing to
// both in the same step keeps them equally long and in the order of `pairs`.
std::shared_ptr<const parquet::KeyValueMetadata> MakeKeyValues(
    const KeyValues& pairs) {
  std::vector<std::string> keys;
  std::vector<std::string> values;
  for (const auto& [key, value] : pairs) {
    keys.push_back(key);
    values.push_back(value);
  }
  return std::make_shared<const parquet::KeyValueMetadata>(keys, values);
}

// Order and repeated keys are kept as the footer has them; a map would hide both, and the callers
// check for both.
KeyValues ReadKeyValues(const parquet::FileMetaData& metadata) {
  KeyValues pairs;
  const std::shared_ptr<const parquet::KeyValueMetadata>& found =
      metadata.key_value_metadata();
  // A footer without key-value metadata gives a null pointer. It becomes an empty list, which then
  // fails the caller's comparison with a readable message instead of a null dereference.
  if (found == nullptr) return pairs;
  for (int64_t i = 0; i < found->size(); ++i) {
    pairs.emplace_back(found->key(i), found->value(i));
  }
  return pairs;
}

std::string ShowKeyValues(const KeyValues& pairs) {
  std::string text = "[";
  for (const auto& [key, value] : pairs) {
    // The text starts as "[", so a size above 1 means a pair is already there and a comma is due.
    text += (text.size() > 1 ? ", " : "") + JsonString(key) + ": " +
            JsonString(value);
  }
  return text + "]";
}

// Keys alone, as a JSON array that goes into a Result's details unquoted. As in ShowKeyValues, the
// opening bracket makes the size 1 before the first key.
std::string JsonKeys(const KeyValues& pairs) {
  std::string json = "[";
  for (const auto& pair : pairs) {
    json += (json.size() > 1 ? ", " : "") + JsonString(pair.first);
  }
  return json + "]";
}

// Keys out of order, an empty value, values and keys beyond ASCII and a
// value with a zero byte: the footer's strings are bytes.
const KeyValues& OpenKeyValues() {
  // Built once, on the first call, so the list given to the writer and the list expected back are
  // the same object. The explicit length 9 (4 + 1 + 4) is needed for "zero\0byte": built from the
  // bare literal, the string would end at the zero byte and hold only "zero".
  static const KeyValues pairs = {
      {"writer", "reader-writer capability check"},
      {"empty", ""},
      {"Größe", "groß"},
      {"名前", "値 ✓"},
      {"a-after-z", std::string("zero\0byte", 9)},
      {"", "empty key"},
  };
  return pairs;
}

// Key-value metadata given to the writer at Open: read back exactly, in
// order.
Result KeyValueMetadata(const FeatureContext& context) {
  ExampleWrite write;
  write.key_value_metadata = MakeKeyValues(OpenKeyValues());
  const auto reader = WriteAndCompare(
      context, parquet::WriterProperties::Builder().build(), write);
  const KeyValues found = ReadKeyValues(*reader->metadata());
  // Vectors of pairs compare element by element, so a changed order fails as well as a changed
  // byte. std::string compares by length, so bytes after the zero byte count too.
  if (found != OpenKeyValues()) {
    throw CheckFailure("the footer's key-value metadata is " +
                       ShowKeyValues(found) + ", not " +
                       ShowKeyValues(OpenKeyValues()));
  }
  return {Outcome::kRoundTrip,
          Count(static_cast<int64_t>(found.size()), "key") + " in order",
          {},
          {{"keys", JsonKeys(found)}}};
}

// ParquetFileWriter::AddKeyValueMetadata, where the release has it.
template <typename Writer>
auto AddKeyValues(Writer& writer,
                  const std::shared_ptr<const parquet::KeyValueMetadata>& added,
                  int) -> decltype(writer.AddKeyValueMetadata(added), bool()) {
  // The return type above names this call, so for a Writer without the member the overload drops
  // out quietly instead of failing to compile. Where both overloads fit, the caller's literal 0
  // matches `int` exactly and this one wins over `long`.
  writer.AddKeyValueMetadata(added);
  return true;
}
// Reached only when the overload above has dropped out, since 0 must be converted to `long` for
// it. It adds nothing, and false tells the caller so.
template <typename Writer>
bool AddKeyValues(Writer&,
                  const std::shared_ptr<const parquet::KeyValueMetadata>&,
                  long) {
  return false;
}

// Whether `sub` is in `all` in its own order, others between allowed.
bool InOrder(const KeyValues& sub, const KeyValues& all) {
  // `at` only moves forward, which is what enforces the order. With `all` = a, b, c, the pairs a,
  // c are found; for c, a the search for a starts at c, reaches the end and gives false. Pairs
  // match on key and value together.
  auto at = all.begin();
  for (const auto& pair : sub) {
    at = std::find(at, all.end(), pair);
    if (at == all.end()) return false;
  }
  return true;
}

// Key-value metadata added to the file writer after the row groups are
// written: one key replaces the value given at Open, the others are new.
// Every key must be there once with its last value, the keys given at Open
// and those added each in their own order; where the added keys go among
// the others the library does not say, and the details show.
Result AddedKeyValueMetadata(const FeatureContext& context) {
  // "replaced" stands in the middle of this list, so that the kept pairs on both sides of it must
  // hold their order once its old value is gone.
  const KeyValues given = {
      {"first", "1"}, {"replaced", "at Open"}, {"last", "3"}};
  const KeyValues added = {{"replaced", "after writing"},
                           {"added", "nach dem Schreiben ✓"},
                           {"added-empty", ""}};
  bool offered = false;
  ExampleWrite write;
  write.rows_per_row_group = kRowsPerRowGroup;
  // This case does not use WriteAndCompare, since it has to learn whether the call exists before
  // the file is kept and compared. It therefore passes the wrong entry on itself.
  write.wrong_entry = context.wrong_entry();
  write.key_value_metadata = MakeKeyValues(given);
  // The callback runs inside WriteExampleFile, before the file is closed: the footer is written at
  // Close, and metadata added later could not get into it. It captures locals by reference, which
  // holds because they outlive that call.
  write.before_close = [&](parquet::ParquetFileWriter& writer) {
    offered = AddKeyValues(writer, MakeKeyValues(added), 0);
  };
  const std::shared_ptr<arrow::Buffer> file =
      WriteExampleFile(parquet::WriterProperties::Builder().build(), write);
  // `offered` has its meaning only after WriteExampleFile has returned, as the callback sets it.
  if (!offered) {
    return {Outcome::kNotOffered,
            "Arrow " CAPABILITIES_ARROW_RELEASE
            " has no ParquetFileWriter::AddKeyValueMetadata",
            {},
            {}};
  }
  context.Keep(*file);
  const auto reader = OpenInMemory(file);
  CompareExampleFile(*reader);
  const KeyValues found = ReadKeyValues(*reader->metadata());
  // The given pairs that must survive, by position; given[1] is left out because its key must come
  // back with the added value.
  const KeyValues kept = {given[0], given[2]};
  std::set<std::string> keys;
  for (const auto& pair : found) keys.insert(pair.first);
  // Expected are 2 + 3 = 5 pairs with 5 different keys. A library that appended "replaced" instead
  // of replacing it would give 6 pairs and fail the first test. InOrder compares values too, so
  // the old value "at Open" under that key fails the last one.
  if (found.size() != kept.size() + added.size() ||
      keys.size() != found.size() || !InOrder(kept, found) ||
      !InOrder(added, found)) {
    throw CheckFailure("the footer's key-value metadata is " +
                       ShowKeyValues(found) + ", not " + ShowKeyValues(kept) +
                       " and " + ShowKeyValues(added) +
                       " (the value added last for \"replaced\")");
  }
  return {Outcome::kRoundTrip,
          Count(static_cast<int64_t>(found.size()), "key") + ", " +
              Count(static_cast<int64_t>(added.size()), "key") +
              " added after writing, one of them replacing a value",
          {},
          {{"keys", JsonKeys(found)}}};
}

// created_by as the library writes it by default and as the writer is
// told, and the file's number of rows over several row groups.
Result CreatedByAndRows(const FeatureContext& context) {
  const std::string custom = "reader-writer capability check 1.0 (ünï)";
  std::vector<std::pair<std::string, std::string>> details;
  // Two files are written, one per pass, each kept under its own suffix. The first pass leaves the
  // builder untouched, so what the footer holds is the library's own string.
  for (const bool told : {false, true}) {
    ExampleWrite write;
    write.rows_per_row_group = kRowsPerRowGroup;
    parquet::WriterProperties::Builder builder;
    if (told) builder.created_by(custom);
    const auto reader = WriteAndCompare(context, builder.build(), write,
                                        told ? "told" : "default");
    const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
    CheckRowGroupRows(*metadata);
    // The default is compared with the constant of the Arrow headers this was compiled with, not
    // with a text written out here, so it follows the release.
    const std::string wanted = told ? custom : parquet::DEFAULT_CREATED_BY;
    if (metadata->created_by() != wanted) {
      throw CheckFailure("the footer's created_by is " +
                         JsonString(metadata->created_by()) + ", not " +
                         JsonString(wanted));
    }
    details.emplace_back(told ? "created_by_told" : "created_by_default",
                         JsonString(metadata->created_by()));
  }
  // The constant can be reported here because CheckRowGroupRows has held both footers' totals to
  // it.
  details.emplace_back("num_rows", std::to_string(kExampleRowCount));
  return {Outcome::kRoundTrip,
          "created_by as written by default and as told; " +
              Count(kExampleRowCount, "row") + " in " +
              Count(kExpectedRowGroups, "row group"),
          {},
          details};
}

#if ARROW_VERSION >= 13000000
// Sorting columns declared to the writer: every row group's footer must
// name them, in order. The example's int32_field and double_field grow
// with the row, so the declaration is true.
Result SortingColumns(const FeatureContext& context) {
  // The members are column index, descending and nulls first, in that order. The two entries
  // differ in nulls first, so a reader or writer that ignored the flag would be noticed. The
  // failure text and the details below spell this list out by hand and must change with it.
  const std::vector<parquet::SortingColumn> declared = {
      {1, false, false},  // int32_field, ascending, nulls last
      {5, false, true},   // double_field, ascending, nulls first
  };
  ExampleWrite write;
  write.rows_per_row_group = kRowsPerRowGroup;
  const auto reader = WriteAndCompare(context,
                                      parquet::WriterProperties::Builder()
                                          .set_sorting_columns(declared)
                                          ->build(),
                                      write);
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  CheckRowGroupRows(*metadata);
  // The format stores sorting columns per row group and not once for the file, so each of them is
  // looked at.
  for (int g = 0; g < metadata->num_row_groups(); ++g) {
    const std::vector<parquet::SortingColumn> found =
        metadata->RowGroup(g)->sorting_columns();
    // The comparison covers the number of columns, their order and all three members; an empty
    // list, as from a writer that dropped the declaration, fails too.
    if (found != declared) {
      std::string text;
      for (const parquet::SortingColumn& column : found) {
        text += (text.empty() ? "" : ", ") + std::to_string(column.column_idx) +
                (column.descending ? " descending" : " ascending") +
                (column.nulls_first ? " nulls first" : " nulls last");
      }
      throw CheckFailure("row group " + std::to_string(g) +
                         " names its sorting columns as [" + text +
                         "], not [1 ascending nulls last, 5 ascending nulls "
                         "first]");
    }
  }
  return {Outcome::kRoundTrip,
          "2 sorting columns in each of " +
              Count(metadata->num_row_groups(), "row group"),
          {},
          {{"sorting_columns",
            "[{\"column\": 1, \"descending\": false, \"nulls_first\": false}, "
            "{\"column\": 5, \"descending\": false, \"nulls_first\": true}]"}}};
}
#else
// Same name and signature as the other branch, so the table in FileShapeCases needs no version
// check of its own.
Result SortingColumns(const FeatureContext&) {
  return {Outcome::kNotOffered,
          "Arrow " CAPABILITIES_ARROW_RELEASE
          " has no sorting columns (WriterProperties::Builder::set_sorting_"
          "columns, RowGroupMetaData::sorting_columns)",
          {},
          {}};
}
#endif

#if ARROW_VERSION >= 19000000
// The levels of every entry of a column as the file has them, and the
// bytes of each byte-array value (0 for a null and other types).
struct ColumnLevels {
  const char* name;
  // Both maxima are 1 or 0 here: LevelsOf sets 1 where the column has such levels and 0 where it
  // has none.
  int16_t max_definition;
  int16_t max_repetition;
  // This list, `repetition` and `value_bytes` run in parallel, one element per entry. They are
  // indexed by the entry's number in the whole file, not in its row group or page.
  std::vector<int16_t> definition;
  std::vector<int16_t> repetition;
  std::vector<int64_t> value_bytes;
  bool byte_array;
  // One element more than there are rows, so rows [r, r + n) own the entries [row_starts[r],
  // row_starts[r + n]). Repetition levels 0, 1, 0, 0 give 0, 2, 3, 4: three rows, the first with
  // two entries.
  std::vector<int64_t> row_starts;  // the first entry of each row, and end
};

// The expected levels come from the example's own data and never from the file, so they can serve
// as the measure for it. The column is a template argument because each has its own ColumnEntries
// type.
template <std::size_t kIndex>
ColumnLevels LevelsOf() {
  // Being constexpr, the column can be tested by `if constexpr` below, and the 1 or 0 in the
  // braces are constants that may narrow to int16_t.
  constexpr example_columns::ColumnSpec column = kColumns[kIndex];
  const example_columns::ColumnEntries<kIndex> entries;
  ColumnLevels levels{column.name,
                      example_columns::HasDefinitionLevels(column) ? 1 : 0,
                      example_columns::HasRepetitionLevels(column) ? 1 : 0,
                      {},
                      {},
                      {},
                      column.physical_type == parquet::Type::BYTE_ARRAY,
                      {}};
  // The values are stored without gaps for nulls, so they need a counter apart from the entry's:
  // with definition levels 1, 0, 1 the entries 0 and 2 have the values 0 and 1. It moves on only
  // past a present entry.
  int64_t value = 0;
  for (int64_t e = 0; e < column.entries; ++e) {
    const bool present = entries.definition_levels[e] == 1;
    // A column without definition levels is recorded as all 0 even though its entries are present,
    // because its histogram has only the one bin for level 0.
    levels.definition.push_back(levels.max_definition > 0 && present ? 1 : 0);
    levels.repetition.push_back(
        levels.max_repetition > 0 ? entries.repetition_levels[e] : 0);
    int64_t bytes = 0;
    // The test is made at compile time, as the value types of other columns need not have a `len`
    // at all.
    if constexpr (column.physical_type == parquet::Type::BYTE_ARRAY) {
      if (present) bytes = entries.values[value].len;
    }
    levels.value_bytes.push_back(bytes);
    // Repetition level 0 begins a new row. In a column without repetition levels every entry has
    // it, so there each entry is a row.
    if (levels.repetition.back() == 0) levels.row_starts.push_back(e);
    if (present) ++value;
  }
  // The closing element lets the last row group look up its end: 384 + 116 = 500 is one past the
  // last row.
  levels.row_starts.push_back(column.entries);
  return levels;
}

// One element per column in the order of kColumns, so the position in the list also serves as the
// column's index in the file.
template <std::size_t... kIndex>
std::vector<ColumnLevels> AllLevels(std::index_sequence<kIndex...>) {
  return {LevelsOf<kIndex>()...};
}

std::string ShowCounts(const std::vector<int64_t>& counts) {
  std::string text = "[";
  for (const int64_t n : counts) {
    text += (text.size() > 1 ? ", " : "") + std::to_string(n);
  }
  return text + "]";
}

// How often each level from 0 to max occurs among entries [begin, end).
std::vector<int64_t> Histogram(const std::vector<int16_t>& levels,
                               const int16_t max, const int64_t begin,
                               const int64_t end) {
  // Levels run from 0 to max inclusive, hence max + 1 bins: levels 1, 0, 1, 1 with max 1 give [1,
  // 3]. `at` throws on a level above max instead of counting outside the vector, and an empty
  // range gives zeros.
  std::vector<int64_t> counts(max + 1, 0);
  for (int64_t e = begin; e < end; ++e) ++counts.at(levels[e]);
  return counts;
}

// A histogram the writer gave: exactly the counts, or none at all where
// the column's highest level is 0 (the format lets the writer leave it
// out: every entry has level 0).
void CheckHistogram(const std::vector<int64_t>& found,
                    const std::vector<int64_t>& wanted, const bool optional,
                    const std::string& what) {
  // An empty histogram passes only when `optional` is set; one that is there must match exactly,
  // even for a column whose highest level is 0.
  if (found == wanted || (optional && found.empty())) return;
  throw CheckFailure(what + " is " + ShowCounts(found) + ", not " +
                     ShowCounts(wanted));
}

// Half-open like Histogram, so neighbouring ranges of entries neither overlap nor leave a gap; an
// empty range sums to 0.
int64_t Sum(const std::vector<int64_t>& values, const int64_t begin,
            const int64_t end) {
  int64_t sum = 0;
  for (int64_t e = begin; e < end; ++e) sum += values[e];
  return sum;
}

// Entries of each data page of a column chunk, in order.
std::vector<int64_t> PageEntries(parquet::RowGroupReader& row_group,
                                 const int column) {
  std::vector<int64_t> entries;
  const std::unique_ptr<parquet::PageReader> pages =
      row_group.GetColumnPageReader(column);
  // NextPage gives null at the end of the chunk. Dictionary pages come through here too and are
  // passed over, since they hold no entries of the column.
  while (const std::shared_ptr<parquet::Page> page = pages->NextPage()) {
    if (page->type() == parquet::PageType::DATA_PAGE ||
        page->type() == parquet::PageType::DATA_PAGE_V2) {
      // num_values counts entries with their nulls, not only stored values, so the numbers can be
      // added up as positions in the lists of ColumnLevels. The type test above makes the cast
      // valid, as both kinds of data page derive from DataPage.
      entries.push_back(
          static_cast<const parquet::DataPage&>(*page).num_values());
    }
  }
  return entries;
}

// Size statistics at the chunk and page level, for the example's columns
// in several row groups of many pages: the byte-array column's unencoded
// bytes are the sum of its values' lengths, and the level histograms count
// each level, for every chunk and, from the page index, every page.
Result SizeStatistics(const FeatureContext& context) {
  ExampleWrite write;
  write.rows_per_row_group = kRowsPerRowGroup;
  write.batch = 15;
  // The writer looks at the page size between batches, so a limit of 1 byte ends a page about
  // every 15 entries. The page index has to be on as well, since the per-page histograms are in
  // the column index and the per-page byte counts in the offset index.
  const auto reader =
      WriteAndCompare(context,
                      parquet::WriterProperties::Builder()
                          .set_size_statistics_level(
                              parquet::SizeStatisticsLevel::PageAndColumnChunk)
                          ->enable_write_page_index()
                          ->data_pagesize(1)
                          ->write_batch_size(15)
                          ->build(),
                      write);
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  CheckRowGroupRows(*metadata);

  const std::vector<ColumnLevels> columns =
      AllLevels(std::make_index_sequence<kColumns.size()>{});
  const std::shared_ptr<parquet::PageIndexReader> page_index =
      reader->GetPageIndexReader();
  int64_t chunks = 0;
  int64_t pages_checked = 0;
  int64_t unencoded_bytes = 0;
  // The number in the whole file of the current row group's first row: 0, 128, 256, 384. It ties
  // the row group to the file-wide lists in ColumnLevels.
  int64_t first_row = 0;
  for (int g = 0; g < metadata->num_row_groups(); ++g) {
    const int64_t rows = metadata->RowGroup(g)->num_rows();
    const std::shared_ptr<parquet::RowGroupReader> row_group =
        reader->RowGroup(g);
    // A file without a page index leaves this null. That is no failure yet: it becomes one further
    // down, for a column that needs the index.
    const std::shared_ptr<parquet::RowGroupPageIndexReader> row_group_index =
        page_index == nullptr ? nullptr : page_index->RowGroup(g);
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      const ColumnLevels& column = columns[c];
      const std::string where =
          std::string(column.name) + " row group " + std::to_string(g) + ": ";
      // Rows are turned into entries here, because a repeated column can have more entries than
      // rows. For a flat column in row group 1 the range is simply [128, 256).
      const int64_t begin = column.row_starts[first_row];
      const int64_t end = column.row_starts[first_row + rows];
      const std::shared_ptr<parquet::SizeStatistics> statistics =
          metadata->RowGroup(g)->ColumnChunk(c)->size_statistics();
      // A column without levels or byte arrays has nothing to count.
      const bool nothing_to_count = column.max_definition == 0 &&
                                    column.max_repetition == 0 &&
                                    !column.byte_array;
      // Missing statistics are accepted only for a column with nothing to count. If the writer
      // gave such a column statistics all the same, they are checked below like the others.
      if (statistics == nullptr && nothing_to_count) continue;
      if (statistics == nullptr) {
        throw CheckFailure(where + "the footer has no size statistics");
      }
      CheckHistogram(
          statistics->definition_level_histogram,
          Histogram(column.definition, column.max_definition, begin, end),
          column.max_definition == 0,
          where + "the chunk's definition level histogram");
      CheckHistogram(
          statistics->repetition_level_histogram,
          Histogram(column.repetition, column.max_repetition, begin, end),
          column.max_repetition == 0,
          where + "the chunk's repetition level histogram");
      // Nulls add 0 here, so this is the length of the present values alone, without length
      // prefixes or encoding.
      const int64_t bytes = Sum(column.value_bytes, begin, end);
      if (column.byte_array) {
        // The statistic is an optional; an empty one is unequal to any number, so a missing count
        // lands in this branch too and is reported as "missing".
        if (statistics->unencoded_byte_array_data_bytes != bytes) {
          throw CheckFailure(
              where + "the chunk's unencoded byte array data bytes are " +
              (statistics->unencoded_byte_array_data_bytes.has_value()
                   ? std::to_string(
                         *statistics->unencoded_byte_array_data_bytes)
                   : std::string("missing")) +
              ", not " + std::to_string(bytes));
        }
        unencoded_bytes += bytes;
      } else if (statistics->unencoded_byte_array_data_bytes.has_value()) {
        throw CheckFailure(where +
                           "the chunk has unencoded byte array data bytes");
      }
      // Counts the chunks whose statistics were checked, so a chunk passed over for having none is
      // not in the reported number.
      ++chunks;

      // Per page: the columns with levels, and the byte-array one's bytes.
      if (nothing_to_count) continue;
      // The page sizes come from walking the data pages themselves, so the index is held against
      // the pages and not against its own account of them.
      const std::vector<int64_t> page_entries = PageEntries(*row_group, c);
      const auto pages = static_cast<int64_t>(page_entries.size());
      const std::shared_ptr<parquet::ColumnIndex> column_index =
          row_group_index == nullptr ? nullptr
                                     : row_group_index->GetColumnIndex(c);
      const std::shared_ptr<parquet::OffsetIndex> offset_index =
          row_group_index == nullptr ? nullptr
                                     : row_group_index->GetOffsetIndex(c);
      if (column_index == nullptr || offset_index == nullptr) {
        throw CheckFailure(where + "no column index or offset index");
      }
      // The index stores all pages' histograms in one flat list, max + 1 counts per page. With max
      // 1 and 3 pages that is 6 counts, and page 2 has those at [4, 6).
      const auto per_page = [&](const bool has, const std::vector<int64_t>& all,
                                const std::vector<int16_t>& levels,
                                const int16_t max, const char* what) {
        if (max == 0) return;
        // The length must be right before the loop cuts the list into slices, or the iterators
        // would run past its end.
        if (!has || static_cast<int64_t>(all.size()) != pages * (max + 1)) {
          throw CheckFailure(where + "the column index has " +
                             Count(static_cast<int64_t>(all.size()), "count") +
                             " of " + what + " levels for " +
                             Count(pages, "page") + ", not " +
                             std::to_string(pages * (max + 1)));
        }
        // Starts at the row group's first entry, not at 0, because the levels are indexed over the
        // whole file; each page then moves it on by its own entries.
        int64_t entry = begin;
        for (int64_t p = 0; p < pages; ++p) {
          const std::vector<int64_t> found(all.begin() + p * (max + 1),
                                           all.begin() + (p + 1) * (max + 1));
          CheckHistogram(found,
                         Histogram(levels, max, entry, entry + page_entries[p]),
                         false,
                         where + "page " + std::to_string(p) + "'s " + what +
                             " level histogram");
          entry += page_entries[p];
        }
      };
      per_page(column_index->has_definition_level_histograms(),
               column_index->definition_level_histograms(), column.definition,
               column.max_definition, "definition");
      per_page(column_index->has_repetition_level_histograms(),
               column_index->repetition_level_histograms(), column.repetition,
               column.max_repetition, "repetition");
      // The byte counts are per page in the offset index and independent of the levels, so they
      // get a walk of their own with a fresh `entry`.
      if (column.byte_array) {
        const std::vector<int64_t>& page_bytes =
            offset_index->unencoded_byte_array_data_bytes();
        // Exactly one count per data page; checked before page_bytes[p] is read below.
        if (static_cast<int64_t>(page_bytes.size()) != pages) {
          throw CheckFailure(
              where + "the offset index has unencoded bytes for " +
              Count(static_cast<int64_t>(page_bytes.size()), "page") + " of " +
              std::to_string(pages));
        }
        int64_t entry = begin;
        for (int64_t p = 0; p < pages; ++p) {
          const int64_t wanted =
              Sum(column.value_bytes, entry, entry + page_entries[p]);
          if (page_bytes[p] != wanted) {
            throw CheckFailure(where + "page " + std::to_string(p) +
                               "'s unencoded byte array data bytes are " +
                               std::to_string(page_bytes[p]) + ", not " +
                               std::to_string(wanted));
          }
          entry += page_entries[p];
        }
      }
      // Only pages of columns with levels or byte arrays are in this number, as the others have
      // left the loop above.
      pages_checked += pages;
    }
    // Moved on after all columns of the row group are done, since each of them looks up the same
    // rows.
    first_row += rows;
  }
  return {Outcome::kRoundTrip,
          "histograms and unencoded bytes of " + Count(chunks, "chunk") +
              " and " + Count(pages_checked, "page"),
          {},
          {{"chunks", std::to_string(chunks)},
           {"pages_checked", std::to_string(pages_checked)},
           {"ba_field_unencoded_bytes", std::to_string(unencoded_bytes)}}};
}
#else
// The counterpart for releases before size statistics; it writes no file.
Result SizeStatistics(const FeatureContext&) {
  return {Outcome::kNotOffered,
          "Arrow " CAPABILITIES_ARROW_RELEASE
          " has no size statistics (WriterProperties::Builder::set_size_"
          "statistics_level, ColumnChunkMetaData::size_statistics)",
          {},
          {}};
}
#endif

#if ARROW_VERSION >= 21000000
// Content-defined chunking on one INT64 column of values that do not
// repeat; chunks of 16 to 64 KiB so that the column has dozens of pages.
constexpr int64_t kChunkedValues = 200'000;
// 100 values of 8 bytes are 800 bytes, far less than the smallest chunk of 16 KiB, so the
// insertion falls into the first page and all later pages lie behind it.
constexpr int64_t kInsertAt = 100;
constexpr int64_t kInserted = 3;

// The product is taken unsigned, where overflow wraps; in int64_t it would be undefined. The
// factor is odd, so different i give different values modulo 2^64. That holds for negative i too,
// which supplies inserted values that the original column does not contain.
int64_t ChunkedValue(const int64_t i) {
  return static_cast<int64_t>(static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ULL);
}

// The column is REQUIRED, which is why the writers and the reader below can pass null for the
// definition and repetition levels.
std::shared_ptr<parquet::schema::GroupNode> ChunkedSchema() {
  return example_columns::Schema({parquet::schema::PrimitiveNode::Make(
      "int64_field", parquet::Repetition::REQUIRED, parquet::Type::INT64)});
}

std::shared_ptr<parquet::WriterProperties> ChunkedProperties(const bool cdc) {
  parquet::WriterProperties::Builder builder;
  // Without a dictionary the pages hold the values themselves and not indices into a dictionary
  // built over the chunk, so equal values can give equal page bytes. PageBytes needs the page
  // index to find the pages.
  builder.disable_dictionary()->enable_write_page_index();
  if (cdc) {
    parquet::CdcOptions options;
    // In INT64 values the limits are 16384 / 8 = 2048 and 65536 / 8 = 8192 per chunk. The other
    // branch's 32 KiB is about 4096 values and lies between them.
    options.min_chunk_size = 16 * 1024;
    options.max_chunk_size = 64 * 1024;
    builder.enable_content_defined_chunking()->content_defined_chunking_options(
        options);
  } else {
    // Pages about as large as the chunks, cut by size.
    builder.data_pagesize(32 * 1024);
  }
  return builder.build();
}

// What WriteBatch says to a column writer with the chunker; empty if it
// takes the values.
std::string WriteBatchRefusal() {
  // A trial on a file of its own, thrown away afterwards, so a refusal halfway leaves nothing
  // behind in the files the case keeps.
  std::shared_ptr<arrow::io::BufferOutputStream> sink;
  PARQUET_ASSIGN_OR_THROW(sink, arrow::io::BufferOutputStream::Create());
  const auto writer = parquet::ParquetFileWriter::Open(sink, ChunkedSchema(),
                                                       ChunkedProperties(true));
  auto& column = static_cast<parquet::Int64Writer&>(
      *writer->AppendRowGroup()->NextColumn());
  const int64_t value = 1;
  // Only WriteBatch is inside the try: an exception while opening the file or adding the row group
  // is a real failure and passes through to the caller.
  try {
    column.WriteBatch(1, nullptr, nullptr, &value);
  } catch (const parquet::ParquetException& e) {
    return e.what();
  }
  writer->Close();
  return "";
}

// The values in one row group, through WriteBatch or, where that refuses
// the chunker, the same column writer's WriteArrow.
std::shared_ptr<arrow::Buffer> WriteChunked(const std::vector<int64_t>& values,
                                            const bool cdc,
                                            const bool write_arrow) {
  std::shared_ptr<arrow::io::BufferOutputStream> sink;
  PARQUET_ASSIGN_OR_THROW(sink, arrow::io::BufferOutputStream::Create());
  const auto writer = parquet::ParquetFileWriter::Open(sink, ChunkedSchema(),
                                                       ChunkedProperties(cdc));
  // The row group's writer owns the column writer, so this is only a reference and must not be
  // used after the file's writer is closed.
  parquet::ColumnWriter& column = *writer->AppendRowGroup()->NextColumn();
  const auto count = static_cast<int64_t>(values.size());
  if (write_arrow) {
    arrow::Int64Builder builder;
    PARQUET_THROW_NOT_OK(builder.AppendValues(values));
    std::shared_ptr<arrow::Array> array;
    PARQUET_THROW_NOT_OK(builder.Finish(&array));
    // Held in a local because the write context takes only a raw pointer to the properties, which
    // must stay valid until WriteArrow is done.
    const std::shared_ptr<parquet::ArrowWriterProperties> arrow_properties =
        parquet::default_arrow_writer_properties();
    parquet::ArrowWriteContext write_context(arrow::default_memory_pool(),
                                             arrow_properties.get());
    // The levels are null and the last argument, whether the field is nullable, is false: both
    // follow from the REQUIRED column.
    PARQUET_THROW_NOT_OK(column.WriteArrow(nullptr, nullptr, count, *array,
                                           &write_context, false));
  } else {
    static_cast<parquet::Int64Writer&>(column).WriteBatch(
        count, nullptr, nullptr, values.data());
  }
  // Close writes the footer into the sink, so it must come before Finish, which ends the stream
  // and hands over the buffer.
  writer->Close();
  std::shared_ptr<arrow::Buffer> buffer;
  PARQUET_ASSIGN_OR_THROW(buffer, sink->Finish());
  return buffer;
}

void CompareChunked(const std::shared_ptr<arrow::Buffer>& file,
                    const std::vector<int64_t>& expected,
                    const std::string& which) {
  const auto reader = OpenInMemory(file);
  // Runs on across batches and row groups, so it is always the index of the next value in
  // `expected`.
  int64_t row = 0;
  std::vector<int64_t> values(4096);
  for (int g = 0; g < reader->metadata()->num_row_groups(); ++g) {
    const std::shared_ptr<parquet::ColumnReader> column =
        reader->RowGroup(g)->Column(0);
    auto& typed = static_cast<parquet::Int64Reader&>(*column);
    while (typed.HasNext()) {
      int64_t read = 0;
      typed.ReadBatch(static_cast<int64_t>(values.size()), nullptr, nullptr,
                      values.data(), &read);
      // Both halves guard the loop below. A batch of nothing while HasNext still says yes would
      // repeat forever, and a surplus value would be compared past the end of `expected`.
      if (read <= 0 || row + read > static_cast<int64_t>(expected.size())) {
        throw CheckFailure(which + "int64_field: " +
                           (read <= 0 ? "ReadBatch read nothing"
                                      : "more values than written") +
                           " after row " + std::to_string(row));
      }
      for (int64_t i = 0; i < read; ++i, ++row) {
        if (values[i] != expected[row]) {
          throw CheckFailure(which + "int64_field row " + std::to_string(row) +
                             ": wrote " + std::to_string(expected[row]) +
                             ", read " + std::to_string(values[i]));
        }
      }
    }
  }
  // Catches a file that ends too early, whose values so far were all right and raised nothing in
  // the loop.
  if (row != static_cast<int64_t>(expected.size())) {
    throw CheckFailure(which + "int64_field: " + Count(row, "value") +
                       " read back of " + std::to_string(expected.size()));
  }
}

// The bytes of each page (header and data) as the offset index places
// them.
std::vector<std::string> PageBytes(const std::shared_ptr<arrow::Buffer>& file) {
  const auto reader = OpenInMemory(file);
  const std::shared_ptr<parquet::PageIndexReader> page_index =
      reader->GetPageIndexReader();
  // Row group 0 and column 0 are the whole file here, as WriteChunked writes one row group of a
  // one-column schema.
  const std::shared_ptr<parquet::RowGroupPageIndexReader> row_group =
      page_index == nullptr ? nullptr : page_index->RowGroup(0);
  const std::shared_ptr<parquet::OffsetIndex> offsets =
      row_group == nullptr ? nullptr : row_group->GetOffsetIndex(0);
  if (offsets == nullptr) throw CheckFailure("int64_field has no offset index");
  std::vector<std::string> pages;
  for (const parquet::PageLocation& page : offsets->page_locations()) {
    // The places come from the file itself, so they are held against the buffer before any byte is
    // read through them.
    if (page.offset < 0 || page.compressed_page_size < 0 ||
        page.offset + page.compressed_page_size > file->size()) {
      throw CheckFailure("the offset index places a page outside the file");
    }
    // The bytes are copied, so the pages outlive the buffer; callers rely on that when they pass a
    // file that is gone once the call returns.
    pages.emplace_back(
        reinterpret_cast<const char*>(file->data()) + page.offset,
        static_cast<size_t>(page.compressed_page_size));
  }
  return pages;
}

// How many of `edited`'s pages are also, byte for byte, in `original`.
int64_t SamePages(const std::vector<std::string>& original,
                  const std::vector<std::string>& edited,
                  int64_t* first_different_after = nullptr,
                  const int64_t after = 0) {
  // Pages are looked up by content and not by position, so a page that moved along in the file
  // still counts as the same.
  const std::multiset<std::string> pages(original.begin(), original.end());
  int64_t same = 0;
  for (int64_t p = 0; p < static_cast<int64_t>(edited.size()); ++p) {
    // `first_different_after` must come in negative, as that marks it as not yet set; it then
    // keeps the first unmatched page from index `after` on. With `after` 2, unmatched pages 0, 1
    // and 5 give 5, while 0 and 1 alone leave it negative.
    if (pages.count(edited[p]) > 0) {
      ++same;
    } else if (first_different_after != nullptr && p >= after &&
               *first_different_after < 0) {
      *first_different_after = p;
    }
  }
  return same;
}

// Pages cut by content: the column read back value for value, with more
// than one page, and kInserted values inserted at row kInsertAt leave
// every page but the first two the same bytes. The same two files cut by
// size share (next to) no page, for comparison.
Result ContentDefinedChunking(const FeatureContext& context) {
  std::vector<int64_t> original(kChunkedValues);
  for (int64_t i = 0; i < kChunkedValues; ++i) original[i] = ChunkedValue(i);
  std::vector<int64_t> edited = original;
  // Adding i to the position keeps the order: edited[100] to edited[102] are the values for -1, -2
  // and -3, and the old row 100 is now row 103.
  for (int64_t i = 0; i < kInserted; ++i) {
    edited.insert(edited.begin() + kInsertAt + i, ChunkedValue(-1 - i));
  }
  // A copy takes the wrong entry, so that `original` stays the measure and CompareChunked finds
  // the difference.
  std::vector<int64_t> written = original;
  // A negative entry means none is asked for. The entry takes its right neighbour's value, so the
  // last row, which has no neighbour, is left out; since neighbours always differ, the change is
  // certain to show.
  if (context.wrong_entry() >= 0 &&
      context.wrong_entry() + 1 < kChunkedValues) {
    written[context.wrong_entry()] = written[context.wrong_entry() + 1];
  }

  // Asked once for both files, so that the two are written the same way and a difference in their
  // pages comes from the values alone.
  const std::string refusal = WriteBatchRefusal();
  const bool write_arrow = !refusal.empty();
  const std::shared_ptr<arrow::Buffer> first =
      WriteChunked(written, true, write_arrow);
  const std::shared_ptr<arrow::Buffer> second =
      WriteChunked(edited, true, write_arrow);
  context.Keep(*first, "original");
  context.Keep(*second, "edited");
  CompareChunked(first, original, "");
  CompareChunked(second, edited, "the edited file's ");

  const std::vector<std::string> first_pages = PageBytes(first);
  const std::vector<std::string> second_pages = PageBytes(second);
  // 200000 values of 8 bytes are 1600000 bytes, which chunks of at most 65536 bytes cannot hold in
  // fewer than 25 pages. A single page means the column was not cut at all, and the comparison of
  // pages below would say nothing.
  if (first_pages.size() < 2) {
    throw CheckFailure(Count(static_cast<int64_t>(first_pages.size()), "page") +
                       " for " + std::to_string(kChunkedValues * 8) +
                       " bytes of values in chunks of at most 64 KiB");
  }
  // Starts at -1 as SamePages requires. Pages 0 and 1 may differ: the first holds the insertion,
  // and the cut after it may move before the boundaries fall on the same values again.
  int64_t different = -1;
  const int64_t same = SamePages(first_pages, second_pages, &different, 2);
  if (different >= 0) {
    throw CheckFailure(
        "page " + std::to_string(different) + " of " +
        std::to_string(second_pages.size()) + " of the file with " +
        std::to_string(kInserted) + " values inserted at row " +
        std::to_string(kInsertAt) +
        " is in the first file nowhere: only the first pages should change");
  }
  // Without the chunker WriteBatch is used in any case. Cut by size, the three inserted values
  // shift the contents of the pages behind them: a page that began with row 4096 would now begin
  // with the old row 4093. The resulting count is only reported; no check depends on it.
  const std::vector<std::string> by_size_first =
      PageBytes(WriteChunked(original, false, false));
  const std::vector<std::string> by_size_second =
      PageBytes(WriteChunked(edited, false, false));
  const int64_t same_by_size = SamePages(by_size_first, by_size_second);
  // The details are JSON text, so the fixed answer "accepted" carries its own quotes where the
  // refusal gets them from JsonString.
  return {
      Outcome::kRoundTrip,
      std::to_string(same) + " of " +
          Count(static_cast<int64_t>(second_pages.size()), "page") +
          " the same after an insertion at row " + std::to_string(kInsertAt) +
          " (cut by size: " + std::to_string(same_by_size) + " of " +
          std::to_string(by_size_second.size()) + ")" +
          (write_arrow ? "; written with WriteArrow, as WriteBatch "
                         "refuses the chunker"
                       : ""),
      {},
      {{"pages", std::to_string(first_pages.size())},
       {"pages_after_insertion", std::to_string(second_pages.size())},
       {"identical_pages", std::to_string(same)},
       {"pages_cut_by_size", std::to_string(by_size_second.size())},
       {"identical_pages_cut_by_size", std::to_string(same_by_size)},
       {"write_batch", write_arrow ? JsonString(refusal) : "\"accepted\""}}};
}
#else
// Stands in the table under the same name for releases without the chunker and writes no file.
Result ContentDefinedChunking(const FeatureContext&) {
  return {Outcome::kNotOffered,
          "Arrow " CAPABILITIES_ARROW_RELEASE
          " has no content-defined chunking (WriterProperties::Builder::"
          "enable_content_defined_chunking)",
          {},
          {}};
}
#endif

}  // namespace

// The entries are a group, a case name and a function taking only the context. RowGroups needs a
// second argument, so two lambdas fix it; they capture nothing, and the other cases are passed as
// plain function pointers. A new case has to be added here to be reachable, since all of them sit
// in the unnamed namespace.
std::vector<FeatureCase> FileShapeCases() {
  return {
      {"file-shape", "row-groups",
       [](const FeatureContext& c) { return RowGroups(c, false); }},
      {"file-shape", "buffered-row-groups",
       [](const FeatureContext& c) { return RowGroups(c, true); }},
      {"file-shape", "max-row-group-length", &MaxRowGroupLength},
      {"file-shape", "key-value-metadata-at-open", &KeyValueMetadata},
      {"file-shape", "key-value-metadata-added", &AddedKeyValueMetadata},
      {"file-shape", "created-by-and-rows", &CreatedByAndRows},
      {"file-shape", "sorting-columns", &SortingColumns},
      {"file-shape", "size-statistics", &SizeStatistics},
      {"file-shape", "content-defined-chunking", &ContentDefinedChunking},
  };
}

}  // namespace capabilities
