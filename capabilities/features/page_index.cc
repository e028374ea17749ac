// The page index: each column chunk's column index (every data page's min,
// max and null count, which pages hold only nulls, the order of the bounds)
// and offset index (where each data page lies and the first row it holds),
// read through the library's page index reader and checked page by page
// against the values written and against the page headers in the bytes.
#include <arrow/buffer.h>
#include <arrow/util/config.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "example_file.h"
#include "feature_cases.h"
#include "format_order.h"
#include "show_values.h"

#if ARROW_VERSION >= 12000000
#include <parquet/column_page.h>
#include <parquet/page_index.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "example_columns.h"
#include "features/page_headers.h"
#include "report_text.h"
#endif

namespace capabilities {
namespace {

// Writes the example file with a page index under a chosen layout, reads it back and holds three
// accounts of its pages against each other: the headers in the bytes, the library's page reader
// and the page index. PageIndexCases binds each layout to PageIndex, which writes the file,
// compares its values and then has CheckColumns run CheckColumn for each column. That walks the
// chunks in file order, turns page headers into entry and value ranges, and passes those to
// CheckColumnIndex, which recomputes the bounds from the expected values. One IndexTally gathers
// counts along the way, and a mismatch throws CheckFailure. Before Arrow 12, PageIndex reports
// kNotOffered instead.
struct IndexLayout {
  // Entries per page: with a page size of one byte, the writer closes a
  // page after every mini-batch of this many entries. 0: one page.
  int64_t entries_per_page = 0;
  // Entries per WriteBatch call; 0: as many as a page.
  int64_t batch = 0;
  // Asks for version 2 data pages, whose headers also count rows and nulls; CheckColumn compares
  // those counts as well.
  bool version_2 = false;
  int64_t rows_per_row_group = 0;  // 0: one row group
  bool buffered = false;
};

// As the round trip's many pages: odd, so that a page of the repeated
// column would end inside a row but for the offset index.
constexpr int64_t kEntriesPerSmallPage = 15;

#if ARROW_VERSION >= 12000000

using example_columns::ColumnEntries;
using example_columns::ColumnSpec;
using example_columns::DType;
using example_columns::HasRepetitionLevels;
using example_columns::kByteValueLength;
using example_columns::kColumns;
using example_columns::kExampleRowCount;
using example_columns::Value;

// What the pages of every chunk showed.
struct IndexTally {
  // Summed over the chunks of all columns, INT96 included.
  int64_t data_pages = 0;
  int64_t null_pages = 0;  // pages of nulls only
  // The three order counts go up once per column index, not per page, so together they give the
  // number of chunks CheckColumnIndex passed.
  int64_t ascending = 0;
  int64_t descending = 0;
  int64_t unordered = 0;
  // Unordered though the bounds were in order: the format allows it.
  int64_t unordered_in_order = 0;
  // The text reported when no INT96 chunk has a column index; CheckColumn replaces it if it meets
  // one.
  std::string int96_column_index = "none, an offset index only";
};

// Values as messages show them.
using example_columns::Show;
using example_columns::ShowBytes;
// The value holds a pointer without a length, so the length comes from the example's constant. The
// overload has to be declared before CheckColumnIndex: its argument type lives in the parquet
// namespace, so a later declaration here would not be found when the template is instantiated.
std::string Show(const parquet::FixedLenByteArray& value) {
  return ShowBytes(value.ptr, kByteValueLength);
}

// The format's order, for statistics and bounds.
using example_columns::Before;
// Two values are equal when neither comes before the other, so bounds are matched by the same
// order that chose the min and max.
template <typename T>
bool Equal(const T& a, const T& b) {
  return !Before(a, b) && !Before(b, a);
}

// Used for the failure message only. Since an unordered claim is always accepted, the names that
// reach a message are ascending, descending and, for any other value, undefined.
const char* OrderName(const parquet::BoundaryOrder::type order) {
  switch (order) {
    case parquet::BoundaryOrder::Ascending:
      return "ascending";
    case parquet::BoundaryOrder::Descending:
      return "descending";
    case parquet::BoundaryOrder::Unordered:
      return "unordered";
    default:
      return "undefined";
  }
}

// One data page as written: its entries [entry, entry + entries) of the
// column and its values [value, value + values).
struct PageEntries {
  // Counted from the start of the column, not of the chunk or row group.
  int64_t entry = 0;
  int64_t entries = 0;
  // An index into the values alone, which leave nulls out. After a first page of 15 entries with
  // one null, the next page has entry 15 but value 14.
  int64_t value = 0;
  // Zero marks a page of nulls only, because CheckColumn refuses pages without entries.
  int64_t values = 0;
};

// Each data page's min, max and null count, which pages hold only nulls, and
// whether the bounds are in the order the column index claims.
template <std::size_t kIndex>
void CheckColumnIndex(const parquet::ColumnIndex& index,
                      const ColumnEntries<kIndex>& expected,
                      const std::vector<PageEntries>& pages,
                      const std::string& where, IndexTally& tally) {
  using T = Value<kIndex>;
  // The pages found in the bytes set the expected size. Each list of the index is measured against
  // it before the loops below index that list by page number.
  const size_t count = pages.size();
  if (index.null_pages().size() != count) {
    throw CheckFailure(
        where + "the column index has " +
        Count(static_cast<int64_t>(index.null_pages().size()), "page") +
        ", not " + std::to_string(count));
  }
  // Null counts are optional in the format, so their presence is asked for first; here a column
  // index without them fails.
  if (!index.has_null_counts() || index.null_counts().size() != count) {
    throw CheckFailure(where + "the column index has no null count per page");
  }
  // Page numbers, ascending, in the integer type of the library's own list so that the two vectors
  // compare directly.
  std::vector<int32_t> non_null;
  for (size_t p = 0; p < count; ++p) {
    const bool only_nulls = pages[p].values == 0;
    if (index.null_pages()[p] != only_nulls) {
      throw CheckFailure(where + "data page " + std::to_string(p) +
                         (only_nulls ? " holds only nulls" : " holds values") +
                         ", which the column index's null_pages does not say");
    }
    // Every entry that is not a value counts as a null: 15 entries with 14 values give 1.
    const int64_t nulls = pages[p].entries - pages[p].values;
    if (index.null_counts()[p] != nulls) {
      throw CheckFailure(where + "data page " + std::to_string(p) +
                         ": the column index counts " +
                         std::to_string(index.null_counts()[p]) +
                         " nulls, not " + std::to_string(nulls));
    }
    if (only_nulls) ++tally.null_pages;
    if (!only_nulls) non_null.push_back(static_cast<int32_t>(p));
  }
  // Compares length, order and content at once. The library derives this list separately from
  // null_pages, so agreement above does not make this check redundant.
  if (index.non_null_page_indices() != non_null) {
    throw CheckFailure(where +
                       "the column index's pages with values are not those "
                       "that hold values");
  }
  // The cast is unchecked. It holds because CheckColumn fetches the index for the same column
  // number that selects DType here.
  const auto& typed =
      static_cast<const parquet::TypedColumnIndex<DType<kIndex>>&>(index);
  // A bound for every page, those of pages of nulls only left empty.
  if (typed.min_values().size() != count ||
      typed.max_values().size() != count ||
      index.encoded_min_values().size() != count ||
      index.encoded_max_values().size() != count) {
    throw CheckFailure(
        where + "the column index has " +
        Count(static_cast<int64_t>(typed.min_values().size()), "min") +
        " for " + Count(static_cast<int64_t>(count), "page"));
  }
  // The encoded bounds are examined because a typed value, such as an integer, has no way to say
  // that it is absent.
  for (size_t p = 0; p < count; ++p) {
    if (pages[p].values == 0 && (!index.encoded_min_values()[p].empty() ||
                                 !index.encoded_max_values()[p].empty())) {
      throw CheckFailure(where + "data page " + std::to_string(p) +
                         " holds only nulls, yet has bounds");
    }
  }
  // One element per page with values, so pages of nulls only drop out of the order check. For
  // example, pages 0 and 2 become neighbours when page 1 is all nulls.
  std::vector<T> mins;
  std::vector<T> maxes;
  for (size_t j = 0; j < non_null.size(); ++j) {
    const PageEntries& page = pages[static_cast<size_t>(non_null[j])];
    // The range is never empty, since non_null lists only pages with values; the results of
    // min_element and max_element can therefore be dereferenced.
    const T* first = expected.values.get() + page.value;
    const T* last = first + page.values;
    const auto before = [](const T& a, const T& b) { return Before(a, b); };
    const T min = *std::min_element(first, last, before);
    const T max = *std::max_element(first, last, before);
    // Bounds are stored by page number, not by position among the pages with values: with non_null
    // {0, 2}, j = 1 reads slot 2.
    const T index_min = typed.min_values()[non_null[j]];
    const T index_max = typed.max_values()[non_null[j]];
    // The bounds must be exact. One that encloses the page's values but is wider than them fails
    // too.
    if (!Equal(index_min, min) || !Equal(index_max, max)) {
      throw CheckFailure(where + "data page " + std::to_string(non_null[j]) +
                         ": the column index's min and max are " +
                         Show(index_min) + " and " + Show(index_max) +
                         ", not " + Show(min) + " and " + Show(max));
    }
    mins.push_back(min);
    maxes.push_back(max);
  }
  // Both stay true until a pair of neighbours disproves them, so with no page or one page of
  // values either claim is accepted.
  bool ascending = true;
  bool descending = true;
  for (size_t j = 1; j < mins.size(); ++j) {
    // Mins and maxes must both keep the order, and equal neighbours break neither direction. Mins
    // 1, 3, 3 with maxes 5, 5, 9 are ascending; the step from 1 to 3 rules out descending.
    if (Before(mins[j], mins[j - 1]) || Before(maxes[j], maxes[j - 1])) {
      ascending = false;
    }
    if (Before(mins[j - 1], mins[j]) || Before(maxes[j - 1], maxes[j])) {
      descending = false;
    }
  }
  const parquet::BoundaryOrder::type order = index.boundary_order();
  const bool holds =
      (order == parquet::BoundaryOrder::Ascending && ascending) ||
      (order == parquet::BoundaryOrder::Descending && descending) ||
      order == parquet::BoundaryOrder::Unordered;
  if (!holds) {
    throw CheckFailure(where + "the column index says its bounds are " +
                       OrderName(order) + ", which they are not");
  }
  if (order == parquet::BoundaryOrder::Ascending) ++tally.ascending;
  if (order == parquet::BoundaryOrder::Descending) ++tally.descending;
  if (order == parquet::BoundaryOrder::Unordered) {
    ++tally.unordered;
    if (ascending || descending) ++tally.unordered_in_order;
  }
}

// Every chunk of column kIndex: its pages as the bytes hold them, as the
// library's page reader gives them, and as the page index lists them.
template <std::size_t kIndex>
void CheckColumn(const arrow::Buffer& file,
                 parquet::ParquetFileReader& file_reader,
                 parquet::PageIndexReader& index_reader,
                 const IndexLayout& layout, IndexTally& tally) {
  // Has to be constexpr so that the INT96 branch below can be chosen at compile time.
  constexpr ColumnSpec column = kColumns[kIndex];
  // The same number selects the expected entries and the file's column, so the file's columns must
  // stand in the order of kColumns.
  constexpr int k = static_cast<int>(kIndex);
  const ColumnEntries<kIndex> expected;
  // The row of each entry, and the first entry of each row (and the end).
  std::vector<int64_t> row_of_entry;
  // Repetition levels 0, 1, 0, 1, 1 give row_start {0, 2, 5} and row_of_entry {0, 0, 1, 1, 1}.
  std::vector<int64_t> row_start;
  for (int64_t e = 0; e < column.entries; ++e) {
    if (expected.repetition_levels[e] == 0) row_start.push_back(e);
    // Relies on the first entry having repetition level 0; otherwise its row would come out as -1.
    row_of_entry.push_back(static_cast<int64_t>(row_start.size()) - 1);
  }
  // The closing element lets the last row group look up its end like any other.
  row_start.push_back(column.entries);

  const std::shared_ptr<parquet::FileMetaData> metadata =
      file_reader.metadata();
  // These three positions run on through all row groups and are never reset, because the expected
  // entries cover the whole column.
  int64_t first_row = 0;
  int64_t entry = 0;
  int64_t value = 0;
  for (int g = 0; g < metadata->num_row_groups(); ++g) {
    const std::string where =
        std::string(column.name) + " row group " + std::to_string(g) + ": ";
    const int64_t rows = metadata->RowGroup(g)->num_rows();
    // Checked before the sum indexes row_start. A sum equal to kExampleRowCount is allowed: it is
    // the slot of the closing element.
    if (rows < 0 || first_row + rows > kExampleRowCount) {
      throw CheckFailure(where + "the footer counts too many rows");
    }
    const int64_t end_entry = row_start[first_row + rows];
    const std::vector<PageSpan> spans =
        ChunkPages(file, *metadata->RowGroup(g)->ColumnChunk(k));

    // The library's page reader must give the pages the bytes hold.
    const std::unique_ptr<parquet::PageReader> page_reader =
        file_reader.RowGroup(g)->GetColumnPageReader(k);
    // Doubles as the index of the header that the current page must match, since the loop raises
    // it only after the body.
    size_t read = 0;
    for (std::shared_ptr<parquet::Page> page = page_reader->NextPage(); page;
         page = page_reader->NextPage(), ++read) {
      if (read >= spans.size()) {
        throw CheckFailure(where + "the page reader gives more than the " +
                           Count(static_cast<int64_t>(spans.size()), "page") +
                           " the chunk's bytes hold");
      }
      // Stays 0 for a page that is neither a dictionary nor a data page.
      int32_t values = 0;
      if (page->type() == parquet::PageType::DICTIONARY_PAGE) {
        values =
            static_cast<const parquet::DictionaryPage&>(*page).num_values();
      } else if (page->type() == parquet::PageType::DATA_PAGE ||
                 page->type() == parquet::PageType::DATA_PAGE_V2) {
        values = static_cast<const parquet::DataPage&>(*page).num_values();
      }
      // The library's page type numbers are those of the format, so they can be compared with the
      // raw number read from the header.
      if (static_cast<int32_t>(page->type()) != spans[read].type ||
          values != spans[read].num_values) {
        throw CheckFailure(where + "page " + std::to_string(read) +
                           " of the page reader is not the page at byte " +
                           std::to_string(spans[read].offset));
      }
    }
    // The loop has already refused extra pages, so only a reader that stopped early gets here.
    if (read != spans.size()) {
      throw CheckFailure(where + "the page reader gives " +
                         Count(static_cast<int64_t>(read), "page") +
                         " of the " + std::to_string(spans.size()) +
                         " the chunk's bytes hold");
    }

    const std::shared_ptr<parquet::RowGroupPageIndexReader> row_group_index =
        index_reader.RowGroup(g);
    if (!row_group_index) throw CheckFailure(where + "no page index");
    const std::shared_ptr<parquet::OffsetIndex> offset_index =
        row_group_index->GetOffsetIndex(k);
    if (!offset_index) throw CheckFailure(where + "no offset index");
    const std::vector<parquet::PageLocation>& locations =
        offset_index->page_locations();

    std::vector<PageEntries> pages;
    // Dictionary pages are skipped because the offset index lists data pages only, so p counts
    // data pages and can lag behind the position in spans.
    for (const PageSpan& span : spans) {
      if (!span.data_page()) continue;
      const size_t p = pages.size();
      const std::string page_where =
          where + "data page " + std::to_string(p) + ": ";
      if (p >= locations.size()) {
        throw CheckFailure(
            where + "the offset index lists " +
            Count(static_cast<int64_t>(locations.size()), "page") +
            ", fewer than the chunk holds");
      }
      const parquet::PageLocation& location = locations[p];
      // The format's compressed_page_size includes the header: a 20-byte header before 60 bytes of
      // data makes 80.
      const int64_t size = span.header_length + span.data_length;
      if (location.offset != span.offset ||
          location.compressed_page_size != size) {
        throw CheckFailure(page_where + "the offset index puts it at byte " +
                           std::to_string(location.offset) + " with " +
                           Count(location.compressed_page_size, "byte") +
                           ", not at byte " + std::to_string(span.offset) +
                           " with " + Count(size, "byte"));
      }
      // The lookups below read the page's first and last entry, so it must have at least one.
      if (span.num_values <= 0) {
        throw CheckFailure(page_where + "its header counts no entries");
      }
      // Keeps the lookups within the expected entries and stops a page from running into the next
      // row group.
      if (entry + span.num_values > end_entry) {
        throw CheckFailure(page_where + "its header counts " +
                           Count(span.num_values, "entry") + ", past the " +
                           std::to_string(end_entry - entry) + " left");
      }
      // Where an offset index is written, pages begin with a row.
      if (expected.repetition_levels[entry] != 0) {
        throw CheckFailure(page_where + "it begins inside row " +
                           std::to_string(row_of_entry[entry]) + " (entry " +
                           std::to_string(entry) +
                           "), though the offset index gives pages by row");
      }
      // The offset index counts rows from the start of the row group: in a group that begins at
      // row 128, a page starting at row 143 has first row 15.
      const int64_t row_in_group = row_of_entry[entry] - first_row;
      if (location.first_row_index != row_in_group) {
        throw CheckFailure(page_where + "the offset index's first row is " +
                           std::to_string(location.first_row_index) + ", not " +
                           std::to_string(row_in_group));
      }
      PageEntries page{entry, span.num_values, value, 0};
      for (int64_t e = entry; e < entry + span.num_values; ++e) {
        // The example's definition levels are 1 for a value and 0 for a null, so their sum is the
        // number of values. A column with deeper levels would need a comparison with its maximum
        // instead.
        page.values += expected.definition_levels[e];
      }
      // Only version 2 data pages carry row and null counts in their headers.
      if (span.type == 3) {
        // Both ends are included, hence the 1: a page from row 4 to row 6 has 3 rows. The count is
        // of whole rows at the front because the page was shown to begin with one.
        const int64_t page_rows =
            row_of_entry[entry + span.num_values - 1] - row_of_entry[entry] + 1;
        if (span.num_rows != page_rows ||
            span.num_nulls != page.entries - page.values) {
          throw CheckFailure(page_where + "its header counts " +
                             Count(span.num_rows, "row") + " and " +
                             Count(span.num_nulls, "null") + ", not " +
                             std::to_string(page_rows) + " and " +
                             std::to_string(page.entries - page.values));
        }
      }
      pages.push_back(page);
      // The positions move only after the page has passed, as the checks and messages above need
      // its start. Nulls advance entry but not value.
      entry += page.entries;
      value += page.values;
    }
    // A page without a location failed inside the loop, so what remains to catch is locations
    // beyond the last data page.
    if (pages.size() != locations.size()) {
      throw CheckFailure(where + "the offset index lists " +
                         Count(static_cast<int64_t>(locations.size()), "page") +
                         ", not the " + std::to_string(pages.size()) +
                         " data pages the chunk holds");
    }
    // Going past the end was refused page by page, so a difference here means entries are lacking.
    if (entry != end_entry) {
      throw CheckFailure(where + "the data pages hold " +
                         Count(entry - row_start[first_row], "entry") +
                         ", not " +
                         std::to_string(end_entry - row_start[first_row]));
    }
    // A mini-batch of one entry of the repeated column holds no start of a
    // row to close a page at: a writer that keeps rows whole may write its
    // chunk as one page.
    const bool any_pages =
        layout.entries_per_page == 1 && HasRepetitionLevels(column);
    const bool many_pages = layout.entries_per_page > 0;
    // Shows that the layout took effect: at least three data pages where small ones were asked
    // for, exactly one otherwise. Without this, a writer that ignored the page size would still
    // pass the many-page cases.
    if (!any_pages && (many_pages ? pages.size() < 3 : pages.size() != 1)) {
      throw CheckFailure(
          where + Count(static_cast<int64_t>(pages.size()), "data page") +
          (many_pages ? ", too few" : ", not one"));
    }

    const std::shared_ptr<parquet::ColumnIndex> column_index =
        row_group_index->GetColumnIndex(k);
    // Decided at compile time, so CheckColumnIndex is never instantiated for INT96.
    if constexpr (column.physical_type == parquet::Type::INT96) {
      // INT96 has no order in the format: no bounds to give.
      if (column_index) {
        // Reported, not refused; with several row groups the last chunk that has an index sets the
        // text.
        tally.int96_column_index =
            "present, " +
            std::to_string(column_index->encoded_min_values().size()) +
            " bounds";
      }
    } else {
      if (!column_index) throw CheckFailure(where + "no column index");
      CheckColumnIndex(*column_index, expected, pages, where, tally);
    }
    tally.data_pages += static_cast<int64_t>(pages.size());
    // Moved last, because the messages and first-row checks above need the group's own start.
    first_row += rows;
  }
  // Too many rows were refused group by group, so this catches too few.
  if (first_row != kExampleRowCount) {
    throw CheckFailure(std::string(column.name) + ": the row groups hold " +
                       Count(first_row, "row"));
  }
}

// Each column has its own value type and so its own instantiation. The comma fold runs them in
// column order, and the first failure ends the run.
template <std::size_t... kIndex>
void CheckColumns(const arrow::Buffer& file,
                  parquet::ParquetFileReader& file_reader,
                  parquet::PageIndexReader& index_reader,
                  const IndexLayout& layout, IndexTally& tally,
                  std::index_sequence<kIndex...>) {
  (CheckColumn<kIndex>(file, file_reader, index_reader, layout, tally), ...);
}

// A data page without entries, which the library's reader takes for the
// end of its chunk: where the first one is, for a message; empty if none.
std::string EmptyDataPage(const std::shared_ptr<arrow::Buffer>& file) {
  const std::shared_ptr<parquet::FileMetaData> metadata =
      OpenInMemory(file)->metadata();
  for (int g = 0; g < metadata->num_row_groups(); ++g) {
    for (int k = 0; k < metadata->num_columns(); ++k) {
      for (const PageSpan& span :
           ChunkPages(*file, *metadata->RowGroup(g)->ColumnChunk(k))) {
        // Headers are read from the bytes here, because the library's page reader would stop at
        // such a page instead of showing it.
        if (span.data_page() && span.num_values == 0) {
          return "; the writer put a data page of no entries at byte " +
                 std::to_string(span.offset) + ", in " +
                 kColumns[static_cast<size_t>(k)].name + " row group " +
                 std::to_string(g);
        }
      }
    }
  }
  // Appended to a message, so an empty string leaves that message as it was.
  return "";
}

Result PageIndex(const FeatureContext& context, const IndexLayout& layout) {
  parquet::WriterProperties::Builder builder;
  builder.enable_write_page_index();
  if (layout.entries_per_page > 0) {
    // One byte is exceeded by any mini-batch that holds data, so the batch size set next decides
    // where pages end.
    builder.data_pagesize(1);
    builder.write_batch_size(layout.entries_per_page);
  }
  if (layout.version_2) {
    builder.data_page_version(parquet::ParquetDataPageVersion::V2);
  }
  ExampleWrite write;
  // With entries_per_page 3 and batch 4, each call is cut into mini-batches of 3 and 1; without a
  // batch, each call matches one page. When both are 0, the 0 is passed on.
  write.batch = layout.batch > 0 ? layout.batch : layout.entries_per_page;
  write.rows_per_row_group = layout.rows_per_row_group;
  write.buffered = layout.buffered;
  write.wrong_entry = context.wrong_entry();
  const std::shared_ptr<arrow::Buffer> file =
      WriteExampleFile(builder.build(), write);
  // Handed over before any check, so that a check that throws cannot prevent it.
  context.Keep(*file);

  const auto file_reader = OpenInMemory(file);
  try {
    // Values come first: a file that does not read back correctly is reported as such, not as a
    // fault of its index.
    CompareExampleFile(*file_reader);
  } catch (const CheckFailure& e) {
    // Adds the place of an empty data page, if there is one, since that would explain values
    // missing from the end of a chunk. Exceptions of other types pass through unchanged.
    throw CheckFailure(e.what() + EmptyDataPage(file));
  }
  const std::shared_ptr<parquet::PageIndexReader> index_reader =
      file_reader->GetPageIndexReader();
  if (!index_reader) throw CheckFailure("the file has no page index");
  IndexTally tally;
  CheckColumns(*file, *file_reader, *index_reader, layout, tally,
               std::make_index_sequence<kColumns.size()>{});
  const int row_groups = file_reader->metadata()->num_row_groups();
  // Reached only when every check has passed, as each failure throws. INT96 columns count among
  // the pages although their bounds are not checked.
  return {Outcome::kRoundTrip,
          Count(tally.data_pages, "data page") + " in " +
              Count(row_groups, "row group") +
              ": every location, first row, min, max and null count as "
              "written",
          {},
          {{"pages", std::to_string(tally.data_pages)},
           {"row_groups", std::to_string(row_groups)},
           {"null_pages", std::to_string(tally.null_pages)},
           {"ascending", std::to_string(tally.ascending)},
           {"descending", std::to_string(tally.descending)},
           {"unordered", std::to_string(tally.unordered)},
           {"unordered_in_order", std::to_string(tally.unordered_in_order)},
           {"int96_column_index",
            tool_support::JsonString(tally.int96_column_index)}}};
}

#else

// Has the same signature as the full version, so the case table below compiles unchanged with
// either.
Result PageIndex(const FeatureContext&, const IndexLayout&) {
  return {Outcome::kNotOffered,
          "Arrow " CAPABILITIES_ARROW_RELEASE
          " has no page index writing: WriterProperties::Builder::"
          "enable_write_page_index() comes in Arrow 12.0.0",
          {},
          {}};
}

#endif

}  // namespace

// The layouts are filled in by position, so reordering the fields of IndexLayout would silently
// change what the cases test.
std::vector<FeatureCase> PageIndexCases() {
  return {
      {"page-index", "one-page",
       [](const FeatureContext& c) { return PageIndex(c, {}); }},
      {"page-index", "many-pages",
       [](const FeatureContext& c) {
         return PageIndex(c, {kEntriesPerSmallPage});
       }},
      // Pages of three entries and of one, the odd entry of ba_field,
      // which is null.
      {"page-index", "null-pages",
       [](const FeatureContext& c) {
         // Pages of one entry start at entries 3, 7, 11 and so on, in columns with one entry a
         // row.
         return PageIndex(c, {3, 4});
       }},
      // A page an entry (a row, for the repeated column).
      {"page-index", "page-per-entry",
       [](const FeatureContext& c) { return PageIndex(c, {1}); }},
      {"page-index", "version-2-pages",
       [](const FeatureContext& c) {
         // The 0 for batch falls back to entries_per_page, so calls are of 15 entries too.
         return PageIndex(c, {kEntriesPerSmallPage, 0, true});
       }},
      {"page-index", "row-groups",
       [](const FeatureContext& c) {
         // 128 is not a multiple of 15, so with one entry a row a chunk must contain a page of
         // another size, ended by the row group and not by a full mini-batch.
         return PageIndex(c, {kEntriesPerSmallPage, 0, false, 128});
       }},
      {"page-index", "buffered-row-groups",
       [](const FeatureContext& c) {
         // The same layout as the case before except for the buffered flag, and held to the same
         // checks.
         return PageIndex(c, {kEntriesPerSmallPage, 0, false, 128, true});
       }},
  };
}

}  // namespace capabilities
