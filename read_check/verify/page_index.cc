#include "verify/page_index.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "verify/size_statistics.h"
#include "verify/statistics.h"

namespace read_check {
namespace {

constexpr std::string_view kColumnIndex = check::kColumnIndex;
constexpr std::string_view kOffsetIndex = check::kOffsetIndex;

// The library reads the offset index only to hand it to its user
// (PageIndexReader): its column readers take every page by its header, and
// no reader property or Arrow reader option of the releases up to 27.0.0
// takes pages by it. A lie in it misleads the engines that skip pages by
// it, not this libparquet's reads.
constexpr bool kLibraryUsesOffsetIndex = false;

#ifdef READ_CHECK_PAGE_INDEX

// `pages`: each data page's facts, from the entries read; null where the
// read stopped short of the chunk's pages, and only what the index and the
// page headers say of each other is checked: one location per data page,
// each where its page is, first_row_index rising from page to page
// (parquet.thrift, OffsetIndex.page_locations).
void CheckOffsetIndex(const ChunkUnderCheck& chunk,
                      const parquet::OffsetIndex& offset_index,
                      const std::vector<Facts>* const pages,
                      Findings& findings) {
  const size_t count = chunk.data_spans.size();
  const std::vector<parquet::PageLocation>& locations =
      offset_index.page_locations();
  findings.Made(kOffsetIndex);
  if (locations.size() != count) {
    findings.Lie(kOffsetIndex, chunk.At(),
                 Count(static_cast<int64_t>(locations.size()), "page location",
                       "page locations"),
                 "the chunk has " + Count(static_cast<int64_t>(count),
                                          "data page", "data pages"),
                 kLibraryUsesOffsetIndex);
  }
  for (size_t p = 0; p < std::min(count, locations.size()); ++p) {
    const parquet::PageLocation& at = locations[p];
    const tool_support::PageSpan& span = *chunk.data_spans[p];
    const Where where = chunk.At(static_cast<int>(p));
    findings.Made(kOffsetIndex, pages != nullptr ? 3 : 2);
    if (at.offset != span.offset ||
        at.compressed_page_size != span.end() - span.offset) {
      findings.Lie(kOffsetIndex, where,
                   "the page is " + std::to_string(at.compressed_page_size) +
                       " bytes at byte " + std::to_string(at.offset),
                   "data page " + std::to_string(p) + " is " +
                       std::to_string(span.end() - span.offset) +
                       " bytes at byte " + std::to_string(span.offset),
                   kLibraryUsesOffsetIndex);
    }
    if (pages != nullptr && at.first_row_index != (*pages)[p].first_row) {
      findings.Lie(kOffsetIndex, where,
                   "first_row_index is " + std::to_string(at.first_row_index),
                   Count((*pages)[p].first_row, "row comes", "rows come") +
                       " before the page",
                   kLibraryUsesOffsetIndex);
    } else if (p > 0 &&
               at.first_row_index <= locations[p - 1].first_row_index) {
      const bool same =
          at.first_row_index == locations[p - 1].first_row_index;
      findings.Lie(
          kOffsetIndex, where,
          "first_row_index is " + std::to_string(at.first_row_index) +
              (same ? ", as of the page before"
                    : ", the page before's " +
                          std::to_string(locations[p - 1].first_row_index)),
          same ? "the page before holds no row"
               : "the format has it rise from page to page",
          kLibraryUsesOffsetIndex);
    }
    if (pages != nullptr && (*pages)[p].first_repetition > 0) {
      findings.Lie(kOffsetIndex, where, "the page begins a row",
                   "its first entry continues a row (repetition level " +
                       std::to_string((*pages)[p].first_repetition) + ")",
                   kLibraryUsesOffsetIndex);
    }
  }
#ifdef READ_CHECK_SIZE_STATISTICS
  if (pages != nullptr) {
    CheckOffsetIndexSizes(chunk, offset_index.unencoded_byte_array_data_bytes(),
                          *pages, findings);
  }
#endif
}

// The boundary order, as the index's own bounds (of the pages in
// `bounded`) follow each other: the first page that breaks it.
void CheckBoundaryOrder(const ChunkUnderCheck& chunk,
                        const parquet::ColumnIndex& column_index,
                        const std::vector<size_t>& bounded,
                        Findings& findings) {
  const ColumnValues& values = *chunk.values;
  const parquet::BoundaryOrder::type order = column_index.boundary_order();
  if (!values.Ordered() || (order != parquet::BoundaryOrder::Ascending &&
                            order != parquet::BoundaryOrder::Descending)) {
    return;
  }
  const auto& mins = column_index.encoded_min_values();
  const auto& maxes = column_index.encoded_max_values();
  const bool ascending = order == parquet::BoundaryOrder::Ascending;
  for (size_t j = 1; j < bounded.size(); ++j) {
    const size_t a = bounded[j - 1];
    const size_t b = bounded[j];
    findings.Made(kColumnIndex);
    const bool broken =
        ascending
            ? values.Less(mins[b], mins[a]) || values.Less(maxes[b], maxes[a])
            : values.Less(mins[a], mins[b]) || values.Less(maxes[a], maxes[b]);
    if (broken) {
      findings.Lie(kColumnIndex, chunk.At(static_cast<int>(b)),
                   std::string("boundary_order is ") +
                       (ascending ? "ascending" : "descending"),
                   "page " + std::to_string(a) + "'s bounds are " +
                       values.Show(mins[a]) + " to " + values.Show(maxes[a]) +
                       ", this page's " + values.Show(mins[b]) + " to " +
                       values.Show(maxes[b]));
      return;
    }
  }
}

#ifdef READ_CHECK_SIZE_STATISTICS
// A level histogram of the index: as many counts as the pages have levels,
// each page's its size statistics.
void CheckHistograms(const ChunkUnderCheck& chunk, const bool has,
                     const std::vector<int64_t>& given,
                     std::vector<int64_t> Facts::* const field,
                     const char* const what, const std::vector<Facts>& pages,
                     Findings& findings) {
  if (!has || given.empty()) return;
  const size_t count = pages.size();
  // A chunk of no data pages has no levels: any count it is given is a lie.
  const size_t width = pages.empty() ? 0 : (pages[0].*field).size();
  findings.Made(kColumnIndex);
  if (width == 0 || given.size() != width * count) {
    findings.Lie(kColumnIndex, chunk.At(),
                 std::string("the ") + what + " level histograms have " +
                     std::to_string(given.size()) + " counts",
                 "the chunk has " +
                     Count(static_cast<int64_t>(count), "page", "pages") +
                     " of " + std::to_string(width) + " levels");
    return;
  }
  CheckPageHistograms(chunk, given, width, field, what, pages, findings);
}
#endif

void CheckColumnIndex(const ChunkUnderCheck& chunk,
                      const parquet::ColumnIndex& column_index,
                      const std::vector<Facts>& pages, Findings& findings) {
  const ColumnValues& values = *chunk.values;
  const size_t count = pages.size();
  const std::vector<bool>& null_pages = column_index.null_pages();
  findings.Made(kColumnIndex);
  if (null_pages.size() != count ||
      column_index.encoded_min_values().size() != count ||
      column_index.encoded_max_values().size() != count) {
    findings.Lie(kColumnIndex, chunk.At(),
                 Count(static_cast<int64_t>(null_pages.size()), "page entry",
                       "page entries"),
                 "the chunk has " + Count(static_cast<int64_t>(count),
                                          "data page", "data pages"));
    return;
  }
  const bool counts = column_index.has_null_counts() &&
                      column_index.null_counts().size() == count;
  // The pages whose bounds the boundary order is held to.
  std::vector<size_t> bounded;
  for (size_t p = 0; p < count; ++p) {
    const Where where = chunk.At(static_cast<int>(p));
    findings.Made(kColumnIndex);
    if (null_pages[p] != (pages[p].values == 0)) {
      findings.Lie(kColumnIndex, where,
                   null_pages[p] ? "null_pages says the page holds only nulls"
                                 : "null_pages says the page holds values",
                   "it holds " + Count(pages[p].values, "value", "values"));
    }
    if (counts) {
      findings.Made(kColumnIndex);
      if (column_index.null_counts()[p] != pages[p].nulls) {
        findings.Lie(
            kColumnIndex, where,
            "null_counts gives " +
                std::to_string(column_index.null_counts()[p]),
            "the page holds " + Count(pages[p].nulls, "null", "nulls"));
      }
    }
    if (!null_pages[p] && values.Ordered()) {
      const std::string& min = column_index.encoded_min_values()[p];
      const std::string& max = column_index.encoded_max_values()[p];
      CheckBounds(findings, kColumnIndex, where, values, pages[p], min, max,
                  std::nullopt, std::nullopt);
      if (values.Valid(min) && values.Valid(max)) bounded.push_back(p);
    }
  }
  CheckBoundaryOrder(chunk, column_index, bounded, findings);
#ifdef READ_CHECK_SIZE_STATISTICS
  CheckHistograms(chunk, column_index.has_definition_level_histograms(),
                  column_index.definition_level_histograms(),
                  &Facts::definition_histogram, "definition", pages, findings);
  CheckHistograms(chunk, column_index.has_repetition_level_histograms(),
                  column_index.repetition_level_histograms(),
                  &Facts::repetition_histogram, "repetition", pages, findings);
#endif
}

#endif  // READ_CHECK_PAGE_INDEX

}  // namespace

#ifdef READ_CHECK_PAGE_INDEX

PageIndexCheck::PageIndexCheck(parquet::ParquetFileReader& reader)
    : reader_(reader) {}

void PageIndexCheck::Check(const ChunkUnderCheck& chunk,
                           const std::vector<Facts>& pages,
                           Findings& findings) {
  Run(chunk, &pages, findings);
}

void PageIndexCheck::CheckLocations(const ChunkUnderCheck& chunk,
                                    Findings& findings) {
  Run(chunk, nullptr, findings);
}

void PageIndexCheck::Run(const ChunkUnderCheck& chunk,
                         const std::vector<Facts>* const pages,
                         Findings& findings) {
  if (!page_index_) page_index_ = reader_.GetPageIndexReader();
  if (row_group_index_ != chunk.row_group) {
    row_group_ = page_index_ ? page_index_->RowGroup(chunk.row_group) : nullptr;
    row_group_index_ = chunk.row_group;
  }
  std::shared_ptr<parquet::ColumnIndex> column_index;
  std::shared_ptr<parquet::OffsetIndex> offset_index;
  try {
    if (row_group_) column_index = row_group_->GetColumnIndex(chunk.index);
  } catch (const std::exception& e) {
    findings.Lie(kColumnIndex, chunk.At(), "a column index",
                 std::string("the library cannot read it: ") + e.what());
  }
  try {
    if (row_group_) offset_index = row_group_->GetOffsetIndex(chunk.index);
  } catch (const std::exception& e) {
    findings.Lie(kOffsetIndex, chunk.At(), "an offset index",
                 std::string("the library cannot read it: ") + e.what(),
                 kLibraryUsesOffsetIndex);
  }
  const RawChunk* const raw = chunk.raw;
  if (offset_index) {
    CheckOffsetIndex(chunk, *offset_index, pages, findings);
  } else if (raw != nullptr && raw->offset_index) {
    findings.NotCheckable(
        kOffsetIndex, chunk.At(),
        "the footer gives an offset index the library does not read");
  }
  if (pages == nullptr) {
    if (column_index || (raw != nullptr && raw->column_index)) {
      findings.NotCheckable(kColumnIndex, chunk.At(),
                            "the library's reader stops short of the "
                            "chunk's pages");
    }
  } else if (column_index) {
    CheckColumnIndex(chunk, *column_index, *pages, findings);
  } else if (raw != nullptr && raw->column_index) {
    findings.NotCheckable(
        kColumnIndex, chunk.At(),
        "the footer gives a column index the library does not read");
  }
}

#else

PageIndexCheck::PageIndexCheck(parquet::ParquetFileReader&) {}

void PageIndexCheck::Check(const ChunkUnderCheck& chunk,
                           const std::vector<Facts>&, Findings& findings) {
  CheckLocations(chunk, findings);
}

void PageIndexCheck::CheckLocations(const ChunkUnderCheck& chunk,
                                    Findings& findings) {
  const RawChunk* const raw = chunk.raw;
  if (raw != nullptr && raw->column_index) {
    findings.NotCheckable(kColumnIndex, chunk.At(),
                          "this release has no page index reader");
  }
  if (raw != nullptr && raw->offset_index) {
    findings.NotCheckable(kOffsetIndex, chunk.At(),
                          "this release has no page index reader");
  }
}

#endif  // READ_CHECK_PAGE_INDEX

PageIndexCheck::~PageIndexCheck() = default;

}  // namespace read_check
