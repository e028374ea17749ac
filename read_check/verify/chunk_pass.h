// The one pass over a column chunk that --verify makes: its page headers
// walked from the file's bytes, its pages read once on their way to the
// typed column reader (PageTap), and its entries, as the reader delivers
// them, counted into each data page's facts (ChunkSink). The checks hold
// the metadata against what this pass saw.
#ifndef READER_WRITER_READ_CHECK_VERIFY_CHUNK_PASS_H_
#define READER_WRITER_READ_CHECK_VERIFY_CHUNK_PASS_H_

#include <arrow/io/interfaces.h>
#include <parquet/api/reader.h>
#include <parquet/column_page.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "leaf_columns.h"
#include "verify/bloom_filter.h"
#include "verify/chunk.h"
#include "verify/column_values.h"
#include "verify/statistics.h"

namespace read_check {

// The chunk's page headers only: a page's data is never read here.
PageHeaders ReadPageHeaders(arrow::io::RandomAccessFile& file,
                            const parquet::ColumnChunkMetaData& chunk);

// Hands every entry on, and keeps each data page's facts and the chunk's;
// the distinct values and the bloom filter's probes are taken on the way,
// where given. Made by MakeChunkSink, whose sinks run in the file that
// makes them, for every entry.
class ChunkSink : public EntrySink {
 public:
  // Every page's facts, the empty pages after the last entry included.
  virtual std::vector<Facts>& Pages() = 0;
  // After the last entry: the chunk's facts from its pages'.
  virtual void Finish() = 0;
  virtual const Facts& chunk() const = 0;
  // Whether entries came past the pages the headers give.
  virtual bool overflow() const = 0;
  // Whether data page `p` (by the headers) has had all its entries, and
  // the values among them so far.
  virtual bool PageDone(size_t p) const = 0;
  virtual int64_t PageValues(size_t p) const = 0;
};

// The sink for a column of this type, whose bounds tracker is of the
// column's type, called directly for each value.
std::unique_ptr<ChunkSink> MakeChunkSink(
    EntrySink& next, const ColumnValues& values,
    const parquet::ColumnDescriptor& column, std::vector<int64_t> page_entries,
    DistinctValues* distinct, BloomProbes* bloom);

// The pages of a chunk on their way to the column reader that decodes the
// entries, read once, through the library's page reader with checksum
// verification on: page statistics, encodings, padding and checksums are
// taken from the very pages the values come from. A page whose checksum
// fails is read again without verification, so that the entries still come
// through as a plain read gives them; the pages' own checks stop there.
class PageTap : public parquet::PageReader {
 public:
  PageTap(std::unique_ptr<parquet::PageReader> checked,
          std::function<std::unique_ptr<parquet::PageReader>()> unchecked,
          const parquet::ColumnDescriptor& column, const ChunkSink& sink,
          size_t data_pages);

  std::shared_ptr<parquet::Page> NextPage() override;
  void set_max_page_header_size(uint32_t size) override;

  // After the column reader is done: the pages it did not ask for, as a
  // pass of their own would read them, and the padding of all.
  void Finish();

  const PagesSeen& seen() const { return seen_; }

 private:
  struct Pending {
    size_t p;
    std::vector<uint8_t> bytes;
  };

  void Stop(const std::string& message, bool checksum);
  void Record(const std::shared_ptr<parquet::Page>& page);
  void Settle();
  void Measure(size_t p, const uint8_t* bytes);

  std::unique_ptr<parquet::PageReader> checked_;
  std::function<std::unique_ptr<parquet::PageReader>()> unchecked_;
  std::unique_ptr<parquet::PageReader> fallback_;
  std::optional<uint32_t> header_limit_;
  const parquet::ColumnDescriptor& column_;
  const ChunkSink& sink_;
  size_t data_pages_;
  int64_t pages_ = 0;
  PagesSeen seen_;
  std::shared_ptr<parquet::Page> held_;
  std::vector<Pending> pending_;
  bool stopped_ = false;
  int extra_data_pages_ = 0;
};

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_CHUNK_PASS_H_
