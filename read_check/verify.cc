// The chunk by chunk order of --verify: each chunk's one pass
// (verify/chunk_pass.h) and its checks around it, each kind of check in a
// file of its own under verify/:
//
//   statistics.cc       chunk statistics, page statistics
//   page_index.cc       column index, offset index
//   bloom_filter.cc     bloom filter
//   page_checksum.cc    page checksum
//   size_statistics.cc  size statistics
//   counts.cc           counts, dictionary page, encodings, padding
//
// Their findings go, in the order made here, into one model
// (verify/finding.h).
#include "verify.h"

#include <arrow/io/interfaces.h>

#include <set>
#include <utility>

#include "verify/bloom_filter.h"
#include "verify/chunk.h"
#include "verify/chunk_pass.h"
#include "verify/counts.h"
#include "verify/page_checksum.h"
#include "verify/page_index.h"
#include "verify/size_statistics.h"
#include "verify/statistics.h"

namespace read_check {

class FileVerifier::Impl {
 public:
  Impl(std::shared_ptr<arrow::io::RandomAccessFile> file, Guards guards,
       const parquet::FileMetaData& metadata,
       parquet::ParquetFileReader& reader, Verification& out)
      : metadata_(metadata),
        reader_(reader),
        findings_(out),
        raw_(ReadRawFooter(*file)),
        checksums_(HasChecksumVerification()),
        user_verifies_checksums_(guards.verify_page_checksums),
        guards_(std::move(guards)),
        row_counts_(findings_),
        page_index_(reader, file),
        file_(std::move(file)) {
    guards_.verify_page_checksums = checksums_;
  }

  int64_t Chunk(parquet::RowGroupReader& chunk_reader, int r, int c,
                EntrySink& sink);
  bool RowGroupRows(const int r, const int64_t said, const int64_t read,
                    const int c) {
    const bool stopped = stopped_row_group_ == r && stopped_.count(c) > 0;
    row_counts_.RowGroup(r, said, read, Name(c), c, stopped);
    return stopped;
  }
  void Finish() {
    row_counts_.File(metadata_.num_rows());
    findings_.Whole();
  }

 private:
  // A row group of the file read by a second reader, with checksum
  // verification, for the pages' own pass: the footer already read serves
  // it, and each row group is opened once for all its columns.
  parquet::RowGroupReader& Checked(const int r) {
    if (!checked_) {
      checked_ = parquet::ParquetFileReader::Open(
          file_, ReaderPropertiesWith(guards_), reader_.metadata());
    }
    if (checked_row_group_ != r) {
      checked_group_ = checked_->RowGroup(r);
      checked_row_group_ = r;
    }
    return *checked_group_;
  }

  // A column's dotted path, made once.
  const std::string& Name(const int c) {
    if (names_.empty()) names_.resize(metadata_.schema()->num_columns());
    std::string& name = names_[c];
    if (name.empty()) name = PathText(*metadata_.schema()->Column(c));
    return name;
  }

  const parquet::FileMetaData& metadata_;
  parquet::ParquetFileReader& reader_;
  Findings findings_;
  RawFooter raw_;
  bool checksums_ = false;
  bool user_verifies_checksums_ = false;
  Guards guards_;
  RowCounts row_counts_;
  PageIndexCheck page_index_;
  std::unique_ptr<parquet::ParquetFileReader> checked_;
  std::shared_ptr<parquet::RowGroupReader> checked_group_;
  int checked_row_group_ = -1;
  std::vector<std::string> names_;
  std::shared_ptr<arrow::io::RandomAccessFile> file_;
  // The columns of row group stopped_row_group_ whose read the library's
  // reader ended at a data page of no entries (ReadStopsAt).
  int stopped_row_group_ = -1;
  std::set<int> stopped_;
};

int64_t FileVerifier::Impl::Chunk(parquet::RowGroupReader& chunk_reader,
                                  const int r, const int c, EntrySink& sink) {
  ChunkUnderCheck chunk(metadata_, raw_, r, c, Name(c));
  {
    PageHeaders headers = ReadPageHeaders(*file_, *chunk.metadata);
    CheckPageHeaders(chunk, headers, findings_);
    chunk.SetSpans(std::move(headers.spans));
  }
  CheckDictionaryPage(chunk, findings_);

  // Before the read: the bloom filter to probe, and whether distinct
  // values are counted.
  ChunkStatistics statistics(chunk, findings_);
  BloomFilterCheck bloom(reader_, *file_, chunk, findings_);
  statistics.Claims();
  const std::unique_ptr<ChunkSink> chunk_sink =
      MakeChunkSink(sink, *chunk.values, chunk.column, chunk.page_entries,
                    statistics.distinct(), bloom.probes());
  // The entries come through the pages' own pass: each page is read,
  // checked and decompressed once for the values and every page check.
  auto tap_owner = std::make_unique<PageTap>(
      Checked(r).GetColumnPageReader(c),
      [this, &chunk_reader, c]() -> std::unique_ptr<parquet::PageReader> {
        // Under the user's own checksum verification a bad page ends the
        // read, as it does without --verify.
        if (user_verifies_checksums_) return nullptr;
        return chunk_reader.GetColumnPageReader(c);
      },
      chunk.column, *chunk_sink, chunk.page_entries.size());
  PageTap& tap = *tap_owner;
  const std::shared_ptr<parquet::ColumnReader> column_reader =
      parquet::ColumnReader::Make(&chunk.column, std::move(tap_owner));
  const int64_t rows = DrainColumn(*column_reader, *chunk_sink);
  chunk_sink->Finish();
  const Facts& all = chunk_sink->chunk();

  const std::optional<size_t> stopped = ReadStopsAt(chunk, all.entries);
  CheckEmptyDataPages(chunk, stopped, findings_);
  if (stopped) {
    // The entries lost are the reader's fault: the counts, statistics and
    // sizes of the chunk say nothing against the entries it did deliver,
    // which the bloom filter must still hold.
    if (stopped_row_group_ != r) stopped_.clear();
    stopped_row_group_ = r;
    stopped_.insert(c);
    const std::string why =
        "the library's reader stops at data page " + std::to_string(*stopped) +
        ", of no entries, before the chunk's end";
    if (chunk.metadata->is_stats_set()) {
      findings_.NotCheckable(check::kChunkStatistics, chunk.At(), why);
    }
#ifdef READ_CHECK_SIZE_STATISTICS
    if (chunk.metadata->size_statistics()) {
      findings_.NotCheckable(check::kSizeStatistics, chunk.At(), why);
    }
#endif
    bloom.Check();
    PageStatisticsUnmatched(chunk, all, findings_);
    page_index_.CheckLocations(chunk, findings_);
    return rows;
  }

  // The chunk's facts.
  CheckChunkEntries(chunk, all, findings_);
  int64_t page_total = 0;
  for (const int64_t n : chunk.page_entries) page_total += n;
  const bool pages_match = !chunk.spans.empty() && page_total == all.entries &&
                           !chunk_sink->overflow();
  const std::vector<Facts>& pages = chunk_sink->Pages();
  statistics.Check(all);
  CheckChunkSizes(chunk, all, findings_);
  bloom.Check();
  if (!pages_match) {
    PageStatisticsUnmatched(chunk, all, findings_);
    return rows;
  }

  // Each page's facts: first from the entries, then from the pages' own
  // pass, made as the entries were read and finished here.
  CheckDataPageRows(chunk, pages, findings_);
  tap.Finish();
  const PagesSeen& seen = tap.seen();
  PageStatistics page_statistics(chunk, statistics.values(), findings_);
  Padding padding(chunk, findings_);
  for (size_t p = 0; p < seen.data.size(); ++p) {
    page_statistics.Check(static_cast<int>(p), seen.data[p], pages[p]);
    padding.Check(static_cast<int>(p), seen.data[p]);
  }
  CheckPageReader(chunk, seen, findings_);
  CheckPageChecksums(chunk, seen, checksums_, findings_);
  padding.Finish();
  CheckEncodings(chunk, seen, findings_);
  page_index_.Check(chunk, pages, statistics.values(), findings_);
  return rows;
}

FileVerifier::FileVerifier(std::shared_ptr<arrow::io::RandomAccessFile> file,
                           const Guards& guards,
                           const parquet::FileMetaData& metadata,
                           parquet::ParquetFileReader& reader,
                           Verification& out)
    : impl_(std::make_unique<Impl>(std::move(file), guards, metadata, reader,
                                   out)) {}

// Defined here, where Impl is complete, because deleting it through the unique_ptr needs the full
// type.
FileVerifier::~FileVerifier() = default;

int64_t FileVerifier::Chunk(parquet::RowGroupReader& chunk_reader,
                            const int row_group, const int column,
                            EntrySink& sink) {
  return impl_->Chunk(chunk_reader, row_group, column, sink);
}

bool FileVerifier::RowGroupRows(const int row_group, const int64_t rows_said,
                                const int64_t rows_read, const int column) {
  return impl_->RowGroupRows(row_group, rows_said, rows_read, column);
}

void FileVerifier::Finish() { impl_->Finish(); }

}  // namespace read_check
