// The example file's eight columns written to memory and read back whole,
// for the checks that try a feature of the format on them: the same
// WriteBatch calls and typed readers as the codec and encoding
// combinations, every value and level compared.
#ifndef READER_WRITER_CAPABILITIES_EXAMPLE_FILE_H_
#define READER_WRITER_CAPABILITIES_EXAMPLE_FILE_H_

#include <arrow/buffer.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace capabilities {

// A result the check found wrong; its message is the report's.
class CheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExampleWrite {
  // Entries per WriteBatch call; 0: each column in one call.
  int64_t batch = 0;
  // Rows per row group; 0: one row group. Row groups are begun with
  // AppendRowGroup, or with AppendBufferedRowGroup when buffered is set
  // (its columns are then written a batch of each in turn).
  int64_t rows_per_row_group = 0;
  bool buffered = false;
  // For the checks' own tests: entry wrong_entry of every column is written
  // with the next value, which the comparison must report. Negative: off.
  int64_t wrong_entry = -1;
  // Key-value metadata given to the writer, if any.
  std::shared_ptr<const parquet::KeyValueMetadata> key_value_metadata;
  // Called with the file writer after the last row group, before Close.
  std::function<void(parquet::ParquetFileWriter&)> before_close;
};

// The eight columns, as the example file's schema has them, written with
// these properties to a file in memory.
std::shared_ptr<arrow::Buffer> WriteExampleFile(
    const std::shared_ptr<parquet::WriterProperties>& properties,
    const ExampleWrite& write = {});

// Reads every column of every row group through the typed column readers
// and compares each value and level with the example's; throws CheckFailure
// naming the column and row of the first difference.
void CompareExampleFile(parquet::ParquetFileReader& file_reader);

// The same for column `column` alone, for a file whose other columns the
// reader cannot read (encrypted with keys it was not given).
void CompareExampleColumn(parquet::ParquetFileReader& file_reader, int column);

std::unique_ptr<parquet::ParquetFileReader> OpenInMemory(
    const std::shared_ptr<arrow::Buffer>& file,
    const parquet::ReaderProperties& properties =
        parquet::default_reader_properties());

// Copy `index` of a file with one to four changes among its pages (page
// headers and page data: everything between the leading magic and the
// footer), the same for the same seed, name and index on every run.
std::string DamagedCopy(const arrow::Buffer& file, uint64_t seed,
                        const std::string& name, uint64_t index);

// "3 pages", "1 page".
std::string Count(int64_t n, const char* noun);

}  // namespace capabilities

#endif  // READER_WRITER_CAPABILITIES_EXAMPLE_FILE_H_
