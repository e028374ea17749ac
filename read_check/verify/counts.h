// Counts and placement: counts (the file's and each row group's num_rows,
// each chunk's num_values against its pages and the entries read, a
// version 2 header's num_rows and num_nulls, data pages of no entries (a
// notice: the format allows them, some readers fail on them), version 2
// pages beginning inside a row, page headers that fill the
// chunk); dictionary page (at most one, first, where dictionary_page_offset
// says); encodings (every one a page uses in the chunk's list); padding
// (bytes in a data page past its levels and values). parquet.thrift,
// ColumnMetaData and PageHeader; README.md on padding.
#ifndef READER_WRITER_READ_CHECK_VERIFY_COUNTS_H_
#define READER_WRITER_READ_CHECK_VERIFY_COUNTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verify/chunk.h"
#include "verify/finding.h"

namespace read_check {

// The file's and its row groups' num_rows against the rows their columns
// held.
class RowCounts {
 public:
  explicit RowCounts(Findings& findings) : findings_(findings) {}
  // After each chunk of the row group, column `c` of it; `read_stopped`:
  // the library's reader stopped short of the chunk's pages (ReadStopsAt),
  // so that its rows say nothing of the metadata.
  void RowGroup(int row_group, int64_t rows_said, int64_t rows_read,
                const std::string& column, int c, bool read_stopped = false);
  // Once, at the end.
  void File(int64_t rows_said);

 private:
  Findings& findings_;
  int64_t rows_read_ = 0;
  int lying_row_group_ = -1;
};

// The page headers fill the chunk's bytes, as the footer gives them.
void CheckPageHeaders(const ChunkUnderCheck& chunk, const PageHeaders& headers,
                      Findings& findings);

// At most one dictionary page, first in the chunk, where the footer's
// dictionary_page_offset says.
void CheckDictionaryPage(const ChunkUnderCheck& chunk, Findings& findings);

// Where the library's reader ended the chunk at a data page of no entries
// with entries after it: the entries it delivered are exactly those of the
// pages before that page, and the footer's num_values is the pages' own
// total. The index of that data page, or nullopt. Such a shortfall is the
// reader's, not the metadata's: the read is reported as one that loses
// entries, and the checks against the entries read are not made.
std::optional<size_t> ReadStopsAt(const ChunkUnderCheck& chunk,
                                  int64_t delivered);

// Data pages of no entries: the format forbids none (parquet.thrift,
// DataPageHeader and DataPageHeaderV2 ask no entry of a page), but readers
// fail on them; a notice names those known to, and this libparquet where
// its read stopped at the page (`stopped`, from ReadStopsAt). A rule such a
// page breaks as well (the offset index's first_row_index, a header's
// counts) is a lie of its own check.
void CheckEmptyDataPages(const ChunkUnderCheck& chunk,
                         std::optional<size_t> stopped, Findings& findings);

// The chunk's num_values and its data page headers' entries against the
// entries the reader delivered.
void CheckChunkEntries(const ChunkUnderCheck& chunk, const Facts& all,
                       Findings& findings);

// Version 2 data pages: each begins at a row, and its header's num_rows and
// num_nulls are the page's.
void CheckDataPageRows(const ChunkUnderCheck& chunk,
                       const std::vector<Facts>& pages, Findings& findings);

// The library's page reader went through every page (an error of the
// checksum is the page checksum check's).
void CheckPageReader(const ChunkUnderCheck& chunk, const PagesSeen& seen,
                     Findings& findings);

// Every encoding a page uses is in the chunk's list.
void CheckEncodings(const ChunkUnderCheck& chunk, const PagesSeen& seen,
                    Findings& findings);

// No bytes in a data page past its levels and values, page by page; where
// some pages' values have no length that follows from a count, not
// checkable once for the chunk.
class Padding {
 public:
  Padding(const ChunkUnderCheck& chunk, Findings& findings)
      : chunk_(chunk), findings_(findings) {}
  void Check(int page, const PageSeen& seen);
  void Finish();

 private:
  const ChunkUnderCheck& chunk_;
  Findings& findings_;
  bool unknown_ = false;
};

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_COUNTS_H_
