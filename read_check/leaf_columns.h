// Reading any Parquet file's leaf columns through the typed column readers,
// entry by entry, each value as bytes that compare bit for bit.
#ifndef READER_WRITER_READ_CHECK_LEAF_COLUMNS_H_
#define READER_WRITER_READ_CHECK_LEAF_COLUMNS_H_

#include <parquet/api/reader.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace read_check {

// One entry of a leaf column: its levels and, where it holds one, its value.
// A value is the bytes of its physical type's bit pattern, little-endian:
// one byte for a BOOLEAN, four for an INT32 or a FLOAT, eight for an INT64
// or a DOUBLE, twelve for an INT96 (three words), the bytes themselves for
// the byte arrays.
struct Entry {
  int16_t definition_level;
  int16_t repetition_level;  // 0 starts a row
  bool present;              // definition level at the column's maximum
  std::string_view value;    // valid only during the call that receives it
};

// Appends a value's bytes, as above; `length` is a FIXED_LEN_BYTE_ARRAY
// column's type length.
void AppendValue(std::string& bytes, bool value, int length);
void AppendValue(std::string& bytes, int32_t value, int length);
void AppendValue(std::string& bytes, int64_t value, int length);
void AppendValue(std::string& bytes, float value, int length);
void AppendValue(std::string& bytes, double value, int length);
void AppendValue(std::string& bytes, const parquet::Int96& value, int length);
void AppendValue(std::string& bytes, const parquet::ByteArray& value,
                 int length);
void AppendValue(std::string& bytes, const parquet::FixedLenByteArray& value,
                 int length);

class EntrySink {
 public:
  virtual ~EntrySink() = default;
  virtual void Take(const Entry& entry) = 0;
};

// Drains one column chunk, handing every entry to the sink in order, and
// returns the number of rows it held (entries at repetition level 0).
int64_t DrainColumn(parquet::RowGroupReader& row_group, int column,
                    EntrySink& sink);
// The same, from a column reader made by the caller (over pages it sees on
// their way to the reader).
int64_t DrainColumn(parquet::ColumnReader& reader, EntrySink& sink);

// Physical type, and annotation where there is one: "INT32 Time(...)",
// "FIXED_LEN_BYTE_ARRAY(10)".
std::string TypeText(const parquet::ColumnDescriptor& column);

// The dotted path of a leaf column, "int64_field.list.element".
std::string PathText(const parquet::ColumnDescriptor& column);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_LEAF_COLUMNS_H_
