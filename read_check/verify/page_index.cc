#include "verify/page_index.h"

#include <arrow/buffer.h>
#include <arrow/io/interfaces.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "verify/size_statistics.h"
#include "verify/statistics.h"

namespace read_check {
namespace {

constexpr std::string_view kColumnIndex = check::kColumnIndex;
constexpr std::string_view kOffsetIndex = check::kOffsetIndex;

using tool_support::RawColumnIndex;
using tool_support::RawOffsetIndex;
using tool_support::RawPageLocation;

// Neither index is read by the library's own reads. Its column readers take
// every page by its header, and no reader property or Arrow reader option
// of the releases up to 27.0.0 skips pages by the offset index or by the
// column index's bounds: PageIndexReader only hands them to its user. A lie
// in either misleads the engines that skip pages by it, not this
// libparquet's reads.
constexpr bool kLibraryUsesOffsetIndex = false;
constexpr bool kLibraryUsesColumnIndex = false;

// `pages`: each data page's facts, from the entries read; null where the
// read stopped short of the chunk's pages, and only what the index and the
// page headers say of each other is checked: one location per data page,
// each where its page is, first_row_index rising from page to page
// (parquet.thrift, OffsetIndex.page_locations).
void CheckOffsetIndex(const ChunkUnderCheck& chunk,
                      const RawOffsetIndex& offset_index,
                      const std::vector<Facts>* const pages,
                      Findings& findings) {
  const size_t count = chunk.data_spans.size();
  const std::vector<RawPageLocation>& locations = offset_index.page_locations;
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
    const RawPageLocation& at = locations[p];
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
  if (pages != nullptr) {
    CheckOffsetIndexSizes(chunk, offset_index.unencoded_byte_array_data_bytes,
                          *pages, findings);
  }
}

// The boundary order, as the index's own bounds (of the pages in
// `bounded`) follow each other in `rule`: the first page that breaks it.
void CheckBoundaryOrder(const ChunkUnderCheck& chunk,
                        const RawColumnIndex& column_index,
                        const SortRule& rule,
                        const std::vector<size_t>& bounded,
                        Findings& findings) {
  const ColumnValues& values = *chunk.values;
  // BoundaryOrder (parquet.thrift): 1 ASCENDING, 2 DESCENDING.
  const int32_t order = column_index.boundary_order;
  if (order != 1 && order != 2) return;
  const auto less = [&](const std::string& a, const std::string& b) {
    return rule.kind == SortRule::kLibrary ? values.Less(a, b)
                                           : rule.Less(a, b);
  };
  const auto& mins = column_index.min_values;
  const auto& maxes = column_index.max_values;
  const bool ascending = order == 1;
  for (size_t j = 1; j < bounded.size(); ++j) {
    const size_t a = bounded[j - 1];
    const size_t b = bounded[j];
    findings.Made(kColumnIndex);
    const bool broken =
        ascending ? less(mins[b], mins[a]) || less(maxes[b], maxes[a])
                  : less(mins[a], mins[b]) || less(maxes[a], maxes[b]);
    if (broken) {
      findings.Lie(kColumnIndex, chunk.At(static_cast<int>(b)),
                   std::string("boundary_order is ") +
                       (ascending ? "ascending" : "descending"),
                   "page " + std::to_string(a) + "'s bounds are " +
                       values.Show(mins[a]) + " to " + values.Show(maxes[a]) +
                       ", this page's " + values.Show(mins[b]) + " to " +
                       values.Show(maxes[b]),
                   kLibraryUsesColumnIndex);
      return;
    }
  }
}

// A level histogram of the index: as many counts as the pages have levels,
// each page's its size statistics.
void CheckHistograms(const ChunkUnderCheck& chunk,
                     const std::optional<std::vector<int64_t>>& histograms,
                     std::vector<int64_t> Facts::* const field,
                     const char* const what, const std::vector<Facts>& pages,
                     Findings& findings) {
  if (!histograms || histograms->empty()) return;
  const std::vector<int64_t>& given = *histograms;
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
                     " of " + std::to_string(width) + " levels",
                 kLibraryUsesColumnIndex);
    return;
  }
  CheckPageHistograms(chunk, given, width, field, what, pages, findings);
}

// `gathered`: the pages' bounds in the column's declared order, where the
// library has no comparator for it (statistics.h).
void CheckColumnIndex(const ChunkUnderCheck& chunk,
                      const RawColumnIndex& column_index,
                      const std::vector<Facts>& pages,
                      const StatisticsValues& gathered, Findings& findings) {
  const ColumnValues& values = *chunk.values;
  // min_values and max_values are bounds in the column's order
  // (parquet.thrift, ColumnIndex), judged as the statistics' are.
  const SortRule rule = RuleOf(chunk, false);
  const StatisticsValues::Track* const track = TrackOf(gathered, rule);
  bool undefined_said = false;
  const size_t count = pages.size();
  const std::vector<bool>& null_pages = column_index.null_pages;
  findings.Made(kColumnIndex);
  if (null_pages.size() != count || column_index.min_values.size() != count ||
      column_index.max_values.size() != count) {
    findings.Lie(kColumnIndex, chunk.At(),
                 Count(static_cast<int64_t>(null_pages.size()), "page entry",
                       "page entries"),
                 "the chunk has " + Count(static_cast<int64_t>(count),
                                          "data page", "data pages"),
                 kLibraryUsesColumnIndex);
    return;
  }
  const bool counts = column_index.null_counts &&
                      column_index.null_counts->size() == count;
  // The pages whose bounds the boundary order is held to.
  std::vector<size_t> bounded;
  for (size_t p = 0; p < count; ++p) {
    const Where where = chunk.At(static_cast<int>(p));
    findings.Made(kColumnIndex);
    if (null_pages[p] != (pages[p].values == 0)) {
      findings.Lie(kColumnIndex, where,
                   null_pages[p] ? "null_pages says the page holds only nulls"
                                 : "null_pages says the page holds values",
                   "it holds " + Count(pages[p].values, "value", "values"),
                   kLibraryUsesColumnIndex);
    }
    if (counts) {
      findings.Made(kColumnIndex);
      if ((*column_index.null_counts)[p] != pages[p].nulls) {
        findings.Lie(
            kColumnIndex, where,
            "null_counts gives " +
                std::to_string((*column_index.null_counts)[p]),
            "the page holds " + Count(pages[p].nulls, "null", "nulls"),
            kLibraryUsesColumnIndex);
      }
    }
    if (null_pages[p]) continue;
    const std::string& min = column_index.min_values[p];
    const std::string& max = column_index.max_values[p];
    if (rule.kind == SortRule::kUndefined) {
      if (!undefined_said) {
        undefined_said = true;
        findings.NotCheckable(kColumnIndex, chunk.At(),
                              "min_values and max_values: " + rule.why,
                              kLibraryUsesColumnIndex);
      }
      continue;
    }
    if (rule.kind == SortRule::kLibrary) {
      CheckBounds(findings, kColumnIndex, where, values, pages[p], min, max,
                  std::nullopt, std::nullopt, kLibraryUsesColumnIndex);
    } else if (track != nullptr && p < track->page.size()) {
      JudgePair(findings, kColumnIndex, where, values, rule, &track->page[p],
                pages[p], min, max, std::nullopt, std::nullopt, false,
                "min_values and max_values", kLibraryUsesColumnIndex);
    } else {
      continue;
    }
    if (values.Valid(min) && values.Valid(max)) bounded.push_back(p);
  }
  if (rule.kind != SortRule::kUndefined) {
    CheckBoundaryOrder(chunk, column_index, rule, bounded, findings);
  }
  CheckHistograms(chunk, column_index.definition_level_histograms,
                  &Facts::definition_histogram, "definition", pages, findings);
  CheckHistograms(chunk, column_index.repetition_level_histograms,
                  &Facts::repetition_histogram, "repetition", pages, findings);
}

#ifdef READ_CHECK_PAGE_INDEX
// The library's reading of an index, where the bytes are not read (an
// encrypted chunk, a footer whose bytes cannot be read).
RawOffsetIndex Plain(const parquet::OffsetIndex& index) {
  RawOffsetIndex plain;
  for (const parquet::PageLocation& at : index.page_locations()) {
    plain.page_locations.push_back(
        {at.offset, at.compressed_page_size, at.first_row_index});
  }
#ifdef READ_CHECK_SIZE_STATISTICS
  plain.unencoded_byte_array_data_bytes =
      index.unencoded_byte_array_data_bytes();
#endif
  return plain;
}

RawColumnIndex Plain(const parquet::ColumnIndex& index) {
  RawColumnIndex plain;
  plain.null_pages = index.null_pages();
  plain.min_values = index.encoded_min_values();
  plain.max_values = index.encoded_max_values();
  const parquet::BoundaryOrder::type order = index.boundary_order();
  plain.boundary_order = order == parquet::BoundaryOrder::Ascending    ? 1
                         : order == parquet::BoundaryOrder::Descending ? 2
                                                                       : 0;
  if (index.has_null_counts()) plain.null_counts = index.null_counts();
#ifdef READ_CHECK_SIZE_STATISTICS
  if (index.has_definition_level_histograms()) {
    plain.definition_level_histograms = index.definition_level_histograms();
  }
  if (index.has_repetition_level_histograms()) {
    plain.repetition_level_histograms = index.repetition_level_histograms();
  }
#endif
  return plain;
}
#endif  // READ_CHECK_PAGE_INDEX

// What the bytes of an index are: decoded, or malformed (the reason said
// in a finding); `read` false where they are not read (an encrypted chunk,
// a footer not read).
template <typename Index>
struct FromBytes {
  bool read = false;
  std::optional<Index> index;  // where read and decoded
};

}  // namespace

PageIndexCheck::PageIndexCheck(
    parquet::ParquetFileReader& reader,
    std::shared_ptr<arrow::io::RandomAccessFile> file)
    : file_(std::move(file))
#ifdef READ_CHECK_PAGE_INDEX
      ,
      reader_(reader)
#endif
{
#ifndef READ_CHECK_PAGE_INDEX
  static_cast<void>(reader);
#endif
  PARQUET_ASSIGN_OR_THROW(file_size_, file_->GetSize());
}

void PageIndexCheck::Check(const ChunkUnderCheck& chunk,
                           const std::vector<Facts>& pages,
                           const StatisticsValues& gathered,
                           Findings& findings) {
  Run(chunk, &pages, &gathered, findings);
}

void PageIndexCheck::CheckLocations(const ChunkUnderCheck& chunk,
                                    Findings& findings) {
  Run(chunk, nullptr, nullptr, findings);
}

template <typename Index, typename Read>
std::optional<Index> PageIndexCheck::Decode(const ChunkUnderCheck& chunk,
                                            const std::string_view check,
                                            const char* const name,
                                            const int64_t offset,
                                            const int64_t length, Read&& read,
                                            Findings& findings) {
  // ColumnChunk gives each index's offset and length (parquet.thrift,
  // ColumnChunk); a reader takes the index from those bytes (PageIndex.md).
  // Either fault leaves the index of no use to any reader: a notice, for
  // this libparquet's reads take no page by it.
  const std::string given = std::string(name) + "_offset " +
                            std::to_string(offset) + ", _length " +
                            std::to_string(length);
  if (offset < 0 || length <= 0 || offset > file_size_ ||
      length > file_size_ - offset) {
    findings.Notice(check, chunk.At(), given,
                    "outside the file's " + std::to_string(file_size_) +
                        " bytes: no reader can use the index",
                    false);
    return std::nullopt;
  }
  std::shared_ptr<arrow::Buffer> bytes;
  try {
    PARQUET_ASSIGN_OR_THROW(bytes, file_->ReadAt(offset, length));
  } catch (const std::exception& e) {
    findings.NotCheckable(check, chunk.At(),
                          std::string("its bytes cannot be read: ") + e.what(),
                          false);
    return std::nullopt;
  }
  try {
    return read(bytes->data(), bytes->size());
  } catch (const tool_support::FormatError& e) {
    findings.Notice(check, chunk.At(), given,
                    std::string("parquet.thrift's ") +
                        (check == kColumnIndex ? "ColumnIndex" : "OffsetIndex") +
                        " does not decode from its bytes (" + e.what() +
                        "): no reader can use the index",
                    false);
  }
  return std::nullopt;
}

void PageIndexCheck::Run(const ChunkUnderCheck& chunk,
                         const std::vector<Facts>* const pages,
                         const StatisticsValues* const gathered,
                         Findings& findings) {
  const RawChunk* const raw = chunk.raw;
  // The footer's own bytes, where they were read and the chunk's modules
  // are not encrypted, say what each index is; else the library's reading.
  const bool from_bytes = raw != nullptr && !raw->encrypted;
  FromBytes<RawOffsetIndex> offset_bytes;
  if (from_bytes && raw->offset_index) {
    offset_bytes.read = true;
    offset_bytes.index = Decode<RawOffsetIndex>(
        chunk, kOffsetIndex, "offset_index", raw->offset_index_offset,
        raw->offset_index_length, tool_support::ReadOffsetIndex, findings);
  }
  const bool column_wanted = pages != nullptr;
  FromBytes<RawColumnIndex> column_bytes;
  if (from_bytes && raw->column_index) {
    column_bytes.read = true;
    column_bytes.index = Decode<RawColumnIndex>(
        chunk, kColumnIndex, "column_index", raw->column_index_offset,
        raw->column_index_length, tool_support::ReadColumnIndex, findings);
  }
  std::optional<RawColumnIndex> library_column;
  std::optional<RawOffsetIndex> library_offset;
#ifdef READ_CHECK_PAGE_INDEX
  // The library's reading serves only where the bytes are not read. It
  // reads a row group's indexes in one range, so it refuses a chunk's
  // sound index for a neighbour's bad length: where the bytes are read,
  // they alone are judged.
  if (!from_bytes) {
    std::string refused;
    try {
      if (!page_index_) page_index_ = reader_.GetPageIndexReader();
      if (row_group_index_ != chunk.row_group) {
        row_group_index_ = chunk.row_group;
        row_group_ = nullptr;
        if (page_index_) row_group_ = page_index_->RowGroup(chunk.row_group);
      }
    } catch (const std::exception& e) {
      refused = e.what();
    }
    const auto library = [&](auto get, auto& into,
                             const std::string_view check,
                             const char* const what) {
      try {
        if (!refused.empty()) throw std::runtime_error(refused);
        if (!row_group_) return;
        const auto index = get(*row_group_);
        if (index) into = Plain(*index);
      } catch (const std::exception& e) {
        findings.Lie(check, chunk.At(), what,
                     std::string("the library cannot read it: ") + e.what(),
                     false);
      }
    };
    library(
        [&](parquet::RowGroupPageIndexReader& group) {
          return group.GetOffsetIndex(chunk.index);
        },
        library_offset, kOffsetIndex, "an offset index");
    library(
        [&](parquet::RowGroupPageIndexReader& group) {
          return group.GetColumnIndex(chunk.index);
        },
        library_column, kColumnIndex, "a column index");
  }
#endif
  if (offset_bytes.index) {
    CheckOffsetIndex(chunk, *offset_bytes.index, pages, findings);
  } else if (!offset_bytes.read && library_offset) {
    CheckOffsetIndex(chunk, *library_offset, pages, findings);
  } else if (!offset_bytes.read && raw != nullptr && raw->offset_index) {
    findings.NotCheckable(kOffsetIndex, chunk.At(),
                          "the chunk's offset index is encrypted",
                          kLibraryUsesOffsetIndex);
  }

  if (!column_wanted) {
    if (column_bytes.index || (!column_bytes.read && library_column)) {
      findings.NotCheckable(kColumnIndex, chunk.At(),
                            "the library's reader stops short of the "
                            "chunk's pages",
                            kLibraryUsesColumnIndex);
    }
    return;
  }
  if (column_bytes.index) {
    CheckColumnIndex(chunk, *column_bytes.index, *pages, *gathered, findings);
  } else if (!column_bytes.read && library_column) {
    CheckColumnIndex(chunk, *library_column, *pages, *gathered, findings);
  } else if (!column_bytes.read && raw != nullptr && raw->column_index) {
    findings.NotCheckable(kColumnIndex, chunk.At(),
                          "the chunk's column index is encrypted",
                          kLibraryUsesColumnIndex);
  }
}

PageIndexCheck::~PageIndexCheck() = default;

}  // namespace read_check
