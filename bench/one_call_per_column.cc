// The program's run with batching: the same example file written with one
// WriteBatch call per column and read back with one ReadBatch call per
// column, then the same one-line report. It writes the same bytes as the
// program, which the whole-run benchmark checks on every run.
#include <arrow/io/file.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <type_traits>
#include <utility>

#include "example_columns.h"

namespace reader_writer_bench {
namespace {

using example_columns::ColumnEntries;
using example_columns::ColumnNode;
using example_columns::ColumnSpec;
using example_columns::DType;
using example_columns::ExampleWriterProperties;
using example_columns::kColumns;
using example_columns::Schema;
using example_columns::Value;

// A relative path, so both halves of the run use the current directory, and an existing file of
// this name is overwritten.
constexpr char kFileName[] = "parquet_cpp_example.parquet";

template <std::size_t... kIndex>
void WriteColumns(parquet::RowGroupWriter& row_group,
                  std::index_sequence<kIndex...>) {
  // The index arrives as an integral_constant, so its value can be read from its type and used as
  // a template argument. The comma fold below runs the calls from left to right, which matters
  // because NextColumn hands out columns strictly in schema order.
  const auto write = [&row_group](auto index) {
    constexpr std::size_t k = decltype(index)::value;
    const ColumnEntries<k> entries;
    auto& writer = static_cast<parquet::TypedColumnWriter<DType<k>>&>(
        *row_group.NextColumn());
    int64_t next_value = 0;
    entries.Write(writer, 0, kColumns[k].entries, next_value);
  };
  (write(std::integral_constant<std::size_t, kIndex>()), ...);
}

template <std::size_t... kIndex>
void ReadColumns(parquet::RowGroupReader& row_group,
                 std::index_sequence<kIndex...>) {
  const auto read = [&row_group](auto index) {
    constexpr std::size_t k = decltype(index)::value;
    constexpr ColumnSpec column = kColumns[k];
    // The buffers hold the column's full entry count, which is also the limit passed to ReadBatch,
    // so no call can overrun them.
    const auto values = std::make_unique<Value<k>[]>(column.entries);
    const auto definition_levels = std::make_unique<int16_t[]>(column.entries);
    const auto repetition_levels = std::make_unique<int16_t[]>(column.entries);
    const std::shared_ptr<parquet::ColumnReader> column_reader =
        row_group.Column(static_cast<int>(k));
    auto& reader =
        static_cast<parquet::TypedColumnReader<DType<k>>&>(*column_reader);
    int64_t values_read = 0;
    // One call suffices when the column sits in a single data page; with more pages the loop goes
    // round again, and each call writes over the start of the same buffers.
    while (reader.HasNext()) {
      reader.ReadBatch(column.entries, definition_levels.get(),
                       repetition_levels.get(), values.get(), &values_read);
    }
  };
  (read(std::integral_constant<std::size_t, kIndex>()), ...);
}

// The schema fields follow the order of kColumns, and WriteColumns walks the same order. Its
// unchecked casts depend on the two agreeing.
void WriteFile() {
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(
      out, arrow::io::FileOutputStream::Open(kFileName, /*append=*/false));
  parquet::schema::NodeVector fields;
  for (const ColumnSpec& column : kColumns)
    fields.push_back(ColumnNode(column));
  const auto file_writer = parquet::ParquetFileWriter::Open(
      out, Schema(fields), ExampleWriterProperties());
  WriteColumns(*file_writer->AppendRowGroup(),
               std::make_index_sequence<kColumns.size()>{});
  // WriteColumns leaves the last column and the row group open. Close finishes both and then
  // writes the footer, without which ReadFile could not open the file.
  file_writer->Close();
}

void ReadFile() {
  const auto file_reader = parquet::ParquetFileReader::OpenFile(kFileName);
  for (int r = 0; r < file_reader->metadata()->num_row_groups(); ++r) {
    // The row group reader is a temporary that lives until the end of this full expression, so the
    // reference stays valid for the whole call.
    ReadColumns(*file_reader->RowGroup(r),
                std::make_index_sequence<kColumns.size()>{});
  }
}

}  // namespace
}  // namespace reader_writer_bench

// Writing and reading have separate handlers so that the message names the half that failed. A
// failed write returns before any read, and the closing line is printed only if both halves
// finished.
int main() {
  try {
    reader_writer_bench::WriteFile();
  } catch (const std::exception& e) {
    std::cerr << "Parquet write error: " << e.what() << std::endl;
    return -1;
  }
  try {
    reader_writer_bench::ReadFile();
  } catch (const std::exception& e) {
    std::cerr << "Parquet read error: " << e.what() << std::endl;
    return -1;
  }
  std::cout << "Parquet Writing and Reading Complete" << std::endl;
  return 0;
}
