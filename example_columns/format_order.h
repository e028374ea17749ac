// The order the Parquet format gives the example columns' values for
// statistics and page index bounds: numbers by value (so -0.0 and 0.0 are
// one minimum), false before true, byte arrays as unsigned bytes, a shorter
// one first where it is the other's prefix.
#ifndef READER_WRITER_EXAMPLE_COLUMNS_FORMAT_ORDER_H_
#define READER_WRITER_EXAMPLE_COLUMNS_FORMAT_ORDER_H_

#include <parquet/types.h>

#include <algorithm>
#include <cstring>

#include "example_columns.h"

namespace example_columns {

template <typename T>
bool Before(const T& a, const T& b) {
  return a < b;
}
inline bool Before(const parquet::ByteArray& a, const parquet::ByteArray& b) {
  const int order = std::memcmp(a.ptr, b.ptr, std::min(a.len, b.len));
  return order < 0 || (order == 0 && a.len < b.len);
}
inline bool Before(const parquet::FixedLenByteArray& a,
                   const parquet::FixedLenByteArray& b) {
  return std::memcmp(a.ptr, b.ptr, kByteValueLength) < 0;
}

}  // namespace example_columns

#endif  // READER_WRITER_EXAMPLE_COLUMNS_FORMAT_ORDER_H_
