// What a file's footer holds, read from its bytes rather than through the
// library: so that metadata the library drops (statistics in a column order
// it does not know, legacy min and max it ignores) or has no reader for (a
// page index or bloom filter before the release that reads them) is named
// as there but not checkable, never as absent.
#ifndef READER_WRITER_READ_CHECK_RAW_FOOTER_H_
#define READER_WRITER_READ_CHECK_RAW_FOOTER_H_

#include <arrow/io/interfaces.h>

#include <cstdint>
#include <string>
#include <vector>

#include "thrift_compact.h"

namespace read_check {

struct RawChunk {
  bool statistics = false;
  bool min_max = false;      // any of min, max, min_value, max_value
  bool legacy_only = false;  // min or max, but neither min_value nor max_value
  bool null_count = false;
  bool distinct_count = false;
  bool column_index = false;
  bool offset_index = false;
  // ColumnChunk's offset_index_offset and _length, column_index_offset and
  // _length; -1: not given.
  int64_t offset_index_offset = -1;
  int64_t offset_index_length = -1;
  int64_t column_index_offset = -1;
  int64_t column_index_length = -1;
  bool bloom_filter = false;
  // ColumnMetaData.bloom_filter_offset and bloom_filter_length; -1: not
  // given.
  int64_t bloom_filter_offset = -1;
  int64_t bloom_filter_length = -1;
  // ColumnChunk.crypto_metadata: the chunk's modules, its bloom filter's
  // among them, are encrypted.
  bool encrypted = false;
  bool size_statistics = false;
  bool dictionary_page = false;       // ColumnMetaData.dictionary_page_offset
  tool_support::RawStatistics stats;  // where `statistics`
};

struct RawFooter {
  bool read = false;  // false: an encrypted footer, or bytes the codec refuses
  std::string created_by;
  int key_value_metadata = 0;  // entries of FileMetaData.key_value_metadata
  // Per leaf column, the ColumnOrder union's field: 0 none given,
  // 1 TYPE_ORDER, 2 IEEE_754_TOTAL_ORDER, 3 INT96_TIMESTAMP_ORDER, ...
  std::vector<int> column_orders;
  std::vector<std::vector<RawChunk>> row_groups;
};

// Never throws: a footer it cannot read leaves `read` false.
RawFooter ReadRawFooter(arrow::io::RandomAccessFile& file);

// "IEEE_754_TOTAL_ORDER" for 2, ...
std::string ColumnOrderName(int field);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_RAW_FOOTER_H_
