/*
 * Maps a column's physical type, known only at run time, to the TypedValues instance for it, so
 * that callers work through ColumnValues without naming the type.
 */
#include "verify/column_values.h"

namespace read_check {

std::unique_ptr<ColumnValues> ValuesOf(const parquet::ColumnDescriptor& c) {
  switch (c.physical_type()) {
    case parquet::Type::BOOLEAN:
      return std::make_unique<TypedValues<parquet::BooleanType>>(c);
    case parquet::Type::INT32:
      return std::make_unique<TypedValues<parquet::Int32Type>>(c);
    case parquet::Type::INT64:
      return std::make_unique<TypedValues<parquet::Int64Type>>(c);
    case parquet::Type::INT96:
      return std::make_unique<TypedValues<parquet::Int96Type>>(c);
    case parquet::Type::FLOAT:
      return std::make_unique<TypedValues<parquet::FloatType>>(c);
    case parquet::Type::DOUBLE:
      return std::make_unique<TypedValues<parquet::DoubleType>>(c);
    case parquet::Type::BYTE_ARRAY:
      return std::make_unique<TypedValues<parquet::ByteArrayType>>(c);
    // FIXED_LEN_BYTE_ARRAY arrives here; its values' width comes from the column's type_length,
    // which the constructor keeps.
    default:
      return std::make_unique<TypedValues<parquet::FLBAType>>(c);
  }
}

}  // namespace read_check
