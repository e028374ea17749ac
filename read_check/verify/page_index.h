// The page index (PageIndex.md). column index: each entry's bounds against
// its page, null_pages, null_counts, the claimed boundary_order against the
// index's own bounds, and the shape of its level histograms; offset index:
// each location exactly one data page, first_row_index the rows before it,
// no two pages the same first row, every page beginning at a row, one
// location per data page. The pages' own counts in either are the size
// statistics check's.
#ifndef READER_WRITER_READ_CHECK_VERIFY_PAGE_INDEX_H_
#define READER_WRITER_READ_CHECK_VERIFY_PAGE_INDEX_H_

#include <arrow/io/interfaces.h>
#include <parquet/api/reader.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "thrift_compact.h"
#include "verify/chunk.h"
#include "verify/finding.h"
#include "verify/library_readers.h"
#include "verify/statistics.h"

namespace read_check {

// A file's page index, chunk by chunk, as the file's bytes hold it (where
// the footer gives it and the chunk is not encrypted), else as the
// library reads it; in every release, the library's reader or none.
class PageIndexCheck {
 public:
  // `file`: the one `reader` reads.
  PageIndexCheck(parquet::ParquetFileReader& reader,
                 std::shared_ptr<arrow::io::RandomAccessFile> file);
  PageIndexCheck(const PageIndexCheck&) = delete;
  PageIndexCheck& operator=(const PageIndexCheck&) = delete;
  ~PageIndexCheck();

  // After the chunk's read: its index entries against its pages' facts.
  // `gathered`: the pages' bounds in the column's declared order.
  void Check(const ChunkUnderCheck& chunk, const std::vector<Facts>& pages,
             const StatisticsValues& gathered, Findings& findings);
  // Where the read stopped short of the chunk's pages: only what the
  // offset index and the page headers say of each other.
  void CheckLocations(const ChunkUnderCheck& chunk, Findings& findings);

 private:
  // `pages` null: the read stopped short (CheckLocations).
  void Run(const ChunkUnderCheck& chunk, const std::vector<Facts>* pages,
           const StatisticsValues* gathered, Findings& findings);
  // The index of `length` bytes at `offset`, both from the footer, decoded
  // by `read`; nullopt, and a finding of `check` that says why, where they
  // are not in the file or decode to no such struct.
  template <typename Index, typename Read>
  std::optional<Index> Decode(const ChunkUnderCheck& chunk,
                              std::string_view check, const char* name,
                              int64_t offset, int64_t length, Read&& read,
                              Findings& findings);

  std::shared_ptr<arrow::io::RandomAccessFile> file_;
  int64_t file_size_ = 0;
#ifdef READ_CHECK_PAGE_INDEX
  parquet::ParquetFileReader& reader_;
  std::shared_ptr<parquet::PageIndexReader> page_index_;
  // Read once per row group, for all its columns.
  std::shared_ptr<parquet::RowGroupPageIndexReader> row_group_;
  int row_group_index_ = -1;
#endif
};

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_PAGE_INDEX_H_
