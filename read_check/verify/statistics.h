// chunk statistics: the footer's min, max, null_count and distinct_count of
// each chunk; page statistics: each data page header's min, max and null
// count (parquet.thrift, Statistics). Both against the values read.
#ifndef READER_WRITER_READ_CHECK_VERIFY_STATISTICS_H_
#define READER_WRITER_READ_CHECK_VERIFY_STATISTICS_H_

#include <parquet/api/reader.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "verify/chunk.h"
#include "verify/column_values.h"
#include "verify/finding.h"

namespace read_check {

// Min and max, as a statistics or a column index entry gives them, against
// what the values hold; `exact` where the metadata says. A lie where a
// value lies outside them or an exact bound is not the data's, a notice
// where they are loose.
void CheckBounds(Findings& findings, std::string_view check, const Where& where,
                 const ColumnValues& values, const Facts& facts,
                 const std::string& min, const std::string& max,
                 std::optional<bool> min_exact, std::optional<bool> max_exact);

// The distinct values of a chunk as they are read, counted up to a bound
// on their number and their bytes, so that memory stays bounded; past it
// the chunk's distinct_count is not checked.
class DistinctValues {
 public:
  void Take(const std::string_view value) {
    if (seen_.size() <= kLimit && bytes_ <= kBytes &&
        seen_.emplace(value).second) {
      bytes_ += value.size();
    }
  }
  // How many, where within the bound.
  std::optional<size_t> count() const {
    if (seen_.size() > kLimit || bytes_ > kBytes) return std::nullopt;
    return seen_.size();
  }

 private:
  static constexpr size_t kLimit = size_t{1} << 20;
  static constexpr size_t kBytes = size_t{64} << 20;
  std::unordered_set<std::string> seen_;
  size_t bytes_ = 0;
};

// The footer's statistics of one chunk.
class ChunkStatistics {
 public:
  // The statistics as the library reads them.
  ChunkStatistics(const ChunkUnderCheck& chunk, Findings& findings);

  // Before the read: which counts the library claims are the footer's own
  // (the others are not checkable), and so whether to count distinct values.
  void Claims();

  // Where the read is to count the chunk's distinct values; null if not.
  DistinctValues* distinct() {
    return distinct_count_given_ ? &distinct_ : nullptr;
  }

  // After the read: the statistics against what the chunk held.
  void Check(const Facts& all);

 private:
  const ChunkUnderCheck& chunk_;
  Findings& findings_;
  std::shared_ptr<parquet::Statistics> stats_;  // null: none
  bool null_count_given_ = false;
  bool distinct_count_given_ = false;
  DistinctValues distinct_;
};

// The page headers' statistics of one chunk, page by page as the pages'
// own pass saw them.
class PageStatistics {
 public:
  PageStatistics(const ChunkUnderCheck& chunk, Findings& findings)
      : chunk_(chunk), findings_(findings) {}
  void Check(int page, const PageSeen& seen, const Facts& facts);

 private:
  const ChunkUnderCheck& chunk_;
  Findings& findings_;
  bool unused_said_ = false;  // once per chunk: the reason is the chunk's
};

// Where the pages cannot be matched to the entries, no page's statistics
// can be checked.
void PageStatisticsUnmatched(const ChunkUnderCheck& chunk, const Facts& all,
                             Findings& findings);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_STATISTICS_H_
