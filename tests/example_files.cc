/*
 * Builds Parquet files of a flat schema chosen by the caller, and reads the footer length out of a
 * finished file's bytes. WriteParquetFile turns the column shapes into a schema, then walks row
 * groups and columns, handing each column writer to WriteRows, which picks the value's type from
 * the writer's physical type and writes one fixed value repeatedly. ExampleColumns returns its
 * list in the form WriteParquetFile takes.
 */
#include "example_files.h"

#include <arrow/io/file.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>

#include <cstring>
#include <memory>

namespace reader_writer_test {
namespace {

constexpr unsigned char kFill = 0x5A;

template <typename DType>
void WriteRows(parquet::ColumnWriter& column_writer, const int rows) {
  using Value = typename DType::c_type;
  auto& writer = static_cast<parquet::TypedColumnWriter<DType>&>(column_writer);
  const parquet::ColumnDescriptor& descr = *writer.descr();
  // A fixed-length value is a bare pointer, so the buffer must hold the whole type length: 40
  // gives 40 bytes, 10 gives 16. The minimum of 16 covers the other types, including the 12-byte
  // INT96.
  const std::vector<uint8_t> bytes(
      static_cast<size_t>(std::max(descr.type_length(), 16)), kFill);
  Value value{};
  if constexpr (std::is_same_v<DType, parquet::ByteArrayType>) {
    value = parquet::ByteArray(8, bytes.data());
  } else if constexpr (std::is_same_v<DType, parquet::FLBAType>) {
    value = parquet::FixedLenByteArray(bytes.data());
  } else if constexpr (std::is_same_v<DType, parquet::BooleanType>) {
    // A bool whose byte is 0x5A would not be a valid bool, so this type departs from the fill
    // pattern.
    value = true;
  } else {
    std::memcpy(&value, bytes.data(), sizeof(value));
  }
  // The maximum level marks a present value: 0 in a required column, 1 in an optional or repeated
  // one. Repetition level 0 starts a new row, so each call adds one row even to a repeated column.
  const int16_t definition_level = descr.max_definition_level();
  const int16_t repetition_level = 0;
  for (int i = 0; i < rows; ++i) {
    writer.WriteBatch(1, &definition_level, &repetition_level, &value);
  }
}

void WriteRows(parquet::ColumnWriter& writer, const int rows) {
  VisitPhysicalType(writer.type(), [&](auto physical_type) {
    WriteRows<decltype(physical_type)>(writer, rows);
  });
}

}  // namespace

std::vector<ColumnShape> ExampleColumns() {
  using parquet::ConvertedType;
  using parquet::Repetition;
  using parquet::Type;
  return {
      {"boolean_field", Repetition::REQUIRED, Type::BOOLEAN},
      {"int32_field", Repetition::REQUIRED, Type::INT32,
       ConvertedType::TIME_MILLIS},
      {"int64_field", Repetition::REPEATED, Type::INT64},
      {"int96_field", Repetition::REQUIRED, Type::INT96},
      {"float_field", Repetition::REQUIRED, Type::FLOAT},
      {"double_field", Repetition::REQUIRED, Type::DOUBLE},
      {"ba_field", Repetition::OPTIONAL, Type::BYTE_ARRAY},
      {"flba_field", Repetition::REQUIRED, Type::FIXED_LEN_BYTE_ARRAY,
       ConvertedType::NONE, 10},
  };
}

uint32_t MetadataLength(const std::string& file) {
  uint32_t length = 0;
  // In a 100-byte file this copies bytes 92 to 95. Input shorter than 8 bytes yields 0.
  if (file.size() >= 8) std::memcpy(&length, file.data() + file.size() - 8, 4);
  return length;
}

void WriteParquetFile(const std::filesystem::path& path,
                      const std::vector<ColumnShape>& columns,
                      const int row_group_count, const int rows_per_group) {
  parquet::schema::NodeVector fields;
  for (const ColumnShape& column : columns) {
    fields.push_back(parquet::schema::PrimitiveNode::Make(
        column.name, column.repetition, column.physical_type,
        column.converted_type, column.type_length));
  }
  const auto schema = std::static_pointer_cast<parquet::schema::GroupNode>(
      parquet::schema::GroupNode::Make("schema", parquet::Repetition::REQUIRED,
                                       fields));
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out,
                          arrow::io::FileOutputStream::Open(path.string()));
  const auto writer = parquet::ParquetFileWriter::Open(out, schema);
  for (int r = 0; r < row_group_count; ++r) {
    parquet::RowGroupWriter& row_group = *writer->AppendRowGroup();
    for (size_t c = 0; c < columns.size(); ++c) {
      WriteRows(*row_group.NextColumn(), rows_per_group);
    }
  }
  // An explicit close lets a failure to write the footer reach the caller as an exception.
  writer->Close();
}

}  // namespace reader_writer_test
