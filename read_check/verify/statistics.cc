/*
 * Judges the bounds and the null, NaN and distinct counts that chunk and page statistics claim
 * against the values read. RuleOf decides in which order a pair of bounds is to be compared, and
 * ChunkStatistics::Claims, run before the values, sets up only the gathering that the claims call
 * for. StatisticsValues::Take then feeds each value to the distinct sets, NaN counts and per-rule
 * bounds, and the two Check methods hold the claims against them. Bounds in the library's own
 * order go through CheckBounds and the column's comparator; the others go through JudgePair and
 * SortRule::Less.
 */
#include "verify/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "leaf_columns.h"

namespace read_check {
namespace {

// The primary template answers false; the specialisation below is chosen only where the member
// call compiles. A release without the member thus gives false instead of a build error.
template <typename T, typename = void>
struct HasExactness : std::false_type {};
template <typename T>
struct HasExactness<
    T, std::void_t<decltype(std::declval<T&>().is_min_value_exact())>>
    : std::true_type {};

// A statistics' exactness flags, where the release reads them.
template <typename S = parquet::Statistics>
std::pair<std::optional<bool>, std::optional<bool>> Exactness(const S& stats) {
  // S has a single use but must stay a template parameter: if constexpr leaves the untaken branch
  // uninstantiated only for dependent types, and in a plain function a missing member would not
  // compile.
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
    // With no raw chunk to look into, neither count is taken as claimed.
    return {raw != nullptr && raw->null_count,
            raw != nullptr && raw->distinct_count};
  }
}

template <typename L, typename = void>
struct HasFloat16 : std::false_type {};
template <typename L>
struct HasFloat16<L, std::void_t<decltype(std::declval<const L&>().is_float16())>>
    : std::true_type {};

// Whether the column is FLOAT16, where the release knows the annotation.
template <typename L = parquet::LogicalType>
bool IsFloat16(const parquet::ColumnDescriptor& column) {
  if constexpr (HasFloat16<L>::value) {
    const std::shared_ptr<const L>& logical = column.logical_type();
    return logical != nullptr && logical->is_float16();
  } else {
    return false;
  }
}

bool IsDecimal(const parquet::ColumnDescriptor& column) {
  return column.converted_type() == parquet::ConvertedType::DECIMAL ||
         (column.logical_type() != nullptr &&
          column.logical_type()->is_decimal());
}

// A float's bytes (2, 4 or 8, little-endian) as one unsigned number.
uint64_t Bits(const std::string_view value) {
  uint64_t bits = 0;
  // Goes from the last byte to the first, so that the first ends up lowest: the bytes 01 02 give
  // 0x0201. More than 8 bytes would push the last ones out of the number.
  for (size_t i = value.size(); i-- > 0;) {
    bits = (bits << 8) | static_cast<uint8_t>(value[i]);
  }
  return bits;
}

// Reads 4 bytes as a float and 8 as a double, and takes any other size for half precision, so
// callers pass only values whose width is already known.
double FloatOf(const std::string_view value) {
  if (value.size() == 4) {
    float f;
    std::memcpy(&f, value.data(), 4);
    return f;
  }
  if (value.size() == 8) {
    double d;
    std::memcpy(&d, value.data(), 8);
    return d;
  }
  // Half precision: sign, 5 bits of exponent, 10 of fraction.
  const uint64_t h = Bits(value);
  const double sign = (h & 0x8000) != 0 ? -1.0 : 1.0;
  const int exponent = static_cast<int>((h >> 10) & 0x1F);
  const double fraction = static_cast<double>(h & 0x3FF);
  // Exponent 0 has no implicit leading bit: the value is the fraction times 2^-24, which makes
  // both zeros come out as zeros with their sign.
  if (exponent == 0) return sign * std::ldexp(fraction, -24);
  if (exponent == 31) {
    return fraction != 0 ? std::nan("") : sign * INFINITY;
  }
  // The implicit leading bit is the 1024. For 0x3C00 the exponent is 15 and the fraction 0, so
  // this is 1024 * 2^-10 = 1.0.
  return sign * std::ldexp(1024 + fraction, exponent - 25);
}

int64_t SignedLittle(const std::string_view value, const size_t at,
                     const size_t width) {
  uint64_t bits = Bits(value.substr(at, width));
  // Fills the bits above the width with the sign: the 4 bytes of 0xFFFFFFFE have their top bit set
  // and become -2. A width of 8 is kept out because it needs no filling and a shift by 64 bits is
  // undefined.
  if (width < 8 && (bits >> (width * 8 - 1)) != 0) {
    bits |= ~uint64_t{0} << (width * 8);
  }
  return static_cast<int64_t>(bits);
}

// totalOrder as one unsigned key: negatives reversed below the positives.
uint64_t TotalKey(const std::string_view value) {
  // A negative has its bits inverted, so a greater magnitude gives a smaller key; a positive gets
  // its sign bit set, which lifts it above the negatives. In half precision -0.0 (0x8000) becomes
  // 0x7FFF and +0.0 becomes 0x8000, adjacent and in that order, while minus infinity (0xFC00)
  // falls to 0x03FF. The value must not be empty, or the shift for the sign would be negative.
  const uint64_t bits = Bits(value);
  const int width = static_cast<int>(value.size()) * 8;
  const uint64_t sign = uint64_t{1} << (width - 1);
  const uint64_t mask = width == 64 ? ~uint64_t{0} : (sign << 1) - 1;
  return (bits & sign) != 0 ? ~bits & mask : bits | sign;
}

// Decimals are big-endian two's complement, so the first byte carries the sign. The result is -1
// or 0, which sorts negatives first, and an empty value counts as not negative.
int DecimalSign(const std::string_view v) {
  return !v.empty() && static_cast<int8_t>(v[0]) < 0 ? -1 : 0;
}

bool DecimalLess(const std::string_view a, const std::string_view b) {
  const int sa = DecimalSign(a);
  const int sb = DecimalSign(b);
  if (sa != sb) return sa < sb;
  // Same sign: sign-extend to one length, then bytewise.
  const size_t n = std::max(a.size(), b.size());
  // Reads byte i as if the shorter value had been padded in front with its sign. Comparing -1 (FF)
  // with -256 (FF 00) pads the first to FF FF; the second bytes, FF and 00, then decide that -1 is
  // the greater. Within one sign, two's complement bytes of equal length sort as unsigned ones.
  const auto at = [n](const std::string_view v, const int sign,
                      const size_t i) -> uint8_t {
    const size_t pad = n - v.size();
    return i < pad ? (sign < 0 ? 0xFF : 0) : static_cast<uint8_t>(v[i - pad]);
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = at(a, sa, i);
    const uint8_t y = at(b, sb, i);
    if (x != y) return x < y;
  }
  return false;
}

// The width matters for floats only; left at 0, it makes SortRule::NaN answer false for whatever
// value it is given.
SortRule Rule(const SortRule::Kind kind, std::string name, const int width = 0) {
  SortRule rule;
  rule.kind = kind;
  rule.width = width;
  rule.name = std::move(name);
  return rule;
}

// Sets nothing but the reason and leaves the kind at its default. JudgePair reports the reason
// where the kind is kUndefined.
SortRule Undefined(std::string why) {
  SortRule rule;
  rule.why = std::move(why);
  return rule;
}

int FloatWidth(const parquet::ColumnDescriptor& column) {
  switch (column.physical_type()) {
    case parquet::Type::FLOAT:
      return 4;
    case parquet::Type::DOUBLE:
      return 8;
    case parquet::Type::FIXED_LEN_BYTE_ARRAY:
      // Two bytes alone do not make a float: without the FLOAT16 annotation the column is plain
      // bytes and gets 0, as other non-float types do.
      return column.type_length() == 2 && IsFloat16(column) ? 2 : 0;
    default:
      return 0;
  }
}

// A count of distinct values against the data's, in every way the format
// leaves open of counting zeros and NaNs: the bytes' own count agrees
// silently, another way with a notice that names it, none is a lie.
void JudgeDistinct(Findings& findings, const std::string_view check,
                   const Where& where, const int64_t claimed,
                   const std::optional<DistinctValues::Counts>& counts,
                   const bool floats, const bool library_uses,
                   const char* run) {
  // The counts are missing once DistinctValues has gone past its limits. Part of a count could
  // prove nothing, so no check is counted as made.
  if (!counts) {
    findings.NotCheckable(check, where,
                          "distinct_count: more distinct values than are "
                          "counted");
    return;
  }
  findings.Made(check);
  // Zeros adds 0, 1 or 2, one for each sign seen, and nans adds one for each different NaN bit
  // pattern, not for each NaN.
  const int64_t apart = static_cast<int64_t>(counts->others) + counts->zeros +
                        static_cast<int64_t>(counts->nans);
  if (claimed == apart) return;
  const std::string holds = std::string("the ") + run + " holds " +
                            Count(apart, "distinct value", "distinct values") +
                            " by their bytes";
  if (floats) {
    // Each other way of counting that gives a different number, named.
    const int64_t others = static_cast<int64_t>(counts->others);
    const int64_t nans = static_cast<int64_t>(counts->nans);
    const int zeros_one = std::min(counts->zeros, 1);
    const int64_t nans_one = std::min<int64_t>(nans, 1);
    // Only the ways that change something: two zeros, two NaNs, a NaN.
    const bool two_zeros = counts->zeros == 2;
    // Take a run of 1.0, both zeros and two NaN patterns: others 1, zeros 2, nans 2, so 5 by their
    // bytes. The ways below give 4, 4, 3, 3 and 2 in turn. A claim of 4 is a notice that names the
    // first two, and a claim of 6 matches none and is a lie. The flag real drops a way that would
    // change nothing for this run, so that a notice does not name it.
    const struct {
      bool real;
      int64_t count;
      const char* way;
    } ways[] = {
        {two_zeros, others + zeros_one + nans, "-0.0 and +0.0 as one value"},
        {nans > 1, others + counts->zeros + nans_one, "every NaN as one value"},
        {two_zeros && nans > 1, others + zeros_one + nans_one,
         "-0.0 and +0.0 as one value and every NaN as one"},
        {nans > 0, others + counts->zeros, "NaN not at all"},
        {two_zeros && nans > 0, others + zeros_one,
         "-0.0 and +0.0 as one value and NaN not at all"},
    };
    std::string matched;
    for (const auto& [real, count, way] : ways) {
      if (real && count == claimed) {
        matched += std::string(matched.empty() ? "" : ", or ") + way;
      }
    }
    if (!matched.empty()) {
      findings.Notice(
          check, where,
          "distinct_count is " + std::to_string(claimed) + ", counting " +
              matched,
          holds, library_uses);
      return;
    }
  }
  // For floats the finding also gives the count with the zeros as one and the NaNs as one, to show
  // that the more forgiving reading does not fit either.
  findings.Lie(check, where, "distinct_count is " + std::to_string(claimed),
               floats ? holds + " (" +
                            std::to_string(static_cast<int64_t>(
                                counts->others + std::min(counts->zeros, 1) +
                                std::min<size_t>(counts->nans, 1))) +
                            " with each zero and NaN counted once)"
                      : holds,
               library_uses);
}

// A count of nulls or NaNs against the data's.
void JudgeCount(Findings& findings, const std::string_view check,
                const Where& where, const char* field, const int64_t claimed,
                const int64_t held, const char* run, const char* one,
                const char* many, const bool library_uses) {
  // Nulls and NaNs can be counted in one way only, so there is no notice between agreement and a
  // lie.
  findings.Made(check);
  if (claimed != held) {
    findings.Lie(check, where,
                 std::string(field) + " is " + std::to_string(claimed),
                 std::string("the ") + run + " holds " + Count(held, one, many),
                 library_uses);
  }
}

}  // namespace

// Routes one pair of bounds by its rule: an undefined order is not checkable, the library's order
// goes to CheckBounds with the run's facts, and the rest are compared here with the bounds
// gathered in `own`. `own` may be null for the first two but is dereferenced for the rest, whose
// tracks Claims sets up. Either bound may be missing; a missing one is not judged.
void JudgePair(Findings& findings, const std::string_view check,
               const Where& where, const ColumnValues& values,
               const SortRule& rule, const OrderBounds* own, const Facts& facts,
               const std::optional<std::string>& min,
               const std::optional<std::string>& max,
               const std::optional<bool> min_exact,
               const std::optional<bool> max_exact, const bool has_nan_count,
               const std::string& label, const bool library_uses) {
  if (rule.kind == SortRule::kUndefined) {
    findings.NotCheckable(check, where, label + ": " + rule.why);
    return;
  }
  if (rule.kind == SortRule::kLibrary) {
    // The run has no bounds to compare with, so the claim counts as checked without a finding.
    if (!facts.min) {
      findings.Made(check);
      return;
    }
    // CheckBounds wants both bounds. A missing one is replaced by the data's own, which can be
    // neither wrong nor loose.
    CheckBounds(findings, check, where, values, facts, min.value_or(*facts.min),
                max.value_or(*facts.max), min_exact, max_exact, library_uses);
    return;
  }
  findings.Made(check);
  // Has to come before the comparisons, as Less reads values at fixed offsets and widths and a
  // malformed bound would not fit them.
  if ((min && !values.Valid(*min)) || (max && !values.Valid(*max))) {
    findings.Lie(check, where,
                 label + " are " + values.Show(min.value_or("")) + " and " +
                     values.Show(max.value_or("")),
                 "no values of the column's type", library_uses);
    return;
  }
  const std::string says =
      label + " in " + rule.name + " are " +
      (min ? values.Show(*min) : std::string("none")) + " and " +
      (max ? values.Show(*max) : std::string("none"));
  // Must be settled before the comparisons: each float comparison with NaN is false, so a NaN
  // bound would pass below as if it held. The total order gives NaN a place and does not come in
  // here.
  if (rule.kind == SortRule::kFloat &&
      ((min && rule.NaN(*min)) || (max && rule.NaN(*max)))) {
    // parquet.thrift, ColumnOrder: under TYPE_ORDER no bound is NaN where
    // nan_count is written; without it readers are told to ignore one.
    if (has_nan_count) {
      findings.Lie(check, where, says, "a NaN bound beside a nan_count",
                   library_uses);
    } else {
      findings.Notice(check, where, says,
                      "a NaN bound, which readers are to ignore", library_uses);
    }
    return;
  }
  // Under the total order NaNs are kept apart in nan_min and nan_max, and these stand in only
  // where the run has no other value. Data of 1.0, 2.0 and a NaN is therefore held to 1.0 and 2.0,
  // and data of NaNs alone to the NaN bounds.
  const bool total = rule.kind == SortRule::kTotal;
  const std::optional<std::string>& low =
      own->min || !total ? own->min : own->nan_min;
  const std::optional<std::string>& high =
      own->max || !total ? own->max : own->nan_max;
  // No value was taken that this order can bound. OrderBounds::Take sets the low and the high
  // together, so testing one covers both.
  if (!low) return;
  const std::string holds =
      "the data's are " + values.Show(*low) + " and " + values.Show(*high);
  // Bounds must enclose the data. For data from 3 to 9, a min of 4 is a lie, since a reader
  // looking for 3 would skip the run; a min of 1 costs only a needless read and is judged as loose
  // below.
  if ((min && rule.Less(*low, *min)) || (max && rule.Less(*max, *high))) {
    findings.Lie(check, where, says, holds, library_uses);
    return;
  }
  const bool loose_min = min && rule.Less(*min, *low);
  const bool loose_max = max && rule.Less(*high, *max);
  // A loose bound is allowed unless it is marked exact. A flag that is not given counts as not
  // exact, which leaves a notice.
  if ((loose_min && min_exact.value_or(false)) ||
      (loose_max && max_exact.value_or(false))) {
    findings.Lie(check, where, says + ", marked exact", holds,
                 library_uses);
  } else if (loose_min || loose_max) {
    findings.Notice(check, where, says + " (loose bounds)", holds,
                    library_uses);
  }
}

// The kind alone does not identify a track: a float column may have one kFloat track for
// TYPE_ORDER and another for signed comparison, told apart by name. Gives null where no such track
// was set up. The pointer leads into values.tracks and holds only while that vector does not
// change.
const StatisticsValues::Track* TrackOf(const StatisticsValues& values,
                                       const SortRule& rule) {
  for (const StatisticsValues::Track& track : values.tracks) {
    if (track.rule.kind == rule.kind && track.rule.name == rule.name) {
      return &track;
    }
  }
  return nullptr;
}

namespace {

// Which pair of bounds of the statistics' bytes the library read: 1
// min_value and max_value, 2 the legacy min and max, 0 neither (bounds
// the bytes do not hold).
int PairRead(const tool_support::RawStatistics& raw, const std::string& min,
             const std::string& max) {
  // An absent bound equals no string, not even an empty one, so both bounds must be present to
  // match. Where both pairs hold the same bytes, the newer one is named.
  if (raw.min_value == min && raw.max_value == max) return 1;
  if (raw.min == min && raw.max == max) return 2;
  return 0;
}

// One pair of a statistics' bounds: 1 min_value and max_value, 2 the
// legacy min and max.
struct Pair {
  // The two bounds are references into the statistics given to EachPair, so a Pair must not
  // outlive them; it is meant for the length of one judge call.
  int id;
  SortRule rule;
  const std::optional<std::string>& min;
  const std::optional<std::string>& max;
  std::optional<bool> min_exact;
  std::optional<bool> max_exact;
  const char* label;
};

template <typename Judge>
void EachPair(const ChunkUnderCheck& chunk,
              const tool_support::RawStatistics& stats, Judge&& judge);

// Tells the rules compared by SortRule::Less, which need bounds gathered in a track. The library's
// order uses the bounds in Facts instead, and an undefined one has nothing to gather.
bool Own(const SortRule& rule) {
  return rule.kind != SortRule::kLibrary && rule.kind != SortRule::kUndefined;
}

// Both pairs of bounds of a statistics, where the legacy pair is no mere
// copy of min_value and max_value judged the same way.
bool LegacyApart(const tool_support::RawStatistics& raw,
                 const SortRule& current, const SortRule& legacy) {
  if (!raw.min && !raw.max) return false;
  if (!raw.min_value && !raw.max_value) return true;
  // Equal bytes still need their own judgement where the orders differ. An unsigned BYTE_ARRAY
  // column goes by the library's comparator for min_value but by signed bytes for the legacy min,
  // so one pair of bytes may hold in the first order and fail in the second.
  return raw.min != raw.min_value || raw.max != raw.max_value ||
         current.kind != legacy.kind;
}

}  // namespace

// Judges a full pair of bounds with the column's own comparator. Validity comes first, before the
// comparator sees the bytes, and is judged even where the data has no bounds of its own.
void CheckBounds(Findings& findings, const std::string_view check,
                 const Where& where, const ColumnValues& values,
                 const Facts& facts, const std::string& min,
                 const std::string& max, const std::optional<bool> min_exact,
                 const std::optional<bool> max_exact, const bool library_uses) {
  findings.Made(check);
  if (!values.Valid(min) || !values.Valid(max)) {
    findings.Lie(
        check, where,
        "min and max are " + values.Show(min) + " and " + values.Show(max),
        "no values of the column's type", library_uses);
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
  // A claimed range that leaves out part of the data is a lie, whatever the exactness flags say.
  // Data from 3 to 9 under a claimed 3 to 8 ends here, while a claimed 3 to 12 goes on to the
  // looseness test.
  if (values.Less(low, min) || values.Less(max, high)) {
    findings.Lie(check, where, says(), holds(), library_uses);
    return;
  }
  const bool loose_min = values.Less(min, low);
  const bool loose_max = values.Less(high, max);
  // Looseness counts for each side with its own flag: a loose min marked exact is a lie even where
  // the max is exact and right.
  if ((loose_min && min_exact.value_or(false)) ||
      (loose_max && max_exact.value_or(false))) {
    findings.Lie(check, where, says() + ", marked exact", holds(),
                 library_uses);
    return;
  }
  if (loose_min || loose_max) {
    findings.Notice(check, where, says() + " (loose bounds)", holds(),
                    library_uses);
  }
}


bool SortRule::NaN(const std::string_view value) const {
  // Rules without a width are not for floats, and a value of another size is no float of this
  // column. Both are answered before the shifts below, which need a width of 2, 4 or 8.
  if (width == 0 || value.size() != static_cast<size_t>(width)) return false;
  const uint64_t bits = Bits(value);
  const int fraction = width == 2 ? 10 : width == 4 ? 23 : 52;
  // The mask covers the exponent bits between sign and fraction. At width 2 these are 16 - 1 - 10
  // = 5 bits, giving 0x7C00. A NaN has them all set and a fraction that is not zero: 0x7E00 is
  // one, while 0x7C00 is infinity.
  const uint64_t exponent_mask =
      ((uint64_t{1} << (width * 8 - 1 - fraction)) - 1) << fraction;
  return (bits & exponent_mask) == exponent_mask &&
         (bits & ((uint64_t{1} << fraction) - 1)) != 0;
}

// A strict less-than for the orders judged here. Values must already be valid for the column,
// since most cases read them by width. The library's and undefined rules end in the default, where
// nothing is less than anything.
bool SortRule::Less(const std::string_view a, const std::string_view b) const {
  switch (kind) {
    case kSignedInt:
      return SignedLittle(a, 0, a.size()) < SignedLittle(b, 0, b.size());
    case kFloat:
      // By value, so -0.0 and +0.0 are equal here, and a comparison with NaN is false.
      return FloatOf(a) < FloatOf(b);
    case kTotal:
      return TotalKey(a) < TotalKey(b);
    case kSignedBytes:
      // Each byte counts as signed, so 0x80 sorts below 0x00 and 0x7F above both; a value that is
      // the beginning of a longer one sorts before it.
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(), [](const char x, const char y) {
            return static_cast<int8_t>(x) < static_cast<int8_t>(y);
          });
    case kDecimal:
      return DecimalLess(a, b);
    case kInt96: {
      // INT96 keeps the nanoseconds of the day in its first 8 bytes and the day in its last 4, so
      // the later bytes weigh more and must be compared first.
      const int64_t da = SignedLittle(a, 8, 4);
      const int64_t db = SignedLittle(b, 8, 4);
      if (da != db) return da < db;
      return SignedLittle(a, 0, 8) < SignedLittle(b, 0, 8);
    }
    default:
      return false;
  }
}

// Widens the bounds to hold one more value. A NaN is counted in any case but widens only the
// separate NaN bounds, and only under the total order; mixed with the others it would push out the
// bounds that JudgePair compares with.
void OrderBounds::Take(const SortRule& rule, const std::string_view value) {
  std::optional<std::string>* low = &min;
  std::optional<std::string>* high = &max;
  if (rule.NaN(value)) {
    ++nans;
    if (rule.kind != SortRule::kTotal) return;
    low = &nan_min;
    high = &nan_max;
  }
  // The first value sets both bounds, so they are either both present or both absent. The bytes
  // are copied only when a bound moves. Equal values, such as the two float zeros, leave the
  // earlier one in place.
  if (!*low || rule.Less(value, **low)) *low = std::string(value);
  if (!*high || rule.Less(**high, value)) *high = std::string(value);
}

void DistinctValues::Take(const std::string_view value) {
  // Past either limit nothing more is stored, which bounds the memory. The test is on strictly
  // more than the limit, so the set stays past it, and counts() recognises an overflow by the same
  // test. The two conditions must stay alike, or a count cut short would pass for a full one.
  if (seen_.size() + nans_.size() > kLimit || bytes_ > kBytes) return;
  if (floats_ != nullptr && value.size() == static_cast<size_t>(floats_->width)) {
    if (floats_->NaN(value)) {
      // NaNs are told apart by their bytes and kept in their own set, so that JudgeDistinct can
      // count them in each of its ways. Only bytes newly stored add to the total.
      if (nans_.emplace(value).second) bytes_ += value.size();
      return;
    }
    const uint64_t bits = Bits(value);
    const uint64_t sign = uint64_t{1} << (value.size() * 8 - 1);
    // With the sign bit put aside, nothing is left but for the two zeros: in 4 bytes 0x00000000 is
    // the positive one and 0x80000000 the negative. They are kept as flags and take no room in the
    // sets.
    if ((bits & ~sign) == 0) {
      (bits == 0 ? positive_zero_ : negative_zero_) = true;
      return;
    }
  }
  if (seen_.emplace(value).second) bytes_ += value.size();
}

std::optional<DistinctValues::Counts> DistinctValues::counts() const {
  if (seen_.size() + nans_.size() > kLimit || bytes_ > kBytes) {
    return std::nullopt;
  }
  // The flags add up to 0, 1 or 2 zeros.
  return Counts{seen_.size(), int{negative_zero_} + int{positive_zero_},
                nans_.size()};
}

// Starts again from an empty object and carries over only the pointer to the float rule.
void DistinctValues::Clear() { *this = DistinctValues(floats_); }

void StatisticsValues::Take(const size_t page, const std::string_view value) {
  // Claims turns count_nans on only for float columns, for which it has also set floats, so the
  // pointer holds here. A page beyond the vector still counts for the chunk.
  if (count_nans && floats->NaN(value)) {
    ++nans;
    if (page < page_nans.size()) ++page_nans[page];
  }
  if (chunk_distinct) chunk_distinct->Take(value);
  if (page_distinct) {
    // The distinct values of only one page are held at a time, and the first value of another page
    // closes the one before. Values must therefore arrive page by page; going back to an earlier
    // page would replace its count with that of the later values alone.
    if (page != current_page_) {
      Finish();
      current_page_ = page;
      current_.emplace(floats);
    }
    current_->Take(value);
  }
  for (Track& track : tracks) {
    track.chunk.Take(track.rule, value);
    // The chunk's bounds take each value, while page bounds are kept only where Claims asked for
    // them and the page has a place.
    if (track.pages && page < track.page.size()) {
      track.page[page].Take(track.rule, value);
    }
  }
}

// Stores the open page's distinct count and lets go of its set. With no page open it changes no
// count, so a second call does no harm. A page that had no value was never opened, and its count
// stays empty.
void StatisticsValues::Finish() {
  if (current_ && current_page_ < page_counts.size()) {
    page_counts[current_page_] = current_->counts();
  }
  current_.reset();
  current_page_ = kPastPages;
}

// Chooses the order for one of the two pairs: the legacy min and max, or min_value and max_value
// under the declared column order. The library's comparator is preferred where it gives that
// order; otherwise a rule of this code is used, or an undefined one with the reason as a finding
// will state it.
SortRule RuleOf(const ChunkUnderCheck& chunk, const bool legacy) {
  using P = parquet::Type;
  const parquet::ColumnDescriptor& column = chunk.column;
  const P::type type = column.physical_type();
  const int width = FloatWidth(column);
  const bool ordered = chunk.values->Ordered();
  const std::vector<int>& orders = chunk.footer.column_orders;
  // A column beyond the footer's list gets 0, no order given, which the switch below treats like
  // 1, TYPE_ORDER.
  const int order =
      chunk.index < static_cast<int>(orders.size()) ? orders[chunk.index] : 0;
  // parquet.thrift, ColumnOrder: INT96's only order is
  // INT96_TIMESTAMP_ORDER; under any other readers ignore its statistics.
  if (type == P::INT96 && (legacy || order != 3)) {
    // An order that was not given is named as 1 here, in line with how the switch below treats it.
    return Undefined(std::string(legacy ? "signed comparison"
                                        : ColumnOrderName(order == 0 ? 1
                                                                     : order)) +
                     " of INT96, an order the format leaves undefined (it "
                     "orders INT96 by INT96_TIMESTAMP_ORDER alone)");
  }
  if (legacy) {
    // parquet.thrift, Statistics: the legacy fields hold bounds "by signed
    // comparison".
    std::string name = "signed comparison";
    // The library's comparator serves only where its order for the column is the signed one. An
    // unsigned integer or a string goes on to the rules below.
    if (ordered && (column.sort_order() == parquet::SortOrder::SIGNED ||
                    type == P::BOOLEAN)) {
      return Rule(SortRule::kLibrary, name);
    }
    // Must come before the switch, which has no case for FLOAT and DOUBLE and would compare
    // FLOAT16 as bytes with the other fixed-length columns.
    if (width > 0) return Rule(SortRule::kFloat, name, width);
    switch (type) {
      case P::INT32:
      case P::INT64:
        // Unsigned columns arrive here as well, and their legacy bounds are compared as signed:
        // the 4 bytes of 0xFFFFFFFF count as -1 and sort below 0.
        return Rule(SortRule::kSignedInt, name);
      case P::BYTE_ARRAY:
      case P::FIXED_LEN_BYTE_ARRAY:
        // Decimals are compared as numbers, whatever their lengths; other byte columns are
        // compared byte by byte as signed.
        return Rule(IsDecimal(column) ? SortRule::kDecimal
                                      : SortRule::kSignedBytes,
                    name);
      default:
        return Undefined("the format defines no signed comparison of " +
                         TypeText(column));
    }
  }
  switch (order) {
    case 0:
    case 1:
      if (ordered) return Rule(SortRule::kLibrary, "TYPE_ORDER");
      if (width > 0) return Rule(SortRule::kFloat, "TYPE_ORDER", width);
      return Undefined("TYPE_ORDER of " + TypeText(column) +
                       ", which the format leaves undefined");
    case 2:
      // The total order is always compared here and not by the library, since it tells the two
      // zeros apart and gives NaNs a place.
      if (width > 0) {
        return Rule(SortRule::kTotal, "IEEE_754_TOTAL_ORDER", width);
      }
      return Undefined("IEEE_754_TOTAL_ORDER, which the format defines "
                       "for floating point only, on " +
                       TypeText(column));
    case 3:
      if (type == P::INT96) {
        return Rule(SortRule::kInt96, "INT96_TIMESTAMP_ORDER");
      }
      return Undefined("INT96_TIMESTAMP_ORDER, which the format defines "
                       "for INT96 only, on " +
                       TypeText(column));
    default:
      return Undefined(ColumnOrderName(order) +
                       ", an order the format leaves undefined");
  }
}

namespace {

template <typename Judge>
void EachPair(const ChunkUnderCheck& chunk,
              const tool_support::RawStatistics& stats, Judge&& judge) {
  // Calls judge for min_value and max_value first, then for the legacy pair where LegacyApart
  // finds it worth a judgement of its own, so a mere copy does not give the same finding twice.
  // One bound is enough for a pair to be judged. The exactness flags belong to the newer pair, so
  // the legacy one goes without.
  const SortRule current = RuleOf(chunk, false);
  const SortRule legacy = RuleOf(chunk, true);
  if (stats.min_value || stats.max_value) {
    judge(Pair{1, current, stats.min_value, stats.max_value,
               stats.is_min_value_exact, stats.is_max_value_exact,
               "min_value and max_value"});
  }
  if (LegacyApart(stats, current, legacy)) {
    judge(Pair{2, legacy, stats.min, stats.max, std::nullopt, std::nullopt,
               "legacy min and max"});
  }
}

}  // namespace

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
  // Has to run before any value is taken: it makes the tracks, distinct sets and page vectors that
  // StatisticsValues::Take fills, and what is not set up here cannot be gathered later.
  const ChunkUnderCheck& chunk = chunk_;
  const RawChunk* const raw = chunk.raw;
  const int width = FloatWidth(chunk.column);
  if (width > 0) {
    floats_ = Rule(SortRule::kFloat, "TYPE_ORDER", width);
    // Points into this same object, and the distinct sets copy the pointer, so the object must
    // stay where it is while they are in use.
    values_.floats = &floats_;
  }
  bool distinct_claimed = false;
  if (stats_ != nullptr) {
    const auto [null_count_claimed, distinct_count_claimed] =
        CountsClaimed(*stats_, raw);
    distinct_claimed = distinct_count_claimed;
    null_claimed_ = null_count_claimed;
    // Without a raw chunk the library's word is the only one there is and is taken as it stands;
    // with one, the footer must hold the field too.
    null_count_given_ =
        null_count_claimed && (raw == nullptr || raw->null_count);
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
  // Gathers the distinct values where the library passes on a count the footer holds, or where the
  // footer holds one that the library does not claim. Check judges whichever of the two applies.
  if (distinct_count_given_ ||
      (raw != nullptr && raw->distinct_count && !distinct_claimed)) {
    values_.chunk_distinct.emplace(values_.floats);
  }
  const size_t pages = chunk.data_spans.size();
  // Asks for a track by rule. A rule already tracked is not added again but has its page bounds
  // turned on if this caller needs them: a footer's pair and a page header's pair in the same
  // order share one track. Orders not compared here need none.
  const auto need = [&](const SortRule& rule, const bool for_pages) {
    if (!Own(rule)) return;
    for (StatisticsValues::Track& track : values_.tracks) {
      if (track.rule.kind == rule.kind && track.rule.name == rule.name) {
        track.pages = track.pages || for_pages;
        return;
      }
    }
    values_.tracks.push_back({rule, for_pages, {}, {}});
  };
  const SortRule current = RuleOf(chunk, false);
  const SortRule legacy = RuleOf(chunk, true);
  const auto needs = [&](const tool_support::RawStatistics& stats,
                         const bool for_pages) {
    if (stats.min_value || stats.max_value) need(current, for_pages);
    if (LegacyApart(stats, current, legacy)) need(legacy, for_pages);
    // A nan_count on a column that is no float has no float rule to find NaNs by, so it starts no
    // counting.
    if (stats.nan_count && width > 0) values_.count_nans = true;
  };
  if (raw != nullptr && raw->statistics) needs(raw->stats, false);
  // The column index's bounds of each page, in the order the footer
  // declares (parquet.thrift, ColumnIndex): where the index may be read.
  if (raw == nullptr || raw->column_index) need(current, true);
  for (const tool_support::PageSpan* span : chunk.data_spans) {
    if (!span->has_statistics) continue;
    needs(span->statistics, true);
    if (span->statistics.distinct_count) values_.page_distinct = true;
  }
  // Done after all the needs are in, because a later page header may still turn on page bounds for
  // a track first made for the chunk alone.
  for (StatisticsValues::Track& track : values_.tracks) {
    if (track.pages) track.page.resize(pages);
  }
  if (values_.page_distinct) values_.page_counts.resize(pages);
  if (values_.count_nans) values_.page_nans.assign(pages, 0);
  // True where at least one of the claims needs the values themselves; null counts do not, since
  // they come from Facts.
  gather_ = values_.chunk_distinct || values_.page_distinct ||
            values_.count_nans || !values_.tracks.empty();
}

void ChunkStatistics::Check(const Facts& all) {
  constexpr std::string_view kCheck = check::kChunkStatistics;
  const ChunkUnderCheck& chunk = chunk_;
  const ColumnValues& values = *chunk.values;
  const RawChunk* const raw = chunk.raw;
  // The last page has no later value to close it, so its distinct count is stored here.
  values_.Finish();
  const bool floats = values_.floats != nullptr;
  // The library's null count is judged where the footer holds it too. The footer's own is judged
  // only where the library claims none, so the same claim is not judged twice.
  if (stats_ != nullptr && null_count_given_) {
    JudgeCount(findings_, kCheck, chunk.At(), "null_count",
               stats_->null_count(), all.nulls, "chunk", "null", "nulls", true);
  } else if (raw != nullptr && raw->stats.null_count && !null_claimed_) {
    JudgeCount(findings_, kCheck, chunk.At(), "null_count",
               *raw->stats.null_count, all.nulls, "chunk", "null", "nulls",
               false);
  }
  if (values_.chunk_distinct) {
    // Tells whether the library passes the count on, which decides both the number judged and
    // whether the finding says the library uses it.
    const bool ours = stats_ != nullptr && distinct_count_given_;
    JudgeDistinct(findings_, kCheck, chunk.At(),
                  ours ? stats_->distinct_count() : *raw->stats.distinct_count,
                  values_.chunk_distinct->counts(), floats, ours, "chunk");
  }
  if (raw != nullptr && raw->stats.nan_count && values_.count_nans) {
    JudgeCount(findings_, kCheck, chunk.At(), "nan_count",
               *raw->stats.nan_count, values_.nans, "chunk", "NaN", "NaNs",
               false);
  }
  // The library's bounds are asked for only where it also has an order for the column, since
  // CheckBounds compares with that order.
  const bool library_bounds =
      stats_ != nullptr && stats_->HasMinMax() && values.Ordered();
  const std::string library_min = library_bounds ? stats_->EncodeMin() : "";
  const std::string library_max = library_bounds ? stats_->EncodeMax() : "";
  const bool raw_bounds = raw != nullptr && raw->statistics;
  // Tells which pair in the bytes the library's bounds came from. 0 means neither matched, or that
  // one side was not there to compare.
  const int read = library_bounds && raw_bounds
                       ? PairRead(raw->stats, library_min, library_max)
                       : 0;
  // Dereferences stats_, so it may be called only where library_bounds holds. Both callers see to
  // that: a read of 1 or 2 comes only with library bounds.
  const auto library_check = [&] {
    const auto exact = Exactness(*stats_);
    CheckBounds(findings_, kCheck, chunk.At(), values, all, library_min,
                library_max, exact.first, exact.second);
  };
  // Bounds the bytes are not read for (an encrypted footer), or that they
  // do not hold as the library gives them: the library's own.
  if (library_bounds && read == 0) library_check();
  if (raw_bounds) {
    const tool_support::RawStatistics& stats = raw->stats;
    // Each pair in its own rule; the one the library read through its
    // comparator where the rule is the library's.
    EachPair(chunk, stats, [&](const Pair& pair) {
      if (read == pair.id && pair.rule.kind == SortRule::kLibrary) {
        library_check();
        return;
      }
      // Null for the library's and undefined rules, which JudgePair settles without it.
      const StatisticsValues::Track* track = TrackOf(values_, pair.rule);
      JudgePair(findings_, kCheck, chunk.At(), values, pair.rule,
                track ? &track->chunk : nullptr, all, pair.min, pair.max,
                pair.min_exact, pair.max_exact, stats.nan_count.has_value(),
                pair.label, read == pair.id);
    });
  }
  // Where the format leaves the order undefined (INT96 under TYPE_ORDER,
  // INTERVAL), statistics would serve no reader: none is no notice.
  if (stats_ == nullptr && raw != nullptr && !raw->statistics &&
      all.entries > 0 && RuleOf(chunk, false).kind != SortRule::kUndefined) {
    // Reached only with a raw chunk at hand, since without one it could not be told that the
    // footer holds no statistics, and only where there are entries to skip.
    findings_.Notice(kCheck, chunk.At(), "no statistics",
                     "a reader can skip nothing of this chunk by them");
  }
}

void PageStatistics::Check(const int page, const PageSeen& seen,
                           const Facts& facts) {
  constexpr std::string_view kCheck = check::kPageStatistics;
  const ChunkUnderCheck& chunk = chunk_;
  const ColumnValues& values = *chunk.values;
  // The page number counts data pages and must be within data_spans, which is indexed without a
  // test.
  const tool_support::PageSpan& span = *chunk.data_spans[page];
  const tool_support::RawStatistics& raw = span.statistics;
  const Where at = chunk.At(page);
  // A copy: older releases take it by non-const reference below.
  parquet::EncodedStatistics page_stats = seen.statistics;
  // What the library gives that the header does not hold (0.17.1 keeps
  // the page before's bounds for a header without them) is the library's.
  const auto library_fault = [&](const std::string& what) {
    // The flag is shared with the undefined order further down: the first of either is reported at
    // the chunk, and later ones are not, so a chunk of many pages does not repeat itself.
    if (!unused_said_) {
      unused_said_ = true;
      findings_.NotCheckable(kCheck, chunk.At(),
                             "the library reports " + what +
                                 " the page header does not hold");
    }
  };
  if (raw.null_count) {
    // The header decides whether there is a claim at all; the library only supplies the number
    // where it has one, and the finding then says that it uses it.
    const bool ours = page_stats.has_null_count;
    JudgeCount(findings_, kCheck, at, "null_count",
               ours ? page_stats.null_count : *raw.null_count, facts.nulls,
               "page", "null", "nulls", ours);
  } else if (page_stats.has_null_count) {
    library_fault("a null_count");
  }
  // page_counts is empty where no header claimed a distinct_count, so the page is tested against
  // its size before it is looked up.
  if (raw.distinct_count && static_cast<size_t>(page) < values_.page_counts.size()) {
    const std::optional<DistinctValues::Counts>& counts =
        values_.page_counts[page];
    // A page of no values took none: its count is zero.
    JudgeDistinct(findings_, kCheck, at, *raw.distinct_count,
                  counts ? counts
                         : (facts.values == 0
                                ? std::optional<DistinctValues::Counts>(
                                      DistinctValues::Counts{})
                                : std::nullopt),
                  values_.floats != nullptr, page_stats.has_distinct_count,
                  "page");
  }
  if (raw.nan_count && static_cast<size_t>(page) < values_.page_nans.size()) {
    JudgeCount(findings_, kCheck, at, "nan_count", *raw.nan_count,
               values_.page_nans[page], "page", "NaN", "NaNs", false);
  }
  // HasCorrectStatistics is the library's own test of whether bounds by this writer can be relied
  // on for such a column. Where it fails, read stays 0 and the header's pair is still judged
  // below, as one the library does not use.
  const bool library_bounds =
      page_stats.has_min && page_stats.has_max && values.Ordered() &&
      chunk.file.writer_version().HasCorrectStatistics(
          chunk.column.physical_type(), page_stats, chunk.column.sort_order());
  const int read =
      library_bounds ? PairRead(raw, page_stats.min(), page_stats.max()) : 0;
  if (library_bounds && read == 0) library_fault("a min and max");
  // Comes after the tests above on purpose: bounds the library reports for a page whose header has
  // none must still be noticed.
  if (!span.has_statistics) return;
  EachPair(chunk, raw, [&](const Pair& pair) {
    // Taken here before JudgePair can see it, which would report the same undefined order again
    // for each page.
    if (pair.rule.kind == SortRule::kUndefined) {
      if (!unused_said_) {
        unused_said_ = true;
        findings_.NotCheckable(kCheck, chunk.At(),
                               std::string(pair.label) + ": " + pair.rule.why);
      }
      return;
    }
    // Bounds the library read in its own order are judged as the library gives them; the other
    // pairs go by the header's bytes.
    if (read == pair.id && pair.rule.kind == SortRule::kLibrary) {
      CheckBounds(findings_, kCheck, at, values, facts, page_stats.min(),
                  page_stats.max(), std::nullopt, std::nullopt);
      return;
    }
    const StatisticsValues::Track* track = TrackOf(values_, pair.rule);
    JudgePair(findings_, kCheck, at, values, pair.rule,
              track && static_cast<size_t>(page) < track->page.size()
                  ? &track->page[page]
                  : nullptr,
              facts, pair.min, pair.max, pair.min_exact, pair.max_exact,
              raw.nan_count.has_value(), pair.label, read == pair.id);
  });
}

void PageStatisticsUnmatched(const ChunkUnderCheck& chunk, const Facts& all,
                             Findings& findings) {
  // A chunk with neither pages nor entries has nothing to match, so nothing is reported for it.
  if (!chunk.spans.empty() || all.entries > 0) {
    findings.NotCheckable(
        check::kPageStatistics, chunk.At(),
        "the data pages cannot be matched to the entries read");
  }
}

}  // namespace read_check
