#include "verify/statistics.h"

#include <type_traits>
#include <utility>

#include "leaf_columns.h"

namespace read_check {
namespace {

template <typename T, typename = void>
struct HasExactness : std::false_type {};
template <typename T>
struct HasExactness<
    T, std::void_t<decltype(std::declval<T&>().is_min_value_exact())>>
    : std::true_type {};

// A statistics' exactness flags, where the release reads them.
template <typename S = parquet::Statistics>
std::pair<std::optional<bool>, std::optional<bool>> Exactness(const S& stats) {
  if constexpr (HasExactness<S>::value) {
    return {stats.is_min_value_exact(), stats.is_max_value_exact()};
  } else {
    return {std::nullopt, std::nullopt};
  }
}

template <typename T, typename = void>
struct HasCountFlags : std::false_type {};
template <typename T>
struct HasCountFlags<T,
                     std::void_t<decltype(std::declval<T&>().HasNullCount())>>
    : std::true_type {};

// Whether the library says the statistics hold a null count and a
// distinct count: from the releases that keep the flags on; before them,
// the footer's own fields do.
template <typename S = parquet::Statistics>
std::pair<bool, bool> CountsClaimed(const S& stats, const RawChunk* raw) {
  if constexpr (HasCountFlags<S>::value) {
    return {stats.HasNullCount(), stats.HasDistinctCount()};
  } else {
    return {raw != nullptr && raw->null_count,
            raw != nullptr && raw->distinct_count};
  }
}

// Why the library left out statistics the footer holds.
std::string Unused(const ChunkUnderCheck& chunk, const RawChunk& raw) {
  const std::vector<int>& orders = chunk.footer.column_orders;
  const int order =
      chunk.index < static_cast<int>(orders.size()) ? orders[chunk.index] : 0;
  if (order > 1) {
    return "the column order is " + ColumnOrderName(order) +
           ", which this release does not know";
  }
  if (!chunk.values->Ordered()) {
    return "the library has no sort order for " + TypeText(chunk.column);
  }
  if (raw.legacy_only &&
      chunk.column.sort_order() != parquet::SortOrder::SIGNED) {
    return "only the legacy min and max, which this release ignores for "
           "an unsigned order";
  }
  return "the library does not trust the statistics of \"" +
         chunk.footer.created_by + "\"";
}

}  // namespace

void CheckBounds(Findings& findings, const std::string_view check,
                 const Where& where, const ColumnValues& values,
                 const Facts& facts, const std::string& min,
                 const std::string& max, const std::optional<bool> min_exact,
                 const std::optional<bool> max_exact) {
  findings.Made(check);
  if (!values.Valid(min) || !values.Valid(max)) {
    findings.Lie(
        check, where,
        "min and max are " + values.Show(min) + " and " + values.Show(max),
        "no values of the column's type");
    return;
  }
  if (!facts.min) {
    // Only nulls or NaN: a bound says nothing a reader could trust wrongly.
    return;
  }
  const std::string& low = *facts.min;
  const std::string& high = *facts.max;
  // The words only where there is a finding: most bounds hold.
  const auto holds = [&] {
    return "the data's are " + values.Show(low) + " and " + values.Show(high);
  };
  const auto says = [&] {
    return "min and max are " + values.Show(min) + " and " + values.Show(max);
  };
  if (values.Less(low, min) || values.Less(max, high)) {
    findings.Lie(check, where, says(), holds());
    return;
  }
  const bool loose_min = values.Less(min, low);
  const bool loose_max = values.Less(high, max);
  if ((loose_min && min_exact.value_or(false)) ||
      (loose_max && max_exact.value_or(false))) {
    findings.Lie(check, where, says() + ", marked exact", holds());
    return;
  }
  if (loose_min || loose_max) {
    findings.Notice(check, where, says() + " (loose bounds)", holds());
  }
}

ChunkStatistics::ChunkStatistics(const ChunkUnderCheck& chunk,
                                 Findings& findings)
    : chunk_(chunk),
      findings_(findings),
      stats_(chunk.metadata->is_stats_set() ? chunk.metadata->statistics()
                                            : nullptr) {}

// A count the library claims is held against the data only where the
// footer holds it: 3.0.0 to 12.0.1 claim a distinct_count of 0 for a
// footer without one, which is the library's own and no lie of the file.
void ChunkStatistics::Claims() {
  if (stats_ == nullptr) return;
  const ChunkUnderCheck& chunk = chunk_;
  const RawChunk* const raw = chunk.raw;
  const auto [null_count_claimed, distinct_count_claimed] =
      CountsClaimed(*stats_, raw);
  null_count_given_ = null_count_claimed && (raw == nullptr || raw->null_count);
  distinct_count_given_ =
      distinct_count_claimed && (raw == nullptr || raw->distinct_count);
  if (null_count_claimed && !null_count_given_) {
    findings_.NotCheckable(check::kChunkStatistics, chunk.At(),
                           "null_count: the library reports " +
                               std::to_string(stats_->null_count()) +
                               ", which the footer does not hold");
  }
  if (distinct_count_claimed && !distinct_count_given_) {
    findings_.NotCheckable(check::kChunkStatistics, chunk.At(),
                           "distinct_count: the library reports " +
                               std::to_string(stats_->distinct_count()) +
                               ", which the footer does not hold");
  }
}

void ChunkStatistics::Check(const Facts& all) {
  constexpr std::string_view kCheck = check::kChunkStatistics;
  const ChunkUnderCheck& chunk = chunk_;
  const ColumnValues& values = *chunk.values;
  const RawChunk* const raw = chunk.raw;
  if (stats_ != nullptr) {
    if (null_count_given_) {
      findings_.Made(kCheck);
      if (stats_->null_count() != all.nulls) {
        findings_.Lie(kCheck, chunk.At(),
                      "null_count is " + std::to_string(stats_->null_count()),
                      "the chunk holds " + Count(all.nulls, "null", "nulls"));
      }
    }
    if (distinct_count_given_) {
      if (const std::optional<size_t> distinct = distinct_.count()) {
        findings_.Made(kCheck);
        if (stats_->distinct_count() != static_cast<int64_t>(*distinct)) {
          findings_.Lie(
              kCheck, chunk.At(),
              "distinct_count is " + std::to_string(stats_->distinct_count()),
              "the chunk holds " + Count(static_cast<int64_t>(*distinct),
                                         "distinct value", "distinct values"));
        }
      } else {
        findings_.NotCheckable(
            kCheck, chunk.At(),
            "distinct_count: more distinct values than are counted");
      }
    }
    if (stats_->HasMinMax() && values.Ordered()) {
      const auto exact = Exactness(*stats_);
      CheckBounds(findings_, kCheck, chunk.At(), values, all,
                  stats_->EncodeMin(), stats_->EncodeMax(), exact.first,
                  exact.second);
    } else if (raw != nullptr && raw->min_max) {
      findings_.NotCheckable(kCheck, chunk.At(),
                             "min and max: " + Unused(chunk, *raw));
    }
  } else if (raw != nullptr && raw->statistics) {
    findings_.NotCheckable(kCheck, chunk.At(), Unused(chunk, *raw));
  } else if (raw != nullptr && !raw->statistics && all.entries > 0) {
    findings_.Notice(kCheck, chunk.At(), "no statistics",
                     "a reader can skip nothing of this chunk by them");
  }
}

void PageStatistics::Check(const int page, const PageSeen& seen,
                           const Facts& facts) {
  constexpr std::string_view kCheck = check::kPageStatistics;
  const ChunkUnderCheck& chunk = chunk_;
  const ColumnValues& values = *chunk.values;
  // A copy: older releases take it by non-const reference below.
  parquet::EncodedStatistics page_stats = seen.statistics;
  if (page_stats.has_null_count) {
    findings_.Made(kCheck);
    if (page_stats.null_count != facts.nulls) {
      findings_.Lie(kCheck, chunk.At(page),
                    "null_count is " + std::to_string(page_stats.null_count),
                    "the page holds " + Count(facts.nulls, "null", "nulls"));
    }
  }
  if (page_stats.has_min && page_stats.has_max && values.Ordered() &&
      chunk.file.writer_version().HasCorrectStatistics(
          chunk.column.physical_type(), page_stats,
          chunk.column.sort_order())) {
    CheckBounds(findings_, kCheck, chunk.At(page), values, facts,
                page_stats.min(), page_stats.max(), std::nullopt, std::nullopt);
  } else if (chunk.data_spans[page]->has_statistics && !unused_said_) {
    unused_said_ = true;
    findings_.NotCheckable(
        kCheck, chunk.At(),
        page_stats.has_min || page_stats.has_max || !values.Ordered()
            ? "min and max: " +
                  Unused(chunk, chunk.raw ? *chunk.raw : RawChunk{})
            : std::string("the page headers' statistics hold no "
                          "min and max the library reads"));
  }
}

void PageStatisticsUnmatched(const ChunkUnderCheck& chunk, const Facts& all,
                             Findings& findings) {
  if (!chunk.spans.empty() || all.entries > 0) {
    findings.NotCheckable(
        check::kPageStatistics, chunk.At(),
        "the data pages cannot be matched to the entries read");
  }
}

}  // namespace read_check
