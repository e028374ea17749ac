/*
 * Parses a Parquet footer straight from its Thrift compact bytes and notes which metadata is
 * present, field id by field id. ReadRawFooter finds the footer from the file's last eight bytes,
 * then walks it with one CompactReader whose position the nested callbacks share. Row groups go
 * through StructList to ReadChunk and from there to ReadStatistics, each filling its part of the
 * result. A callback returns true once it has consumed a field's bytes and false while they are
 * still unread, so an added field must keep to that or the parse loses its place.
 */
#include "raw_footer.h"

#include <arrow/buffer.h>
#include <arrow/result.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "thrift_compact.h"

namespace read_check {
namespace {

using tool_support::CompactReader;
using tool_support::FormatError;

// Type codes of the Thrift compact protocol; below, 5 is i32, 6 is i64 and 8 is binary.
constexpr int kStruct = 12;
constexpr int kList = 9;
// What the library reads of a file's end at first (its default footer read
// size, 64 KiB).
constexpr int64_t kTailBytes = 64 * 1024;

// Calls element() for each element of a list of structs.
template <typename Element>
void StructList(CompactReader& reader, const int type, Element&& element) {
  if (type != kList) throw FormatError("not a list");
  const uint8_t head = reader.Byte();
  // The header packs the count in the high four bits and the element type in the low four: 0x3C is
  // three structs. A high half of 15 means that the count follows as a varint.
  uint64_t count = head >> 4;
  if (count == 15) count = reader.Varint();
  if ((head & 0x0F) != kStruct) {
    // Elements of another type are still skipped one by one, so that the reader stands at the next
    // field; element() is not called for them.
    for (uint64_t i = 0; i < count; ++i) reader.Skip(head & 0x0F, 1);
    return;
  }
  for (uint64_t i = 0; i < count; ++i) element();
}

void ReadStatistics(CompactReader& reader, RawChunk& chunk) {
  chunk.statistics = true;
  chunk.stats = tool_support::ReadStatistics(reader);
  const tool_support::RawStatistics& stats = chunk.stats;
  // A chunk with only min gets min_max and legacy_only; one with both min and min_value gets
  // min_max alone.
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
    // Presence goes by field id alone, before the type is looked at, so an index whose offset has
    // an unexpected type still counts as there.
    if (id == 4) chunk.offset_index = true;
    if (id == 6) chunk.column_index = true;
    if (id == 8) chunk.encrypted = true;
    // The page index's offsets (i64) and lengths (i32), fields 4 to 7.
    if (id >= 4 && id <= 7 && type == (id % 2 == 0 ? 6 : 5)) {
      // Ordered by field id from 4, so id 6 picks entry 2, column_index_offset.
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
      // These two are only noted: the false returned below leaves their values unread.
      if (field == 16) chunk.size_statistics = true;
      if (field == 11) chunk.dictionary_page = true;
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

RawFooter ReadRawFooter(arrow::io::RandomAccessFile& file) {
  RawFooter footer;
  try {
    const arrow::Result<int64_t> size_read = file.GetSize();
    // Twelve bytes are the two four-byte magics and the footer length, so size - 12 below cannot
    // go negative.
    if (!size_read.ok() || size_read.ValueOrDie() < 12) return footer;
    const int64_t size = size_read.ValueOrDie();
    // The file's last bytes at once, as the library reads them: on an
    // object store one request holds the footer's length and, as a rule,
    // the footer.
    const int64_t tail_length = std::min<int64_t>(size, kTailBytes);
    arrow::Result<std::shared_ptr<arrow::Buffer>> tail_read =
        file.ReadAt(size - tail_length, tail_length);
    if (!tail_read.ok()) return footer;
    const std::shared_ptr<arrow::Buffer> tail = tail_read.ValueOrDie();
    if (tail->size() != tail_length) return footer;
    const uint8_t* const end = tail->data() + tail_length;
    if (std::memcmp(end - 4, "PAR1", 4) != 0) return footer;
    uint32_t length = 0;
    // The length is little-endian, so the loop starts at the highest byte: 10 02 00 00 gives
    // 0x210, or 528.
    for (int i = 3; i >= 0; --i) length = (length << 8) | end[-8 + i];
    if (length > static_cast<uint64_t>(size - 12)) return footer;
    // Keeps alive whichever buffer `bytes` points into while the reader runs.
    std::shared_ptr<arrow::Buffer> held = tail;
    const uint8_t* bytes = end - 8 - length;
    // A full 64 KiB tail holds a footer of up to 65,528 bytes besides the length and magic; a
    // longer one takes a second read, of the footer alone.
    if (length + 8 > static_cast<uint64_t>(tail_length)) {
      arrow::Result<std::shared_ptr<arrow::Buffer>> read =
          file.ReadAt(size - 8 - length, length);
      if (!read.ok() || read.ValueOrDie()->size() != length) return footer;
      held = read.ValueOrDie();
      bytes = held->data();
    }
    CompactReader reader(bytes, length);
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
      if (id == 5) {
        StructList(reader, type, [&] {
          // The entry's key and value are left unread; only the number of entries is kept.
          reader.Struct([](int64_t, int) { return false; });
          ++footer.key_value_metadata;
        });
        return true;
      }
      if (id == 7) {
        StructList(reader, type, [&] {
          // The union's member id is the answer, its content is not needed; a union with no member
          // set stays 0.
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
    // Drops what was filled in before the failure, so that a caller never sees half a footer.
    footer = RawFooter{};
  }
  return footer;
}

}  // namespace read_check
