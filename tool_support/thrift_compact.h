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
#include <vector>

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

// A list's header: its element type must be `element`; returns the count.
// Every element takes at least a byte, so a count past the bytes ends in a
// FormatError, never in a long loop.
inline uint64_t ListHeader(CompactReader& reader, const int type,
                           const int element, const char* const what) {
  if (type != 9) throw FormatError(std::string(what) + " is no list");
  const uint8_t head = reader.Byte();
  uint64_t count = head >> 4;
  if (count == 15) count = reader.Varint();
  const int got = head & 0x0F;
  // Booleans in a list are typed 1 (some writers say 2).
  const bool matches = element == 1 ? got == 1 || got == 2 : got == element;
  if (!matches) throw FormatError(std::string(what) + " holds the wrong type");
  return count;
}

inline std::vector<int64_t> ReadI64List(CompactReader& reader, const int type,
                                        const char* const what) {
  const uint64_t count = ListHeader(reader, type, 6, what);
  std::vector<int64_t> values;
  for (uint64_t i = 0; i < count; ++i) values.push_back(reader.Zigzag());
  return values;
}

// A PageLocation (parquet.thrift): all three fields are required.
struct RawPageLocation {
  int64_t offset = 0;
  int32_t compressed_page_size = 0;
  int64_t first_row_index = 0;
};

// An OffsetIndex (parquet.thrift) as its bytes hold it.
struct RawOffsetIndex {
  std::vector<RawPageLocation> page_locations;
  std::vector<int64_t> unencoded_byte_array_data_bytes;  // empty: not given
};

// A ColumnIndex (parquet.thrift) as its bytes hold it; boundary_order is
// the enum's value (0 UNORDERED, 1 ASCENDING, 2 DESCENDING).
struct RawColumnIndex {
  std::vector<bool> null_pages;
  std::vector<std::string> min_values;
  std::vector<std::string> max_values;
  int32_t boundary_order = 0;
  std::optional<std::vector<int64_t>> null_counts;
  std::optional<std::vector<int64_t>> repetition_level_histograms;
  std::optional<std::vector<int64_t>> definition_level_histograms;
};

// Reads an OffsetIndex from the `size` bytes at `data`; throws FormatError
// where they are no such struct or lack a required field.
inline RawOffsetIndex ReadOffsetIndex(const uint8_t* data,
                                      const int64_t size) {
  CompactReader reader(data, size);
  RawOffsetIndex index;
  bool locations = false;
  reader.Struct([&](const int64_t id, const int type) {
    if (id == 1) {
      const uint64_t count = ListHeader(reader, type, 12, "page_locations");
      for (uint64_t i = 0; i < count; ++i) {
        RawPageLocation at;
        int fields = 0;
        reader.Struct(
            [&](const int64_t field, const int field_type) {
              if (field < 1 || field > 3 || field_type != (field == 2 ? 5 : 6))
                return false;
              fields |= 1 << field;
              const int64_t value = reader.Zigzag();
              if (field == 1) at.offset = value;
              if (field == 2) at.compressed_page_size =
                  static_cast<int32_t>(value);
              if (field == 3) at.first_row_index = value;
              return true;
            },
            1);
        if (fields != 0b1110) {
          throw FormatError("a page location lacks a required field");
        }
        index.page_locations.push_back(at);
      }
      locations = true;
      return true;
    }
    if (id == 2) {
      index.unencoded_byte_array_data_bytes =
          ReadI64List(reader, type, "unencoded_byte_array_data_bytes");
      return true;
    }
    return false;
  });
  if (!locations) throw FormatError("it has no page_locations");
  return index;
}

// Reads a ColumnIndex from the `size` bytes at `data`; throws FormatError
// where they are no such struct or lack a required field.
inline RawColumnIndex ReadColumnIndex(const uint8_t* data,
                                      const int64_t size) {
  CompactReader reader(data, size);
  RawColumnIndex index;
  int fields = 0;
  reader.Struct([&](const int64_t id, const int type) {
    if (id < 1 || id > 7) return false;
    fields |= 1 << id;
    switch (id) {
      case 1: {
        const uint64_t count = ListHeader(reader, type, 1, "null_pages");
        // As Thrift's own reader: 1 is true, anything else false.
        for (uint64_t i = 0; i < count; ++i) {
          index.null_pages.push_back(reader.Byte() == 1);
        }
        return true;
      }
      case 2:
      case 3: {
        const uint64_t count =
            ListHeader(reader, type, 8, id == 2 ? "min_values" : "max_values");
        std::vector<std::string>& to =
            id == 2 ? index.min_values : index.max_values;
        for (uint64_t i = 0; i < count; ++i) to.push_back(reader.Binary());
        return true;
      }
      case 4:
        if (type != 5) throw FormatError("boundary_order is no i32");
        index.boundary_order = reader.I32();
        return true;
      case 5:
        index.null_counts = ReadI64List(reader, type, "null_counts");
        return true;
      case 6:
        index.repetition_level_histograms =
            ReadI64List(reader, type, "repetition_level_histograms");
        return true;
      default:
        index.definition_level_histograms =
            ReadI64List(reader, type, "definition_level_histograms");
        return true;
    }
  });
  if ((fields & 0b11110) != 0b11110) {
    throw FormatError(
        "it lacks a required field (null_pages, min_values, max_values, "
        "boundary_order)");
  }
  return index;
}

}  // namespace tool_support

#endif  // READER_WRITER_TOOL_SUPPORT_THRIFT_COMPACT_H_
