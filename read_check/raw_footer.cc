#include "raw_footer.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "thrift_compact.h"

namespace read_check {
namespace {

using tool_support::CompactReader;
using tool_support::FormatError;

constexpr int kStruct = 12;
constexpr int kList = 9;

// Calls element() for each element of a list of structs.
template <typename Element>
void StructList(CompactReader& reader, const int type, Element&& element) {
  if (type != kList) throw FormatError("not a list");
  const uint8_t head = reader.Byte();
  uint64_t count = head >> 4;
  if (count == 15) count = reader.Varint();
  if ((head & 0x0F) != kStruct) {
    for (uint64_t i = 0; i < count; ++i) reader.Skip(head & 0x0F, 1);
    return;
  }
  for (uint64_t i = 0; i < count; ++i) element();
}

void ReadStatistics(CompactReader& reader, RawChunk& chunk) {
  chunk.statistics = true;
  chunk.stats = tool_support::ReadStatistics(reader);
  const tool_support::RawStatistics& stats = chunk.stats;
  const bool legacy = stats.min || stats.max;
  const bool current = stats.min_value || stats.max_value;
  chunk.null_count = stats.null_count.has_value();
  chunk.distinct_count = stats.distinct_count.has_value();
  chunk.min_max = legacy || current;
  chunk.legacy_only = legacy && !current;
}

RawChunk ReadChunk(CompactReader& reader) {
  RawChunk chunk;
  reader.Struct([&](const int64_t id, const int type) {
    if (id == 4) chunk.offset_index = true;
    if (id == 6) chunk.column_index = true;
    if (id == 8) chunk.encrypted = true;
    // The page index's offsets (i64) and lengths (i32), fields 4 to 7.
    if (id >= 4 && id <= 7 && type == (id % 2 == 0 ? 6 : 5)) {
      int64_t* const field[] = {&chunk.offset_index_offset,
                                &chunk.offset_index_length,
                                &chunk.column_index_offset,
                                &chunk.column_index_length};
      *field[id - 4] = reader.Zigzag();
      return true;
    }
    if (id != 3 || type != kStruct) return false;
    reader.Struct([&](const int64_t field, const int field_type) {
      if (field == 14) chunk.bloom_filter = true;
      // i64 and i32, both zigzag varints in the compact protocol.
      if ((field == 14 && field_type == 6) ||
          (field == 15 && field_type == 5)) {
        (field == 14 ? chunk.bloom_filter_offset : chunk.bloom_filter_length) =
            reader.Zigzag();
        return true;
      }
      if (field == 16) chunk.size_statistics = true;
      if (field != 12 || field_type != kStruct) return false;
      ReadStatistics(reader, chunk);
      return true;
    });
    return true;
  });
  return chunk;
}

}  // namespace

std::string ColumnOrderName(const int field) {
  switch (field) {
    case 1:
      return "TYPE_ORDER";
    case 2:
      return "IEEE_754_TOTAL_ORDER";
    case 3:
      return "INT96_TIMESTAMP_ORDER";
    default:
      return "column order " + std::to_string(field);
  }
}

RawFooter ReadRawFooter(const std::string& path) {
  RawFooter footer;
  try {
    std::ifstream file(path, std::ios::binary);
    file.seekg(0, std::ios::end);
    const int64_t size = file.tellg();
    if (!file || size < 12) return footer;
    char tail[8];
    file.seekg(size - 8);
    file.read(tail, 8);
    if (!file || std::memcmp(tail + 4, "PAR1", 4) != 0) return footer;
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) {
      length = (length << 8) | static_cast<uint8_t>(tail[i]);
    }
    if (length > static_cast<uint64_t>(size - 12)) return footer;
    std::vector<uint8_t> bytes(length);
    file.seekg(size - 8 - length);
    file.read(reinterpret_cast<char*>(bytes.data()), length);
    if (!file) return footer;
    CompactReader reader(bytes.data(), length);
    reader.Struct([&](const int64_t id, const int type) {
      if (id == 4) {
        StructList(reader, type, [&] {
          std::vector<RawChunk> chunks;
          reader.Struct([&](const int64_t field, const int field_type) {
            if (field != 1) return false;
            StructList(reader, field_type,
                       [&] { chunks.push_back(ReadChunk(reader)); });
            return true;
          });
          footer.row_groups.push_back(std::move(chunks));
        });
        return true;
      }
      if (id == 6 && type == 8) {
        const uint64_t bytes_long = reader.Varint();
        for (uint64_t i = 0; i < bytes_long; ++i) {
          footer.created_by += static_cast<char>(reader.Byte());
        }
        return true;
      }
      if (id == 7) {
        StructList(reader, type, [&] {
          int field = 0;
          reader.Struct([&](const int64_t member, int) {
            field = static_cast<int>(member);
            return false;
          });
          footer.column_orders.push_back(field);
        });
        return true;
      }
      return false;
    });
    footer.read = true;
  } catch (const std::exception&) {
    footer = RawFooter{};
  }
  return footer;
}

}  // namespace read_check
