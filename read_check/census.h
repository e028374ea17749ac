// read-check --footer-only: what a file's footer says it holds, read
// without a page of data: who wrote it, its leaf columns, row groups and
// rows, and which kinds of metadata its column chunks carry.
#ifndef READER_WRITER_READ_CHECK_CENSUS_H_
#define READER_WRITER_READ_CHECK_CENSUS_H_

#include <parquet/metadata.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "raw_footer.h"

namespace read_check {

struct Census {
  std::string created_by;
  std::vector<std::pair<std::string, std::string>> schema;  // path, type
  // Column chunks, and how many carry each kind; nullopt where the footer's
  // bytes could not be read for it, and the library does not say.
  int chunks = 0;
  int statistics = 0;
  std::optional<int> column_index;
  std::optional<int> offset_index;
  std::optional<int> bloom_filter;
  std::optional<int> size_statistics;
  int dictionary_page = 0;
  bool key_value_metadata = false;
};

// From the footer's own bytes where they were read (what the file holds,
// whatever this release makes of it), else from the library's reading.
Census CensusOf(const parquet::FileMetaData& metadata, const RawFooter& raw);

// "created by X; 8 chunks: statistics 8, column index 0, ...".
std::string CensusText(const Census& census);
// The "census" member's value; `row_groups` and `rows` as the file's.
std::string CensusJson(const Census& census, int row_groups, int64_t rows);

// The child's lines for it, and the parent's reading of them: nullopt
// where they hold none.
void WriteLines(const Census& census, std::FILE* out);
std::optional<Census> ReadCensus(const std::vector<std::string>& lines);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_CENSUS_H_
