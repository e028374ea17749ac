// Thrift's compact protocol as far as the tools read a file's bytes
// themselves (a page header, what the footer holds), so that where the pages
// really are and what the footer really says can be held against what the
// library makes of them. Every read stays inside the bytes given.
#ifndef READER_WRITER_TOOL_SUPPORT_THRIFT_COMPACT_H_
#define READER_WRITER_TOOL_SUPPORT_THRIFT_COMPACT_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tool_support {

// Bytes that are not what the format says they must be.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where one page lies and what its header says of it.
// A Statistics struct as the bytes hold it (parquet.thrift, Statistics):
// the legacy min and max (fields 1, 2), the counts, min_value and
// max_value (5, 6), their exactness (7, 8) and nan_count (9).
struct RawStatistics {
  std::optional<std::string> max;
  std::optional<std::string> min;
  std::optional<int64_t> null_count;
  std::optional<int64_t> distinct_count;
  std::optional<std::string> max_value;
  std::optional<std::string> min_value;
  std::optional<bool> is_max_value_exact;
  std::optional<bool> is_min_value_exact;
  std::optional<int64_t> nan_count;
};

struct PageSpan {
  int64_t offset = 0;         // of the page header in the file
  int64_t header_length = 0;  // bytes of the header
  int64_t data_length = 0;    // compressed_page_size: the bytes after it
  int32_t type = -1;          // parquet::format::PageType: 0 data, 2 dict.
  int32_t num_values = 0;     // entries of a data page, values of a dictionary
  int32_t num_rows = -1;      // version 2 data pages only
  int32_t num_nulls = -1;     // version 2 data pages only
  bool has_crc = false;
  bool has_statistics = false;  // a data page header's own statistics
  RawStatistics statistics;     // where has_statistics
  uint32_t crc = 0;

  bool data_page() const { return type == 0 || type == 3; }
  bool dictionary_page() const { return type == 2; }
  int64_t data_offset() const { return offset + header_length; }
  int64_t end() const { return data_offset() + data_length; }
};

// Thrift's compact protocol, as far as a page header needs it: fields are
// read or skipped, and every read stays inside the bytes given.
class CompactReader {
 public:
  CompactReader(const uint8_t* data, const int64_t size)
      : data_(data), size_(size) {}

  int64_t position() const { return position_; }

  uint8_t Byte() {
    if (position_ >= size_)
      throw FormatError("Thrift data runs past its bytes");
    return data_[position_++];
  }
  uint64_t Varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t byte = Byte();
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    throw FormatError("Thrift data has a varint of more than 64 bits");
  }
  int64_t Zigzag() {
    const uint64_t value = Varint();
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
  }
  int32_t I32() { return static_cast<int32_t>(Zigzag()); }
  std::string Binary() {
    const uint64_t length = Varint();
    const int64_t at = position_;
    Advance(length);
    return std::string(reinterpret_cast<const char*>(data_ + at), length);
  }

  // Calls read(id, type) for each field of a struct; a field it does not
  // take (returns false) is skipped.
  template <typename Read>
  void Struct(Read&& read, const int depth = 0) {
    if (depth > 16) throw FormatError("Thrift data nests too deep");
    int64_t id = 0;
    for (;;) {
      const uint8_t head = Byte();
      if (head == 0) return;
      const int type = head & 0x0F;
      const int delta = head >> 4;
      id = delta != 0 ? id + delta : Zigzag();
      if (!read(id, type)) Skip(type, depth);
    }
  }

  void Skip(const int type, const int depth) {
    switch (type) {
      case 1:  // booleans are held in the field's own byte
      case 2:
        return;
      case 3:
        Byte();
        return;
      case 4:
      case 5:
      case 6:
        Varint();
        return;
      case 7:
        Advance(8);
        return;
      case 8:
        Advance(Varint());
        return;
      case 9:     // list
      case 10: {  // set
        const uint8_t head = Byte();
        uint64_t count = head >> 4;
        if (count == 15) count = Varint();
        for (uint64_t i = 0; i < count; ++i) SkipElement(head & 0x0F, depth);
        return;
      }
      case 11: {  // map
        const uint64_t count = Varint();
        if (count == 0) return;
        const uint8_t types = Byte();
        for (uint64_t i = 0; i < count; ++i) {
          SkipElement(types >> 4, depth);
          SkipElement(types & 0x0F, depth);
        }
        return;
      }
      case 12:
        Struct([](int64_t, int) { return false; }, depth + 1);
        return;
      default:
        throw FormatError("Thrift data has a field of unknown type " +
                          std::to_string(type));
    }
  }

 private:
  // In a list, a boolean takes a byte of its own.
  void SkipElement(const int type, const int depth) {
    if (type == 1 || type == 2) {
      Byte();
    } else {
      Skip(type, depth + 1);
    }
  }
  void Advance(const uint64_t bytes) {
    if (bytes > static_cast<uint64_t>(size_ - position_)) {
      throw FormatError("Thrift data runs past its bytes");
    }
    position_ += static_cast<int64_t>(bytes);
  }

  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
};

// Reads a Statistics struct whose field header has been read.
inline RawStatistics ReadStatistics(CompactReader& reader) {
  RawStatistics stats;
  reader.Struct([&](const int64_t id, const int type) {
    if (type == 8 && (id == 1 || id == 2 || id == 5 || id == 6)) {
      std::optional<std::string>* const field[] = {
          nullptr,          &stats.max,       &stats.min, nullptr, nullptr,
          &stats.max_value, &stats.min_value};
      *field[id] = reader.Binary();
      return true;
    }
    if (type == 6 && (id == 3 || id == 4 || id == 9)) {
      (id == 3 ? stats.null_count
               : id == 4 ? stats.distinct_count
                         : stats.nan_count) = reader.Zigzag();
      return true;
    }
    if ((type == 1 || type == 2) && (id == 7 || id == 8)) {
      (id == 7 ? stats.is_max_value_exact : stats.is_min_value_exact) =
          type == 1;
      return true;
    }
    return false;
  });
  return stats;
}

// The num_values (field 1) of a data or dictionary page header, a version 2
// header's num_nulls (2) and num_rows (3), and whether it has statistics.
inline void ReadPageKind(CompactReader& reader, const int type, PageSpan& span,
                         const bool version_2) {
  if (type != 12) throw FormatError("a page header's page kind is no struct");
  reader.Struct([&](const int64_t id, const int field_type) {
    // Statistics: field 5 of a version 1 header, 8 of a version 2 one.
    if (field_type == 12 && id == (version_2 ? 8 : 5)) {
      span.has_statistics = true;
      span.statistics = ReadStatistics(reader);
      return true;
    }
    if (field_type != 5) return false;
    if (id == 1) {
      span.num_values = reader.I32();
    } else if (version_2 && id == 2) {
      span.num_nulls = reader.I32();
    } else if (version_2 && id == 3) {
      span.num_rows = reader.I32();
    } else {
      return false;
    }
    return true;
  });
}

// Reads the header of the page at `offset` of the file from the `size` bytes
// at `data`, up to the end of its chunk, in which the page must end too.
// `to_chunk_end`, where given, is how far the chunk runs past `offset` when
// `data` holds only the header's first bytes: the page's data need not be
// read to know it ends inside the chunk.
inline PageSpan ReadPageHeader(const uint8_t* data, const int64_t size,
                               const int64_t offset,
                               const int64_t to_chunk_end = -1) {
  CompactReader reader(data, size);
  PageSpan span;
  span.offset = offset;
  span.data_length = -1;
  reader.Struct([&](const int64_t id, const int type) {
    if (id <= 4 && type != 5) return false;
    switch (id) {
      case 1:
        span.type = reader.I32();
        return true;
      case 3:
        span.data_length = reader.I32();
        return true;
      case 4:
        span.has_crc = true;
        span.crc = static_cast<uint32_t>(reader.I32());
        return true;
      case 5:
      case 7:
        ReadPageKind(reader, type, span, false);
        return true;
      case 8:
        ReadPageKind(reader, type, span, true);
        return true;
      default:
        return false;
    }
  });
  span.header_length = reader.position();
  if (span.type < 0 || span.data_length < 0 ||
      span.data_length >
          (to_chunk_end < 0 ? size : to_chunk_end) - span.header_length) {
    throw FormatError("the page header at byte " + std::to_string(offset) +
                      " has no page type or a page size past its chunk");
  }
  return span;
}

// A BloomFilterHeader (parquet.thrift) as its bytes hold it, the bitset
// after it: its size, and which member each of its unions holds.
struct BloomFilterHeaderBytes {
  struct Union {
    bool present = false;     // the header has the field
    bool is_struct = false;   // and it is a struct, as a union must be
    int members = 0;          // the union's fields: exactly one is allowed
    int64_t first = 0;        // the first one's id
  };
  int64_t length = 0;  // of the header: the bitset begins after it
  std::optional<int64_t> num_bytes;
  Union algorithm;    // 1: BLOCK
  Union hash;         // 1: XXHASH
  Union compression;  // 1: UNCOMPRESSED
};

// Reads the header from the `size` bytes at `data`, where it begins; throws
// FormatError where they are no Thrift struct.
inline BloomFilterHeaderBytes ReadBloomFilterHeader(const uint8_t* data,
                                                    const int64_t size) {
  CompactReader reader(data, size);
  BloomFilterHeaderBytes header;
  reader.Struct([&](const int64_t id, const int type) {
    if (id == 1 && type == 5) {
      header.num_bytes = reader.I32();
      return true;
    }
    BloomFilterHeaderBytes::Union* const member =
        id == 2 ? &header.algorithm
        : id == 3 ? &header.hash
        : id == 4 ? &header.compression
                  : nullptr;
    if (member == nullptr) return false;
    member->present = true;
    if (type != 12) return false;
    member->is_struct = true;
    reader.Struct([&](const int64_t field, int) {
      if (member->members++ == 0) member->first = field;
      return false;
    }, 1);
    return true;
  });
  header.length = reader.position();
  return header;
}

}  // namespace tool_support

#endif  // READER_WRITER_TOOL_SUPPORT_THRIFT_COMPACT_H_
