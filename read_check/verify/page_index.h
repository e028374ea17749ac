// The page index (PageIndex.md). column index: each entry's bounds against
// its page, null_pages, null_counts, the claimed boundary_order against the
// index's own bounds, and the shape of its level histograms; offset index:
// each location exactly one data page, first_row_index the rows before it,
// no two pages the same first row, every page beginning at a row, one
// location per data page. The pages' own counts in either are the size
// statistics check's.
#ifndef READER_WRITER_READ_CHECK_VERIFY_PAGE_INDEX_H_
#define READER_WRITER_READ_CHECK_VERIFY_PAGE_INDEX_H_

#include <parquet/api/reader.h>

#include <memory>
#include <vector>

#include "verify/chunk.h"
#include "verify/finding.h"
#include "verify/library_readers.h"

namespace read_check {

// A file's page index, chunk by chunk.
class PageIndexCheck {
 public:
  explicit PageIndexCheck(parquet::ParquetFileReader& reader);
  PageIndexCheck(const PageIndexCheck&) = delete;
  PageIndexCheck& operator=(const PageIndexCheck&) = delete;
  ~PageIndexCheck();

  // After the chunk's read: its index entries against its pages' facts.
  void Check(const ChunkUnderCheck& chunk, const std::vector<Facts>& pages,
             Findings& findings);
  // Where the read stopped short of the chunk's pages: only what the
  // offset index and the page headers say of each other.
  void CheckLocations(const ChunkUnderCheck& chunk, Findings& findings);

 private:
#ifdef READ_CHECK_PAGE_INDEX
  // `pages` null: the read stopped short (CheckLocations).
  void Run(const ChunkUnderCheck& chunk, const std::vector<Facts>* pages,
           Findings& findings);
  parquet::ParquetFileReader& reader_;
  std::shared_ptr<parquet::PageIndexReader> page_index_;
  // Read once per row group, for all its columns.
  std::shared_ptr<parquet::RowGroupPageIndexReader> row_group_;
  int row_group_index_ = -1;
#endif
};

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_PAGE_INDEX_H_
