// read-check --verify: every piece of metadata a file holds, held against
// the data it describes, as the library in use reads both. The values are
// those the typed column readers deliver in the one read read-check makes;
// the pages are split where the page headers say, so that page statistics,
// the page index, bloom filters, checksums, size statistics and counts are
// checked chunk by chunk, with no more than a chunk's pages' facts in memory.
#ifndef READER_WRITER_READ_CHECK_VERIFY_H_
#define READER_WRITER_READ_CHECK_VERIFY_H_

#include <arrow/io/interfaces.h>
#include <parquet/api/reader.h>

#include <cstdint>
#include <memory>
#include <string>

#include "guards.h"
#include "leaf_columns.h"
#include "verify/finding.h"

namespace read_check {

class FileVerifier {
 public:
  // `file` is the one `reader` reads; a second reader of it, with the
  // library's page checksum verification on where the release has it,
  // serves the pages' own pass.
  FileVerifier(std::shared_ptr<arrow::io::RandomAccessFile> file,
               const Guards& guards, const parquet::FileMetaData& metadata,
               parquet::ParquetFileReader& reader, Verification& out);
  ~FileVerifier();
  FileVerifier(const FileVerifier&) = delete;
  FileVerifier& operator=(const FileVerifier&) = delete;

  // Reads chunk `column` of row group `row_group` through `chunk_reader`,
  // handing every entry to `sink` as DrainColumn does, and checks it.
  // Returns the rows read.
  int64_t Chunk(parquet::RowGroupReader& chunk_reader, int row_group,
                int column, EntrySink& sink);

  // The row group's num_rows against the rows its columns held. True where
  // the library's reader ended the chunk at a data page of no entries: the
  // rows it lost are a failure of the read, not a lie of the metadata.
  bool RowGroupRows(int row_group, int64_t rows_said, int64_t rows_read,
                    int column);

  // The file's num_rows against its row groups'; call once, at the end.
  void Finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_H_
