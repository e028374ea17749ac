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
#include <vector>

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
                 std::optional<bool> min_exact, std::optional<bool> max_exact,
                 bool library_uses = true);

// An order the statistics' bounds are judged in where the library has no
// comparator for it (parquet.thrift, ColumnOrder): the library's own where
// it has one for the order, else the format's rule, compared here on the
// values' plain bytes.
struct SortRule {
  enum Kind {
    kLibrary,      // the library's comparator of the column's order
    kSignedInt,    // little-endian two's complement
    kFloat,        // the represented value, NaN in no order
    kTotal,        // IEEE 754 totalOrder, by sign and magnitude
    kSignedBytes,  // byte by byte, each signed
    kDecimal,      // big-endian two's complement of any length
    kInt96,        // days (last 4 bytes), then nanoseconds (first 8)
    kUndefined,
  };
  Kind kind = kUndefined;
  int width = 0;     // of a float: 2, 4 or 8 bytes
  std::string name;  // the order, as a finding names it
  std::string why;   // where undefined

  bool Less(std::string_view a, std::string_view b) const;
  bool NaN(std::string_view value) const;
};

// The bounds of a run of values in an own rule; NaN apart under kTotal,
// left out otherwise.
struct OrderBounds {
  std::optional<std::string> min, max;          // of the non-NaN values
  std::optional<std::string> nan_min, nan_max;  // kTotal's NaNs
  int64_t nans = 0;
  void Take(const SortRule& rule, std::string_view value);
  void Merge(const SortRule& rule, const OrderBounds& other);
};

// Bounds in `rule`, as a statistics or a column index gives them: through
// the library's comparator where the rule is its own (the facts' bounds),
// else by `own`, gathered in that rule; not checkable where the rule is
// undefined.
void JudgePair(Findings& findings, std::string_view check, const Where& where,
               const ColumnValues& values, const SortRule& rule,
               const OrderBounds* own, const Facts& facts,
               const std::optional<std::string>& min,
               const std::optional<std::string>& max,
               std::optional<bool> min_exact, std::optional<bool> max_exact,
               bool has_nan_count, const std::string& label,
               bool library_uses);

// The distinct values of a run as they are read, counted up to a bound on
// their number and their bytes, so that memory stays bounded; past it the
// count is not checked. A floating point column's zeros and NaNs are kept
// apart, so that a count may take -0.0 and +0.0 as one value or two, and
// NaNs as one, each apart, or none.
class DistinctValues {
 public:
  explicit DistinctValues(const SortRule* floats = nullptr) : floats_(floats) {}
  void Take(std::string_view value);
  struct Counts {
    size_t others = 0;
    int zeros = 0;  // -0.0 and +0.0 each apart: 0, 1 or 2
    size_t nans = 0;  // NaN bit patterns
  };
  // Where within the bound.
  std::optional<Counts> counts() const;
  void Clear();

 private:
  static constexpr size_t kLimit = size_t{1} << 20;
  static constexpr size_t kBytes = size_t{64} << 20;
  const SortRule* floats_;
  std::unordered_set<std::string> seen_;
  std::unordered_set<std::string> nans_;
  bool negative_zero_ = false;
  bool positive_zero_ = false;
  size_t bytes_ = 0;
};

// What the read gathers for the statistics where the library's own facts
// (Facts' bounds, in its comparator) do not serve: distinct values of the
// chunk and of pages whose headers count them, bounds in an own rule, and
// NaNs counted; each by the data page it is in.
class StatisticsValues {
 public:
  static constexpr size_t kPastPages = static_cast<size_t>(-1);
  void Take(size_t page, std::string_view value);
  // After the read: the last page's distinct values counted.
  void Finish();

  const SortRule* floats = nullptr;  // the column's float rule, if any
  std::optional<DistinctValues> chunk_distinct;
  bool page_distinct = false;
  std::vector<std::optional<DistinctValues::Counts>> page_counts;
  struct Track {
    SortRule rule;
    bool pages = false;
    OrderBounds chunk;
    std::vector<OrderBounds> page;
  };
  std::vector<Track> tracks;
  bool count_nans = false;
  std::vector<int64_t> page_nans;
  int64_t nans = 0;

 private:
  std::optional<DistinctValues> current_;
  size_t current_page_ = kPastPages;
};

// The values' bounds gathered in `rule`, if any.
const StatisticsValues::Track* TrackOf(const StatisticsValues& values,
                                       const SortRule& rule);

// The footer's statistics of one chunk.
class ChunkStatistics {
 public:
  // The statistics as the library reads them.
  ChunkStatistics(const ChunkUnderCheck& chunk, Findings& findings);

  // Before the read: which counts the library claims are the footer's own
  // (the others are not checkable), which bounds the library drops are
  // judged in which rule, and so what the read is to gather.
  void Claims();

  // What the read is to gather; null if nothing.
  StatisticsValues* distinct() { return gather_ ? &values_ : nullptr; }
  const StatisticsValues& values() const { return values_; }

  // After the read: the statistics against what the chunk held.
  void Check(const Facts& all);

 private:
  const ChunkUnderCheck& chunk_;
  Findings& findings_;
  std::shared_ptr<parquet::Statistics> stats_;  // null: none
  bool null_count_given_ = false;
  bool distinct_count_given_ = false;
  bool null_claimed_ = false;
  bool gather_ = false;
  SortRule floats_;
  StatisticsValues values_;
};

// The page headers' statistics of one chunk, page by page as the pages'
// own pass saw them and as their bytes hold them.
class PageStatistics {
 public:
  PageStatistics(const ChunkUnderCheck& chunk, const StatisticsValues& values,
                 Findings& findings)
      : chunk_(chunk), values_(values), findings_(findings) {}
  void Check(int page, const PageSeen& seen, const Facts& facts);

 private:
  const ChunkUnderCheck& chunk_;
  const StatisticsValues& values_;
  Findings& findings_;
  bool unused_said_ = false;  // once per chunk: the reason is the chunk's
};

// Where the pages cannot be matched to the entries, no page's statistics
// can be checked.
void PageStatisticsUnmatched(const ChunkUnderCheck& chunk, const Facts& all,
                             Findings& findings);

// The rule the bounds of a chunk or page are judged in: the legacy min and
// max by signed comparison, min_value and max_value by the column order
// the footer declares (0: none).
SortRule RuleOf(const ChunkUnderCheck& chunk, bool legacy);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_STATISTICS_H_
