// The example file's schema as the tests expect it, and Parquet files of
// other shapes written with the library, to stand in for the example file.
#ifndef READER_WRITER_TESTS_EXAMPLE_FILES_H_
#define READER_WRITER_TESTS_EXAMPLE_FILES_H_

#include <parquet/exception.h>
#include <parquet/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace reader_writer_test {

struct ColumnShape {
  std::string name;
  parquet::Repetition::type repetition;
  parquet::Type::type physical_type;
  parquet::ConvertedType::type converted_type = parquet::ConvertedType::NONE;
  int type_length = -1;
};

// Calls visit with a value of the parquet::PhysicalType for `type`, so that
// one template serves the columns of every physical type.
template <typename Visit>
decltype(auto) VisitPhysicalType(const parquet::Type::type type,
                                 Visit&& visit) {
  switch (type) {
    case parquet::Type::BOOLEAN:
      return visit(parquet::BooleanType{});
    case parquet::Type::INT32:
      return visit(parquet::Int32Type{});
    case parquet::Type::INT64:
      return visit(parquet::Int64Type{});
    case parquet::Type::INT96:
      return visit(parquet::Int96Type{});
    case parquet::Type::FLOAT:
      return visit(parquet::FloatType{});
    case parquet::Type::DOUBLE:
      return visit(parquet::DoubleType{});
    case parquet::Type::BYTE_ARRAY:
      return visit(parquet::ByteArrayType{});
    case parquet::Type::FIXED_LEN_BYTE_ARRAY:
      return visit(parquet::FLBAType{});
    default:
      throw parquet::ParquetException("unexpected physical type");
  }
}

// The eight columns of the example file, in order.
std::vector<ColumnShape> ExampleColumns();

// The length of a Parquet file's Thrift footer metadata, as the 4 bytes
// before the trailing magic give it. The footer is that metadata, those 4
// bytes and the magic: MetadataLength(file) + 8 bytes at the end.
uint32_t MetadataLength(const std::string& file);

// Writes a flat file with root "schema" and these columns, holding
// row_group_count row groups of rows_per_group rows each. Every entry is a
// present value with all bytes 0x5A, so that a misread shows.
void WriteParquetFile(const std::filesystem::path& path,
                      const std::vector<ColumnShape>& columns,
                      int row_group_count, int rows_per_group);

}  // namespace reader_writer_test

#endif  // READER_WRITER_TESTS_EXAMPLE_FILES_H_
