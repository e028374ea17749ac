// The pages of a column chunk as the file's bytes lay them out: each page
// header read from the bytes themselves (tool_support's Thrift reader), so that
// the page index's locations and the pages' checksums can be checked against
// where the pages really are, not against what the library's reader says.
#ifndef READER_WRITER_CAPABILITIES_FEATURES_PAGE_HEADERS_H_
#define READER_WRITER_CAPABILITIES_FEATURES_PAGE_HEADERS_H_

#include <arrow/buffer.h>
#include <parquet/metadata.h>
#include <parquet/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "example_file.h"
#include "thrift_compact.h"

namespace capabilities {

using tool_support::PageSpan;

// Reads the header of the page at `offset`, which must end by `end`.
inline PageSpan ReadPageHeader(const arrow::Buffer& file, const int64_t offset,
                               const int64_t end) {
  try {
    return tool_support::ReadPageHeader(file.data() + offset, end - offset,
                                        offset);
  } catch (const tool_support::FormatError& e) {
    throw CheckFailure(e.what());
  }
}

// Every page of a column chunk, from its first page (the dictionary's, if
// any) to the end of the bytes the footer gives it; the pages must fill
// them exactly.
inline std::vector<PageSpan> ChunkPages(
    const arrow::Buffer& file, const parquet::ColumnChunkMetaData& chunk) {
  int64_t begin = chunk.data_page_offset();
  if (chunk.has_dictionary_page() && chunk.dictionary_page_offset() > 0 &&
      chunk.dictionary_page_offset() < begin) {
    begin = chunk.dictionary_page_offset();
  }
  const int64_t end = begin + chunk.total_compressed_size();
  if (begin < 4 || end > file.size()) {
    throw CheckFailure("the footer puts a column chunk outside the file");
  }
  std::vector<PageSpan> pages;
  for (int64_t at = begin; at < end; at = pages.back().end()) {
    pages.push_back(ReadPageHeader(file, at, end));
  }
  return pages;
}

// CRC-32 as zlib and the format's page checksums compute it.
inline uint32_t Crc32(const uint8_t* data, const int64_t length) {
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  uint32_t crc = 0xFFFFFFFFU;
  for (int64_t i = 0; i < length; ++i) {
    crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFU;
}

}  // namespace capabilities

#endif  // READER_WRITER_CAPABILITIES_FEATURES_PAGE_HEADERS_H_
