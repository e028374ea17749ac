// Bloom filters: the example's columns written with a filter on every column
// that can have one, read back whole, then each row group's filters read
// through the library's bloom filter reader. Every value written must be
// found, and values never written must be found no more often than the
// false-positive probability asked for.
#include <arrow/util/config.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if ARROW_VERSION >= 24000000
#include <parquet/bloom_filter.h>
#include <parquet/bloom_filter_reader.h>
#endif

#include "example_columns.h"
#include "example_file.h"
#include "feature_cases.h"
#include "report_text.h"

namespace capabilities {
namespace {

constexpr int64_t kRowsPerRowGroup = 128;

struct BloomCase {
  // Empty: the library's default options. Otherwise this probability, with
  // each column's filter sized for the distinct values of its largest row
  // group.
  double fpp = 0;
  int64_t rows_per_row_group = 0;  // 0: one row group
};

#if ARROW_VERSION >= 24000000

// Values never written, probed in each filter of each column.
constexpr int64_t kProbes = 100'000;

using example_columns::ColumnEntries;
using example_columns::ColumnSpec;
using example_columns::kByteValueLength;
using example_columns::kColumns;
using example_columns::kExampleRowCount;
using example_columns::Value;

// BOOLEAN has no bloom filter in the format: the writer refuses one.
constexpr std::size_t kFirstFiltered = 1;
static_assert(kColumns[0].physical_type == parquet::Type::BOOLEAN);

uint64_t HashOf(const parquet::BloomFilter& filter, const int32_t value) {
  return filter.Hash(value);
}
uint64_t HashOf(const parquet::BloomFilter& filter, const int64_t value) {
  return filter.Hash(value);
}
uint64_t HashOf(const parquet::BloomFilter& filter, const float value) {
  return filter.Hash(value);
}
uint64_t HashOf(const parquet::BloomFilter& filter, const double value) {
  return filter.Hash(value);
}
uint64_t HashOf(const parquet::BloomFilter& filter,
                const parquet::Int96& value) {
  return filter.Hash(&value);
}
uint64_t HashOf(const parquet::BloomFilter& filter,
                const parquet::ByteArray& value) {
  return filter.Hash(&value);
}
uint64_t HashOf(const parquet::BloomFilter& filter,
                const parquet::FixedLenByteArray& value) {
  return filter.Hash(&value, kByteValueLength);
}

// Probe i of a column: a value of its type that the example never writes,
// each probe another value. The example writes int32 0..499, int64
// multiples of 10^12, INT96 [i, i+1, i+2], floats and doubles from 0 up,
// "parquetNNN" and ten equal bytes.
template <typename T>
struct Probe;
template <>
struct Probe<int32_t> {
  static int32_t Make(const int64_t i, std::string&) {
    return static_cast<int32_t>(kExampleRowCount + i);
  }
};
template <>
struct Probe<int64_t> {
  static int64_t Make(const int64_t i, std::string&) { return 2 * i + 1; }
};
template <>
struct Probe<parquet::Int96> {
  static parquet::Int96 Make(const int64_t i, std::string&) {
    const auto v = static_cast<uint32_t>(i);
    return parquet::Int96{{v, v, v}};
  }
};
template <>
struct Probe<float> {
  // Spaced wider than a float's resolution up to 37,000.
  static float Make(const int64_t i, std::string&) {
    return -0.37F * static_cast<float>(i + 1);
  }
};
template <>
struct Probe<double> {
  static double Make(const int64_t i, std::string&) {
    return -0.37 * static_cast<double>(i + 1);
  }
};
template <>
struct Probe<parquet::ByteArray> {
  static parquet::ByteArray Make(const int64_t i, std::string& bytes) {
    bytes = "absent" + std::to_string(i);
    return parquet::ByteArray(static_cast<uint32_t>(bytes.size()),
                              reinterpret_cast<const uint8_t*>(bytes.data()));
  }
};
template <>
struct Probe<parquet::FixedLenByteArray> {
  // A leading 0xA5 and trailing zeros: never ten equal bytes.
  static parquet::FixedLenByteArray Make(const int64_t i, std::string& bytes) {
    bytes.assign(kByteValueLength, '\0');
    bytes[0] = static_cast<char>(0xA5);
    const auto v = static_cast<uint32_t>(i);
    std::memcpy(&bytes[1], &v, sizeof v);
    return parquet::FixedLenByteArray(
        reinterpret_cast<const uint8_t*>(bytes.data()));
  }
};

// A value's bytes, to count the distinct ones.
template <typename T>
std::string Key(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
std::string Key(const parquet::ByteArray& value) {
  return std::string(reinterpret_cast<const char*>(value.ptr), value.len);
}
std::string Key(const parquet::FixedLenByteArray& value) {
  return std::string(reinterpret_cast<const char*>(value.ptr),
                     kByteValueLength);
}

// The values of each row group of a column, as the writer cuts them.
template <std::size_t kIndex>
std::vector<std::vector<Value<kIndex>>> ValuesByRowGroup(
    const ColumnEntries<kIndex>& entries, const int64_t rows_per_group) {
  std::vector<std::vector<Value<kIndex>>> groups;
  int64_t row = -1;
  int64_t value = 0;
  for (int64_t e = 0; e < kColumns[kIndex].entries; ++e) {
    if (entries.repetition_levels[e] == 0) ++row;
    const auto group = static_cast<size_t>(row / rows_per_group);
    if (groups.size() <= group) groups.resize(group + 1);
    if (entries.definition_levels[e] == 1) {
      groups[group].push_back(entries.values[value++]);
    }
  }
  return groups;
}

template <std::size_t kIndex>
int64_t MostDistinctValues(const int64_t rows_per_group) {
  const ColumnEntries<kIndex> entries;
  int64_t most = 0;
  for (const auto& group : ValuesByRowGroup(entries, rows_per_group)) {
    std::set<std::string> distinct;
    for (const auto& value : group) distinct.insert(Key(value));
    most = std::max<int64_t>(most, static_cast<int64_t>(distinct.size()));
  }
  return most;
}

struct Measured {
  double worst_rate = -1;
  std::string worst_column;
  int64_t filters = 0;
  std::string sizes;  // JSON: column name to its filters' bytes
};

// Every row group's filter of the column: each value written found, and the
// probes' false-positive rate measured.
template <std::size_t kIndex>
void CheckFilters(parquet::ParquetFileReader& file_reader,
                  const int64_t rows_per_group, Measured& measured) {
  constexpr ColumnSpec column = kColumns[kIndex];
  const ColumnEntries<kIndex> entries;
  const auto groups = ValuesByRowGroup(entries, rows_per_group);
  const int row_groups = file_reader.metadata()->num_row_groups();
  if (row_groups != static_cast<int>(groups.size())) {
    throw CheckFailure("the footer has " + Count(row_groups, "row group") +
                       ", not " + std::to_string(groups.size()));
  }
  parquet::BloomFilterReader& filters = file_reader.GetBloomFilterReader();
  std::string sizes;
  for (int g = 0; g < row_groups; ++g) {
    const std::string where =
        std::string(column.name) + " row group " + std::to_string(g);
    const std::shared_ptr<parquet::RowGroupBloomFilterReader> row_group =
        filters.RowGroup(g);
    std::unique_ptr<parquet::BloomFilter> filter =
        row_group ? row_group->GetColumnBloomFilter(static_cast<int>(kIndex))
                  : nullptr;
    if (!filter) throw CheckFailure(where + ": no bloom filter read back");
    for (const Value<kIndex>& value : groups[static_cast<size_t>(g)]) {
      if (!filter->FindHash(HashOf(*filter, value))) {
        throw CheckFailure(where + ": the filter lacks a value written");
      }
    }
    int64_t found = 0;
    std::string bytes;
    for (int64_t i = 0; i < kProbes; ++i) {
      const auto probe = Probe<Value<kIndex>>::Make(i, bytes);
      found += filter->FindHash(HashOf(*filter, probe)) ? 1 : 0;
    }
    const double rate = static_cast<double>(found) / kProbes;
    if (rate > measured.worst_rate) {
      measured.worst_rate = rate;
      measured.worst_column = where;
    }
    ++measured.filters;
    sizes +=
        (sizes.empty() ? "" : ", ") + std::to_string(filter->GetBitsetSize());
  }
  measured.sizes += std::string(measured.sizes.empty() ? "" : ", ") +
                    tool_support::JsonString(column.name) + ": [" + sizes + "]";
}

// Returns the distinct values each filter was sized for, as JSON, or null
// for the library's default.
template <std::size_t... kIndex>
std::string EnableFilters(parquet::WriterProperties::Builder& builder,
                          const BloomCase& bloom,
                          std::index_sequence<kIndex...>) {
  const int64_t rows = bloom.rows_per_row_group > 0 ? bloom.rows_per_row_group
                                                    : kExampleRowCount;
  std::string ndv;
  const auto enable = [&](const char* name, const int64_t distinct) {
    parquet::BloomFilterOptions options;
    if (bloom.fpp > 0) {
      options.fpp = bloom.fpp;
      options.ndv = static_cast<int32_t>(distinct);
      ndv += (ndv.empty() ? "" : ", ") + tool_support::JsonString(name) + ": " +
             std::to_string(distinct);
    }
    builder.enable_bloom_filter(name, options);
  };
  (enable(kColumns[kFirstFiltered + kIndex].name,
          MostDistinctValues<kFirstFiltered + kIndex>(rows)),
   ...);
  return bloom.fpp > 0 ? "{" + ndv + "}" : "null";
}

template <std::size_t... kIndex>
Measured MeasureFilters(parquet::ParquetFileReader& file_reader,
                        const int64_t rows_per_group,
                        std::index_sequence<kIndex...>) {
  Measured measured;
  (CheckFilters<kFirstFiltered + kIndex>(file_reader, rows_per_group, measured),
   ...);
  return measured;
}

std::string Number(const double value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.6g", value);
  return text.data();
}

Result CheckBloomFilters(const FeatureContext& context,
                         const BloomCase& bloom) {
  constexpr auto kFiltered =
      std::make_index_sequence<kColumns.size() - kFirstFiltered>{};
  parquet::WriterProperties::Builder builder;
  const std::string ndv = EnableFilters(builder, bloom, kFiltered);
  const double fpp =
      bloom.fpp > 0 ? bloom.fpp : parquet::BloomFilterOptions{}.fpp;

  ExampleWrite write;
  write.rows_per_row_group = bloom.rows_per_row_group;
  write.wrong_entry = context.wrong_entry();
  const std::shared_ptr<arrow::Buffer> file =
      WriteExampleFile(builder.build(), write);
  context.Keep(*file);
  const auto reader = OpenInMemory(file);
  CompareExampleFile(*reader);

  const int64_t rows_per_group = bloom.rows_per_row_group > 0
                                     ? bloom.rows_per_row_group
                                     : kExampleRowCount;
  const Measured measured = MeasureFilters(*reader, rows_per_group, kFiltered);
  parquet::BloomFilterReader& filters = reader->GetBloomFilterReader();
  for (int g = 0; g < reader->metadata()->num_row_groups(); ++g) {
    const auto row_group = filters.RowGroup(g);
    if (row_group && row_group->GetColumnBloomFilter(0)) {
      throw CheckFailure(std::string(kColumns[0].name) + " row group " +
                         std::to_string(g) +
                         ": a bloom filter read back where none was written");
    }
  }
  // The filter is sized for the probability asked for by a formula for an
  // ideal filter; a filter of a few 32-byte blocks fills them unevenly,
  // which may raise its rate by up to half again. The probes' rate has a
  // standard deviation of at most 0.5/sqrt(n): 3/sqrt(n) is six of them.
  const double limit = fpp * 1.5 + 3 / std::sqrt(static_cast<double>(kProbes));
  if (measured.worst_rate > limit) {
    throw CheckFailure(
        measured.worst_column + ": " + Number(measured.worst_rate * 100) +
        "% of values never written found, with " + Number(fpp * 100) +
        "% asked for (at most " + Number(limit * 100) + "% allowed)");
  }
  return {Outcome::kRoundTrip,
          Count(measured.filters, "filter") + ", at most " +
              Number(measured.worst_rate * 100) + "% false positives for " +
              Number(fpp * 100) + "% asked",
          {},
          {{"fpp_asked", Number(fpp)},
           {"fpp_measured", Number(measured.worst_rate)},
           {"worst_filter", tool_support::JsonString(measured.worst_column)},
           {"fpp_limit", Number(limit)},
           {"filters", std::to_string(measured.filters)},
           {"ndv", ndv},
           {"probes_per_filter", std::to_string(kProbes)},
           {"unfiltered_columns",
            "[" + tool_support::JsonString(kColumns[0].name) + "]"},
           {"filter_bytes", "{" + measured.sizes + "}"}}};
}

#else

Result CheckBloomFilters(const FeatureContext&, const BloomCase&) {
  return {Outcome::kNotOffered,
          "Arrow " CAPABILITIES_ARROW_RELEASE
          " writes no bloom filters: "
          "WriterProperties::Builder::enable_bloom_filter is there from "
          "Arrow 24.0.0 on",
          {},
          {}};
}

#endif

}  // namespace

std::vector<FeatureCase> BloomFilterCases() {
  return {
      {"bloom-filter", "default-options",
       [](const FeatureContext& c) { return CheckBloomFilters(c, {}); }},
      {"bloom-filter", "tight-fpp",
       [](const FeatureContext& c) {
         return CheckBloomFilters(c, {0.01, 0});
       }},
      {"bloom-filter", "loose-fpp",
       [](const FeatureContext& c) {
         return CheckBloomFilters(c, {0.2, 0});
       }},
      {"bloom-filter", "row-groups",
       [](const FeatureContext& c) {
         return CheckBloomFilters(c, {0.05, kRowsPerRowGroup});
       }},
  };
}

}  // namespace capabilities
