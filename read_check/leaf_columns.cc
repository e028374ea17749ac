/*
 * Drains a column chunk in batches and hands its entries one by one to an EntrySink. DrainColumn
 * picks the Drain instantiation for the column's physical type; Drain pairs levels with values,
 * and the AppendValue overloads turn each value into bytes, so that a sink needs no knowledge of
 * the type. A null has a level but no value, so levels and values are counted apart.
 */
#include "leaf_columns.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace read_check {
namespace {

// Entries handed over per ReadBatch call.
constexpr int64_t kBatchSize = 1024;

// Shifting, rather than copying memory, gives the same bytes on a host of either byte order:
// 0x0102 at width 4 becomes 02 01 00 00.
void AppendLittleEndian(std::string& bytes, uint64_t bits, const int width) {
  for (int i = 0; i < width; ++i, bits >>= 8) {
    bytes += static_cast<char>(bits & 0xFF);
  }
}

// Copies the bit pattern instead of converting the number, so 0.0f and -0.0f stay apart (0 and
// 0x80000000) and a NaN keeps its payload. Four-byte types go through uint32_t, so an int32_t of
// -1 gives 0xFFFFFFFF with the upper half zero.
template <typename T>
uint64_t Bits(const T value) {
  static_assert(sizeof(T) <= sizeof(uint64_t));
  if constexpr (sizeof(T) == 4) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  } else {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
}

template <typename DType>
int64_t Drain(parquet::ColumnReader& column, EntrySink& sink) {
  // The cast yields null if DType does not match the reader, so a mismatch ends in an exception
  // rather than in values read as the wrong type.
  auto* const reader =
      dynamic_cast<parquet::TypedColumnReader<DType>*>(&column);
  if (reader == nullptr) {
    throw std::runtime_error("the column reader is not of the column's type");
  }
  const parquet::ColumnDescriptor& descriptor = *column.descr();
  const int16_t max_definition = descriptor.max_definition_level();
  const int16_t max_repetition = descriptor.max_repetition_level();
  const int length = descriptor.type_length();

  std::vector<int16_t> definition_levels(kBatchSize);
  std::vector<int16_t> repetition_levels(kBatchSize);
  // Not a vector: std::vector<bool> has no array of bool to hand over.
  const auto values = std::make_unique<typename DType::c_type[]>(kBatchSize);
  std::string bytes;
  int64_t rows = 0;
  while (reader->HasNext()) {
    int64_t values_read = 0;
    const int64_t levels_read =
        reader->ReadBatch(kBatchSize, definition_levels.data(),
                          repetition_levels.data(), values.get(), &values_read);
    // A column without levels reports its values as the levels it read.
    const int64_t entries = max_definition > 0 ? levels_read : values_read;
    // Without this check, a reader that keeps saying it has more while delivering nothing would
    // keep the loop running for ever.
    if (entries == 0) {
      throw std::runtime_error(PathText(descriptor) +
                               ": the reader has more but delivered nothing");
    }
    // Values come packed, without gaps for nulls, so they need an index of their own. With a
    // maximum definition level of 1, levels 1, 0, 1 come with two values: entry 0 takes value 0,
    // entry 1 takes none and entry 2 takes value 1.
    int64_t next_value = 0;
    for (int64_t i = 0; i < entries; ++i) {
      Entry entry{max_definition > 0 ? definition_levels[i] : int16_t{0},
                  max_repetition > 0 ? repetition_levels[i] : int16_t{0},
                  false,
                  {}};
      // In a column whose maximum is 0 both sides are 0, so every entry is present.
      entry.present = entry.definition_level == max_definition;
      if (entry.present) {
        if (next_value >= values_read) {
          throw std::runtime_error(
              PathText(descriptor) +
              ": the reader delivered fewer values than levels say");
        }
        // The buffer is reused, and entry.value points into it. A sink that wants to keep a value
        // must copy it before Take returns.
        bytes.clear();
        AppendValue(bytes, values[next_value++], length);
        entry.value = bytes;
      }
      // Repetition levels 0, 1, 1, 0 make two rows. A row that runs over into the next batch is
      // still counted once, as its later entries are above level 0.
      if (entry.repetition_level == 0) ++rows;
      sink.Take(entry);
    }
  }
  return rows;
}

}  // namespace

void AppendValue(std::string& bytes, const bool value, int) {
  bytes += value ? '\1' : '\0';
}
void AppendValue(std::string& bytes, const int32_t value, int) {
  AppendLittleEndian(bytes, Bits(value), 4);
}
void AppendValue(std::string& bytes, const int64_t value, int) {
  AppendLittleEndian(bytes, Bits(value), 8);
}
void AppendValue(std::string& bytes, const float value, int) {
  AppendLittleEndian(bytes, Bits(value), 4);
}
void AppendValue(std::string& bytes, const double value, int) {
  AppendLittleEndian(bytes, Bits(value), 8);
}
// The three words keep their order and each is written little-endian, which gives twelve bytes.
void AppendValue(std::string& bytes, const parquet::Int96& value, int) {
  for (const uint32_t word : value.value) AppendLittleEndian(bytes, word, 4);
}
void AppendValue(std::string& bytes, const parquet::ByteArray& value, int) {
  bytes.append(reinterpret_cast<const char*>(value.ptr), value.len);
}
// A FixedLenByteArray holds only a pointer, so the length has to come from the column's
// descriptor.
void AppendValue(std::string& bytes, const parquet::FixedLenByteArray& value,
                 const int length) {
  bytes.append(reinterpret_cast<const char*>(value.ptr), length);
}

int64_t DrainColumn(parquet::RowGroupReader& row_group, const int column,
                    EntrySink& sink) {
  // The pointer Column returns lives until this whole expression ends, which keeps the reader
  // alive while it is drained.
  return DrainColumn(*row_group.Column(column), sink);
}

int64_t DrainColumn(parquet::ColumnReader& reader, EntrySink& sink) {
  switch (reader.descr()->physical_type()) {
    case parquet::Type::BOOLEAN:
      return Drain<parquet::BooleanType>(reader, sink);
    case parquet::Type::INT32:
      return Drain<parquet::Int32Type>(reader, sink);
    case parquet::Type::INT64:
      return Drain<parquet::Int64Type>(reader, sink);
    case parquet::Type::INT96:
      return Drain<parquet::Int96Type>(reader, sink);
    case parquet::Type::FLOAT:
      return Drain<parquet::FloatType>(reader, sink);
    case parquet::Type::DOUBLE:
      return Drain<parquet::DoubleType>(reader, sink);
    case parquet::Type::BYTE_ARRAY:
      return Drain<parquet::ByteArrayType>(reader, sink);
    case parquet::Type::FIXED_LEN_BYTE_ARRAY:
      return Drain<parquet::FLBAType>(reader, sink);
    default:
      throw std::runtime_error(PathText(*reader.descr()) +
                               ": unknown physical type");
  }
}

std::string TypeText(const parquet::ColumnDescriptor& column) {
  std::string text = parquet::TypeToString(column.physical_type());
  if (column.physical_type() == parquet::Type::FIXED_LEN_BYTE_ARRAY) {
    text += '(';
    text += std::to_string(column.type_length());
    text += ')';
  }
  const std::shared_ptr<const parquet::LogicalType>& logical =
      column.logical_type();
  if (logical && !logical->is_none()) {
    text += ' ';
    text += logical->ToString();
  }
  return text;
}

std::string PathText(const parquet::ColumnDescriptor& column) {
  return column.path()->ToDotString();
}

}  // namespace read_check
