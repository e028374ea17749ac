// What every check of a column chunk is given: the chunk as the footer and
// its page headers describe it, and what the one pass over its pages and
// entries (chunk_pass.h) saw of them.
#ifndef READER_WRITER_READ_CHECK_VERIFY_CHUNK_H_
#define READER_WRITER_READ_CHECK_VERIFY_CHUNK_H_

#include <parquet/api/reader.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raw_footer.h"
#include "thrift_compact.h"
#include "verify/column_values.h"
#include "verify/finding.h"

namespace read_check {

// A column chunk under check, made before its entries are read.
struct ChunkUnderCheck {
  ChunkUnderCheck(const parquet::FileMetaData& file, const RawFooter& footer,
                  int row_group, int index, std::string_view name);
  ChunkUnderCheck(const ChunkUnderCheck&) = delete;
  ChunkUnderCheck& operator=(const ChunkUnderCheck&) = delete;

  // The chunk's page headers, in the order they follow each other.
  void SetSpans(std::vector<tool_support::PageSpan> page_spans);

  Where At(const int page = -1) const { return {name, row_group, page}; }

  const parquet::FileMetaData& file;
  const RawFooter& footer;
  const int row_group;
  const int index;              // the leaf column's
  const std::string_view name;  // its dotted path
  const parquet::ColumnDescriptor& column;
  const std::unique_ptr<parquet::ColumnChunkMetaData> metadata;
  const RawChunk* const raw;  // from the footer's bytes; null: not read
  const std::unique_ptr<ColumnValues> values;
  // Every page's header; none where they do not fill the chunk's bytes.
  std::vector<tool_support::PageSpan> spans;
  std::vector<const tool_support::PageSpan*> data_spans;  // into spans
  std::vector<int64_t> page_entries;  // each data page's, by its header
};

// The chunk's page headers, read from the file's bytes where the footer
// puts the chunk.
struct PageHeaders {
  int64_t begin = 0;
  int64_t end = 0;
  std::vector<tool_support::PageSpan> spans;
  std::optional<std::string> error;  // why they do not fill begin to end
};

// What the entries of one data page, or of the whole chunk, held.
struct Facts {
  int64_t entries = 0;
  int64_t values = 0;  // entries with a value
  int64_t nulls = 0;   // entries below the maximum definition level
  int64_t rows = 0;    // entries at repetition level 0
  int64_t first_row = 0;
  int first_repetition = 0;  // of the first entry; -1: none
  int64_t unencoded_bytes = 0;
  std::optional<std::string> min;  // NaN left out, as the format asks
  std::optional<std::string> max;
  std::vector<int64_t> definition_histogram;
  std::vector<int64_t> repetition_histogram;
};

// What the pages' own pass saw of one data page.
struct PageSeen {
  parquet::Encoding::type encoding = parquet::Encoding::PLAIN;
  parquet::EncodedStatistics statistics;
  std::optional<int64_t> value_bytes;  // nullopt: padding unknown
  int64_t size = 0;                    // the page's uncompressed bytes
  int64_t at = 0;                      // where its values begin
};

// What the pages' own pass saw of the chunk's pages.
struct PagesSeen {
  std::vector<PageSeen> data;  // the data pages, up to where it stopped
  std::vector<parquet::Encoding::type> dictionaries;  // each one's encoding
  // Where the pass stopped on an error: the data pages before it, and the
  // library's message.
  int stopped_at = 0;
  std::optional<std::string> checksum_error;
  std::optional<std::string> reader_error;
};

// "3 entries", "1 entry".
std::string Count(int64_t n, const std::string& one, const std::string& many);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_CHUNK_H_
