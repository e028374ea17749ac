// The eight columns of the example file: their schema, levels and value
// rules, held whole in memory so that they can be handed to the library in
// batches of any size. The benchmarks and the capability check write from
// this one table; the whole-run baseline writes the program's file from it
// and compares it byte for byte with the program's own, which keeps the
// table true to the program.
#ifndef READER_WRITER_EXAMPLE_COLUMNS_EXAMPLE_COLUMNS_H_
#define READER_WRITER_EXAMPLE_COLUMNS_EXAMPLE_COLUMNS_H_

#include <parquet/api/reader.h>
#include <parquet/api/writer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace example_columns {

inline constexpr int kExampleRowCount = 500;
inline constexpr int kByteValueLength = 10;

struct ColumnSpec {
  const char* name;
  parquet::Repetition::type repetition;
  parquet::Type::type physical_type;
  parquet::ConvertedType::type converted_type;
  int length;
  int entries;  // WriteBatch entries of the column: rows, or twice for int64
};

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;

inline constexpr std::array<ColumnSpec, 8> kColumns = {{
    {"boolean_field", Repetition::REQUIRED, Type::BOOLEAN, ConvertedType::NONE,
     -1, kExampleRowCount},
    {"int32_field", Repetition::REQUIRED, Type::INT32,
     ConvertedType::TIME_MILLIS, -1, kExampleRowCount},
    {"int64_field", Repetition::REPEATED, Type::INT64, ConvertedType::NONE, -1,
     2 * kExampleRowCount},
    {"int96_field", Repetition::REQUIRED, Type::INT96, ConvertedType::NONE, -1,
     kExampleRowCount},
    {"float_field", Repetition::REQUIRED, Type::FLOAT, ConvertedType::NONE, -1,
     kExampleRowCount},
    {"double_field", Repetition::REQUIRED, Type::DOUBLE, ConvertedType::NONE,
     -1, kExampleRowCount},
    {"ba_field", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::NONE,
     -1, kExampleRowCount},
    {"flba_field", Repetition::REQUIRED, Type::FIXED_LEN_BYTE_ARRAY,
     ConvertedType::NONE, kByteValueLength, kExampleRowCount},
}};

template <std::size_t kIndex>
using DType = parquet::PhysicalType<kColumns[kIndex].physical_type>;
template <std::size_t kIndex>
using Value = typename DType<kIndex>::c_type;
using Bytes = std::array<uint8_t, kByteValueLength>;

constexpr bool HasDefinitionLevels(const ColumnSpec& column) {
  return column.repetition != Repetition::REQUIRED;
}
constexpr bool HasRepetitionLevels(const ColumnSpec& column) {
  return column.repetition == Repetition::REPEATED;
}

// Entry i of a column: its value, its levels and the bytes the value points
// to. Returns false for a null, which has no value.
template <std::size_t kIndex>
bool Entry(int64_t i, Value<kIndex>& value, int16_t& repetition_level,
           Bytes& bytes);

template <>
inline bool Entry<0>(int64_t i, bool& value, int16_t&, Bytes&) {
  value = i % 2 == 0;
  return true;
}
template <>
inline bool Entry<1>(int64_t i, int32_t& value, int16_t&, Bytes&) {
  value = static_cast<int32_t>(i);
  return true;
}
template <>
inline bool Entry<2>(int64_t i, int64_t& value, int16_t& repetition_level,
                     Bytes&) {
  // Unsigned, so that columns longer than 9,223,372 entries wrap instead of
  // overflowing; the values of shorter ones are the same.
  value = static_cast<int64_t>(static_cast<uint64_t>(i) * 1'000'000'000'000U);
  repetition_level = i % 2 == 0 ? 0 : 1;
  return true;
}
template <>
inline bool Entry<3>(int64_t i, parquet::Int96& value, int16_t&, Bytes&) {
  value.value[0] = static_cast<uint32_t>(i);
  value.value[1] = static_cast<uint32_t>(i + 1);
  value.value[2] = static_cast<uint32_t>(i + 2);
  return true;
}
template <>
inline bool Entry<4>(int64_t i, float& value, int16_t&, Bytes&) {
  value = static_cast<float>(i) * 1.1F;
  return true;
}
template <>
inline bool Entry<5>(int64_t i, double& value, int16_t&, Bytes&) {
  value = static_cast<double>(i) * 1.1111111;
  return true;
}
template <>
inline bool Entry<6>(int64_t i, parquet::ByteArray& value, int16_t&,
                     Bytes& bytes) {
  if (i % 2 == 1) return false;
  std::memcpy(bytes.data(), "parquet", 7);
  bytes[7] = static_cast<uint8_t>('0' + i / 100);
  bytes[8] = static_cast<uint8_t>('0' + i / 10 % 10);
  bytes[9] = static_cast<uint8_t>('0' + i % 10);
  value = parquet::ByteArray(kByteValueLength, bytes.data());
  return true;
}
template <>
inline bool Entry<7>(int64_t i, parquet::FixedLenByteArray& value, int16_t&,
                     Bytes& bytes) {
  bytes.fill(static_cast<uint8_t>(i % 256));
  value = parquet::FixedLenByteArray(bytes.data());
  return true;
}

// All entries of column kIndex, laid out as one WriteBatch call takes them:
// the present values in order, and a level for every entry.
template <std::size_t kIndex>
struct ColumnEntries {
  // Not a vector: std::vector<bool> has no array of bool to hand over.
  std::unique_ptr<Value<kIndex>[]> values;
  int64_t value_count = 0;
  // 1 for a present entry, 0 for a null; every column here has at most one
  // definition level, and these are passed only where it has levels at all.
  std::vector<int16_t> definition_levels;
  std::vector<int16_t> repetition_levels;
  std::vector<Bytes> bytes;  // what byte-array values point to

  ColumnEntries() {
    constexpr ColumnSpec column = kColumns[kIndex];
    bytes.resize(column.entries);  // never reallocated: values point into it
    values = std::make_unique<Value<kIndex>[]>(column.entries);
    for (int64_t i = 0; i < column.entries; ++i) {
      Value<kIndex> value{};
      int16_t repetition_level = 0;
      const bool present = Entry<kIndex>(i, value, repetition_level, bytes[i]);
      if (present) values[value_count++] = value;
      definition_levels.push_back(present ? 1 : 0);
      repetition_levels.push_back(repetition_level);
    }
  }

  // Writes entries [first, first + count) in one call; the levels are passed
  // only where the column has them.
  void Write(parquet::TypedColumnWriter<DType<kIndex>>& writer,
             const int64_t first, const int64_t count,
             int64_t& next_value) const {
    constexpr ColumnSpec column = kColumns[kIndex];
    writer.WriteBatch(
        count,
        HasDefinitionLevels(column) ? &definition_levels[first] : nullptr,
        HasRepetitionLevels(column) ? &repetition_levels[first] : nullptr,
        values.get() + next_value);
    for (int64_t i = first; i < first + count; ++i) {
      next_value += definition_levels[i];
    }
  }
};

// The writer settings of the program: SNAPPY for every column, everything
// else the library's defaults.
inline std::shared_ptr<parquet::WriterProperties> ExampleWriterProperties() {
  parquet::WriterProperties::Builder builder;
  builder.compression(parquet::Compression::SNAPPY);
  return builder.build();
}

inline parquet::schema::NodePtr ColumnNode(const ColumnSpec& column) {
  return parquet::schema::PrimitiveNode::Make(
      column.name, column.repetition, column.physical_type,
      column.converted_type, column.length);
}

inline std::shared_ptr<parquet::schema::GroupNode> Schema(
    const parquet::schema::NodeVector& fields) {
  return std::static_pointer_cast<parquet::schema::GroupNode>(
      parquet::schema::GroupNode::Make("schema", Repetition::REQUIRED, fields));
}

}  // namespace example_columns

#endif  // READER_WRITER_EXAMPLE_COLUMNS_EXAMPLE_COLUMNS_H_
