/*
 * Gathers what the checks of one column chunk share: its metadata, its raw footer entry if there
 * is one, and its page headers. The constructor fills all but the pages, which SetSpans adds
 * later.
 */
#include "verify/chunk.h"

#include <utility>

namespace read_check {

namespace {

const RawChunk* RawOf(const RawFooter& footer, const int r, const int c) {
  // Null also when the raw footer has fewer row groups or columns than asked for, so callers test
  // it before use.
  if (!footer.read || r >= static_cast<int>(footer.row_groups.size()) ||
      c >= static_cast<int>(footer.row_groups[r].size())) {
    return nullptr;
  }
  return &footer.row_groups[r][c];
}

}  // namespace

ChunkUnderCheck::ChunkUnderCheck(const parquet::FileMetaData& file,
                                 const RawFooter& footer, const int row_group,
                                 const int index, const std::string_view name)
    : file(file),
      footer(footer),
      row_group(row_group),
      index(index),
      name(name),
      column(*file.schema()->Column(index)),
      metadata(file.RowGroup(row_group)->ColumnChunk(index)),
      raw(RawOf(footer, row_group, index)),
      values(ValuesOf(column)) {}

void ChunkUnderCheck::SetSpans(std::vector<tool_support::PageSpan> page_spans) {
  spans = std::move(page_spans);
  // Both lists are rebuilt from the new spans, since the old pointers no longer hold. Dictionary
  // pages are left out, so an index here counts data pages only.
  data_spans.clear();
  page_entries.clear();
  for (const tool_support::PageSpan& span : spans) {
    if (span.data_page()) {
      page_entries.push_back(span.num_values);
      data_spans.push_back(&span);
    }
  }
}

std::string Count(const int64_t n, const std::string& one,
                  const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace read_check
