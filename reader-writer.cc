// reader-writer: an end-to-end check of a libparquet installation.
//
// Writes "parquet_cpp_example.parquet" in the current directory with one
// column for each physical type of the Parquet format, handing every value and
// every null to the low-level column writers in a call of its own, then reads
// every value back through the typed column readers, and reports the outcome
// in one line.

#include <arrow/io/file.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr char PARQUET_FILENAME[] = "parquet_cpp_example.parquet";
constexpr int EXAMPLE_ROW_COUNT = 500;
constexpr int BYTE_VALUE_LENGTH = 10;

// What the schema, the writer and the reader share about one column. The
// typed writer and reader follow from the physical type, the levels from the
// repetition (see MaxDefinitionLevel and MaxRepetitionLevel).
struct Column {
  const char* name;
  parquet::Repetition::type repetition;
  parquet::Type::type physical_type;
  parquet::ConvertedType::type converted_type;
  int length;  // type length of a fixed-length column; -1 means not set
};

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;

// The example schema, in column order: one column per physical type, all
// three repetitions, and one converted-type annotation.
constexpr std::array<Column, 8> kColumns = {{
    {"boolean_field", Repetition::REQUIRED, Type::BOOLEAN, ConvertedType::NONE,
     -1},
    {"int32_field", Repetition::REQUIRED, Type::INT32,
     ConvertedType::TIME_MILLIS, -1},
    {"int64_field", Repetition::REPEATED, Type::INT64, ConvertedType::NONE, -1},
    {"int96_field", Repetition::REQUIRED, Type::INT96, ConvertedType::NONE, -1},
    {"float_field", Repetition::REQUIRED, Type::FLOAT, ConvertedType::NONE, -1},
    {"double_field", Repetition::REQUIRED, Type::DOUBLE, ConvertedType::NONE,
     -1},
    {"ba_field", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::NONE,
     -1},
    {"flba_field", Repetition::REQUIRED, Type::FIXED_LEN_BYTE_ARRAY,
     ConvertedType::NONE, BYTE_VALUE_LENGTH},
}};

// Indices into kColumns, named after the columns they stand for.
enum ColumnIndex : std::size_t {
  kBooleanField,
  kInt32Field,
  kInt64Field,
  kInt96Field,
  kFloatField,
  kDoubleField,
  kByteArrayField,
  kFixedLenByteArrayField,
};

// The schema is flat, so each column's levels come from its own repetition
// alone: OPTIONAL and REPEATED add a definition level, REPEATED a repetition
// level too. A column whose maximum level is 0 carries no level array.
constexpr int16_t MaxDefinitionLevel(const Column& column) {
  return column.repetition == Repetition::REQUIRED ? 0 : 1;
}

constexpr int16_t MaxRepetitionLevel(const Column& column) {
  return column.repetition == Repetition::REPEATED ? 1 : 0;
}

// The typed interfaces that the table fixes for each column index.
template <std::size_t kIndex>
using PhysicalTypeOf = parquet::PhysicalType<kColumns[kIndex].physical_type>;
template <std::size_t kIndex>
using TypedWriter = parquet::TypedColumnWriter<PhysicalTypeOf<kIndex>>;
template <std::size_t kIndex>
using TypedReader = parquet::TypedColumnReader<PhysicalTypeOf<kIndex>>;
template <std::size_t kIndex>
using ValueType = typename PhysicalTypeOf<kIndex>::c_type;

std::shared_ptr<parquet::schema::GroupNode> MakeExampleSchema() {
  parquet::schema::NodeVector fields;
  for (const Column& column : kColumns) {
    fields.push_back(parquet::schema::PrimitiveNode::Make(
        column.name, column.repetition, column.physical_type,
        column.converted_type, column.length));
  }
  return std::static_pointer_cast<parquet::schema::GroupNode>(
      parquet::schema::GroupNode::Make("schema", Repetition::REQUIRED, fields));
}

// The levels of one WriteBatch entry. Before each call they say "present,
// first value of a new row"; a column's value rule changes them where the
// entry is a null or continues a row.
struct Levels {
  int16_t definition;
  int16_t repetition;
};

// Takes the row group's next column writer as column kIndex's typed writer
// and makes `calls` WriteBatch calls of one entry each. value_rule(i, value,
// levels) fills the entry of call i; a null entry passes no value.
template <std::size_t kIndex, typename ValueRule>
void WriteColumn(parquet::RowGroupWriter& row_group_writer, const int64_t calls,
                 const ValueRule& value_rule) {
  constexpr Column column = kColumns[kIndex];
  constexpr int16_t max_definition_level = MaxDefinitionLevel(column);
  auto& writer =
      static_cast<TypedWriter<kIndex>&>(*row_group_writer.NextColumn());
  ValueType<kIndex> value{};
  Levels levels{};
  for (int64_t i = 0; i < calls; ++i) {
    levels = {max_definition_level, 0};
    value_rule(i, value, levels);
    const bool present = levels.definition == max_definition_level;
    writer.WriteBatch(
        1, max_definition_level > 0 ? &levels.definition : nullptr,
        MaxRepetitionLevel(column) > 0 ? &levels.repetition : nullptr,
        present ? &value : nullptr);
  }
}

void WriteExampleFile() {
  std::shared_ptr<arrow::io::FileOutputStream> out_file;
  PARQUET_ASSIGN_OR_THROW(out_file, arrow::io::FileOutputStream::Open(
                                        PARQUET_FILENAME, /*append=*/false));
  const std::shared_ptr<parquet::schema::GroupNode> schema =
      MakeExampleSchema();
  parquet::WriterProperties::Builder builder;
  builder.compression(parquet::Compression::SNAPPY);
  const std::shared_ptr<parquet::WriterProperties> properties = builder.build();
  const std::shared_ptr<parquet::ParquetFileWriter> file_writer =
      parquet::ParquetFileWriter::Open(out_file, schema, properties);
  parquet::RowGroupWriter& row_group_writer = *file_writer->AppendRowGroup();

  // The byte-array and fixed-length values point into this buffer; the
  // library copies what it needs before WriteBatch returns.
  std::array<uint8_t, BYTE_VALUE_LENGTH> bytes{};

  WriteColumn<kBooleanField>(
      row_group_writer, EXAMPLE_ROW_COUNT,
      [](int64_t i, bool& value, Levels&) { value = i % 2 == 0; });
  WriteColumn<kInt32Field>(row_group_writer, EXAMPLE_ROW_COUNT,
                           [](int64_t i, int32_t& value, Levels&) {
                             value = static_cast<int32_t>(i);
                           });
  // Two values per row: repetition level 0 starts a row, 1 continues it.
  WriteColumn<kInt64Field>(row_group_writer, 2 * EXAMPLE_ROW_COUNT,
                           [](int64_t i, int64_t& value, Levels& levels) {
                             value = i * 1'000'000'000'000;
                             levels.repetition = i % 2 == 0 ? 0 : 1;
                           });
  WriteColumn<kInt96Field>(row_group_writer, EXAMPLE_ROW_COUNT,
                           [](int64_t i, parquet::Int96& value, Levels&) {
                             value.value[0] = static_cast<uint32_t>(i);
                             value.value[1] = static_cast<uint32_t>(i + 1);
                             value.value[2] = static_cast<uint32_t>(i + 2);
                           });
  // Multiplied in single precision, not computed as a double and narrowed.
  WriteColumn<kFloatField>(row_group_writer, EXAMPLE_ROW_COUNT,
                           [](int64_t i, float& value, Levels&) {
                             value = static_cast<float>(i) * 1.1F;
                           });
  WriteColumn<kDoubleField>(row_group_writer, EXAMPLE_ROW_COUNT,
                            [](int64_t i, double& value, Levels&) {
                              value = static_cast<double>(i) * 1.1111111;
                            });
  // Even rows hold "parquet" and the row number in three digits; odd rows
  // are null.
  WriteColumn<kByteArrayField>(
      row_group_writer, EXAMPLE_ROW_COUNT,
      [&bytes](int64_t i, parquet::ByteArray& value, Levels& levels) {
        if (i % 2 == 1) {
          levels.definition = 0;
          return;
        }
        std::memcpy(bytes.data(), "parquet", 7);
        bytes[7] = static_cast<uint8_t>('0' + i / 100);
        bytes[8] = static_cast<uint8_t>('0' + i / 10 % 10);
        bytes[9] = static_cast<uint8_t>('0' + i % 10);
        value = parquet::ByteArray(BYTE_VALUE_LENGTH, bytes.data());
      });
  WriteColumn<kFixedLenByteArrayField>(
      row_group_writer, EXAMPLE_ROW_COUNT,
      [&bytes](int64_t i, parquet::FixedLenByteArray& value, Levels&) {
        bytes.fill(static_cast<uint8_t>(i % 256));
        value = parquet::FixedLenByteArray(bytes.data());
      });

  file_writer->Close();
}

std::string DescribeColumn(const Type::type physical_type,
                           const int type_length,
                           const int16_t max_definition_level,
                           const int16_t max_repetition_level) {
  std::string text = "physical type " + parquet::TypeToString(physical_type);
  if (physical_type == Type::FIXED_LEN_BYTE_ARRAY) {
    text += " of length " + std::to_string(type_length);
  }
  return text + ", max definition level " +
         std::to_string(max_definition_level) + ", max repetition level " +
         std::to_string(max_repetition_level);
}

// A file replaced since it was written may hold other columns. Reading one
// through the typed reader of another physical type, or without the level
// buffers that its levels need, would misread memory, so a difference from
// the table ends the read with an error instead.
void CheckColumn(const std::size_t index,
                 const parquet::ColumnDescriptor& found) {
  const Column& expected = kColumns[index];
  const std::string expected_text = DescribeColumn(
      expected.physical_type, expected.length, MaxDefinitionLevel(expected),
      MaxRepetitionLevel(expected));
  const std::string found_text = DescribeColumn(
      found.physical_type(), found.type_length(), found.max_definition_level(),
      found.max_repetition_level());
  if (found_text != expected_text) {
    throw parquet::ParquetException("column " + std::to_string(index) + " \"" +
                                    expected.name + "\": expected " +
                                    expected_text + ", found " + found_text);
  }
}

// Takes column kIndex's reader into column_reader, which releases the
// previous column's reader, and reads the column one value per call until
// the reader has nothing left.
template <std::size_t kIndex>
void DrainColumn(parquet::RowGroupReader& row_group_reader,
                 std::shared_ptr<parquet::ColumnReader>& column_reader) {
  constexpr Column column = kColumns[kIndex];
  column_reader = row_group_reader.Column(static_cast<int>(kIndex));
  CheckColumn(kIndex, *column_reader->descr());
  auto& reader = static_cast<TypedReader<kIndex>&>(*column_reader);
  ValueType<kIndex> value{};
  int16_t definition_level = 0;
  int16_t repetition_level = 0;
  int64_t values_read = 0;
  while (reader.HasNext()) {
    // The byte-array records point into the reader's pages; reset them so
    // that no pointer outlives the call that delivered it.
    value = {};
    reader.ReadBatch(
        1, MaxDefinitionLevel(column) > 0 ? &definition_level : nullptr,
        MaxRepetitionLevel(column) > 0 ? &repetition_level : nullptr, &value,
        &values_read);
  }
}

template <std::size_t... kIndex>
void DrainRowGroup(parquet::RowGroupReader& row_group_reader,
                   std::index_sequence<kIndex...>) {
  const int column_count = row_group_reader.metadata()->num_columns();
  if (column_count < static_cast<int>(kColumns.size())) {
    throw parquet::ParquetException(
        "row group has " + std::to_string(column_count) +
        " columns, expected " + std::to_string(kColumns.size()));
  }
  std::shared_ptr<parquet::ColumnReader> column_reader;
  (DrainColumn<kIndex>(row_group_reader, column_reader), ...);
}

void ReadExampleFile() {
  const std::unique_ptr<parquet::ParquetFileReader> file_reader =
      parquet::ParquetFileReader::OpenFile(
          PARQUET_FILENAME, /*memory_map=*/false,
          parquet::default_reader_properties(), /*metadata=*/nullptr);
  const std::shared_ptr<parquet::FileMetaData> file_metadata =
      file_reader->metadata();
  const int row_group_count = file_metadata->num_row_groups();
  for (int r = 0; r < row_group_count; ++r) {
    const std::shared_ptr<parquet::RowGroupReader> row_group_reader =
        file_reader->RowGroup(r);
    DrainRowGroup(*row_group_reader,
                  std::make_index_sequence<kColumns.size()>{});
  }
}

// Writes one line of a failure report. Some library messages end in or hold
// line breaks (Thrift's do); they become blanks, and trailing ones are
// dropped, so that the report stays one line. Nothing is allocated, since
// the failure may be a lack of memory.
void ReportFailure(const char* prefix, const std::exception& e) {
  std::string_view text = e.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  std::cerr << prefix;
  for (const char c : text) std::cerr.put(c == '\n' || c == '\r' ? ' ' : c);
  std::cerr << std::endl;
}

}  // namespace

int main() {
  try {
    WriteExampleFile();
  } catch (const std::exception& e) {
    ReportFailure("Parquet write error: ", e);
    return -1;
  }
  try {
    ReadExampleFile();
  } catch (const std::exception& e) {
    ReportFailure("Parquet read error: ", e);
    return -1;
  }
  std::cout << "Parquet Writing and Reading Complete" << std::endl;
  return 0;
}
