#include "example_expectation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "example_columns.h"
#include "show_values.h"

namespace read_check {
namespace {

using example_columns::kColumns;
using parquet::Type;

// Each entry of an example column as its value's bytes (the layout of
// leaf_columns.h), nothing for a null, with the repetition level that says
// whether it starts a row.
template <size_t kIndex>
std::vector<std::vector<std::optional<std::string>>> ExpectedRows() {
  const example_columns::ColumnEntries<kIndex> entries;
  std::vector<std::vector<std::optional<std::string>>> rows;
  // Values are stored without gaps for nulls, so this index moves apart from i: definition levels
  // 1, 0, 1 take values[0], nothing, values[1].
  int64_t next_value = 0;
  for (int64_t i = 0; i < kColumns[kIndex].entries; ++i) {
    // The first entry must be at level 0, since rows.back() needs a row to exist. Levels 0, 1, 0
    // give two rows, of two entries and of one.
    if (entries.repetition_levels[i] == 0) rows.emplace_back();
    if (entries.definition_levels[i] == 0) {
      // An empty optional is a null; a present value of zero length is an empty string instead,
      // and the two compare unequal.
      rows.back().emplace_back();
      continue;
    }
    std::string bytes;
    AppendValue(bytes, entries.values[next_value++], kColumns[kIndex].length);
    rows.back().emplace_back(std::move(bytes));
  }
  return rows;
}

// ExpectedRows needs its index at compile time, but the caller has it at run time, so the fold
// tests each index of the pack and runs the one that matches. The ", 0" gives both arms of the
// conditional the type int. An index outside the pack yields no rows.
template <size_t... kIndex>
std::vector<std::vector<std::optional<std::string>>> ExpectedRowsOf(
    const int index, std::index_sequence<kIndex...>) {
  std::vector<std::vector<std::optional<std::string>>> rows;
  ((index == static_cast<int>(kIndex) ? (rows = ExpectedRows<kIndex>(), 0) : 0),
   ...);
  return rows;
}

// Starts at the last byte, the highest: bytes 01 02 give 0x02, then 0x0201. The cast to uint8_t
// keeps a negative char from filling the higher bits with ones. Input longer than eight bytes
// would lose its high end.
uint64_t LittleEndian(const std::string& bytes) {
  uint64_t bits = 0;
  for (size_t b = bytes.size(); b-- > 0;) {
    bits = bits << 8 | static_cast<uint8_t>(bytes[b]);
  }
  return bits;
}

const uint8_t* Data(const std::string& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

// A value as the report shows it, read as the example column's type where
// its bytes have that type's width, else as bytes.
std::string ShowValue(const Type::type type, const std::string& bytes) {
  using example_columns::Show;
  switch (type) {
    case Type::BOOLEAN:
      if (bytes.size() != 1) break;
      return Show(bytes[0] != 0);
    case Type::INT32:
      if (bytes.size() != 4) break;
      return Show(static_cast<int32_t>(LittleEndian(bytes)));
    case Type::INT64:
      if (bytes.size() != 8) break;
      return Show(static_cast<int64_t>(LittleEndian(bytes)));
    case Type::INT96: {
      if (bytes.size() != 12) break;
      parquet::Int96 value{};
      for (int word = 0; word < 3; ++word) {
        // The words lie at bytes 0, 4 and 8, in the order AppendValue wrote them.
        value.value[word] =
            static_cast<uint32_t>(LittleEndian(bytes.substr(4 * word, 4)));
      }
      return Show(value);
    }
    case Type::FLOAT: {
      if (bytes.size() != 4) break;
      const auto bits = static_cast<uint32_t>(LittleEndian(bytes));
      float value = 0;
      // Copies the bit pattern; converting the integer would give another number. Bits 0x3F800000
      // show as 1, not as 1065353216.
      std::memcpy(&value, &bits, sizeof value);
      return Show(value);
    }
    case Type::DOUBLE: {
      if (bytes.size() != 8) break;
      const uint64_t bits = LittleEndian(bytes);
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return Show(value);
    }
    case Type::BYTE_ARRAY:
      return example_columns::ShowText(Data(bytes),
                                       static_cast<int64_t>(bytes.size()));
    default:
      break;
  }
  return example_columns::ShowBytes(Data(bytes),
                                    static_cast<int64_t>(bytes.size()));
}

using TimeUnit = parquet::LogicalType::TimeUnit;

// The Julian day of 1970-01-01, where an INT96 timestamp's days begin for
// an INT64 TIMESTAMP.
constexpr int64_t kUnixEpochJulianDay = 2'440'588;
constexpr int64_t kNanosPerDay = 86'400'000'000'000;

int64_t NanosPer(const TimeUnit::unit unit) {
  switch (unit) {
    case TimeUnit::MILLIS:
      return 1'000'000;
    case TimeUnit::MICROS:
      return 1'000;
    default:
      return 1;
  }
}

const char* UnitName(const TimeUnit::unit unit) {
  switch (unit) {
    case TimeUnit::MILLIS:
      return "MILLIS";
    case TimeUnit::MICROS:
      return "MICROS";
    default:
      return "NANOS";
  }
}

int64_t FloorDiv(const int64_t a, const int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// An example INT96 value (nanoseconds of the day in the first eight bytes,
// the Julian day in the last four, signed) as a writer holding instants at
// `allowance`'s unit and moved by its days writes it: as INT96, or as an
// INT64 TIMESTAMP counted from the Unix epoch.
std::string HeldAs(const std::string& twelve, const Type::type leaf_type,
                   const TimestampAllowance& allowance,
                   const std::string& name) {
  const auto nanos = static_cast<int64_t>(LittleEndian(twelve.substr(0, 8)));
  const int64_t day = static_cast<int32_t>(LittleEndian(twelve.substr(8, 4))) +
                      int64_t{allowance.days_moved};
  const int64_t unit = NanosPer(allowance.unit);
  std::string bytes;
  if (leaf_type == Type::INT96) {
    const int64_t cut = FloorDiv(nanos, unit) * unit;
    parquet::Int96 value{};
    value.value[0] = static_cast<uint32_t>(static_cast<uint64_t>(cut));
    value.value[1] = static_cast<uint32_t>(static_cast<uint64_t>(cut) >> 32);
    value.value[2] = static_cast<uint32_t>(day);
    AppendValue(bytes, value, -1);
    return bytes;
  }
  int64_t since_epoch = 0;
  if (__builtin_mul_overflow(day - kUnixEpochJulianDay, kNanosPerDay / unit,
                             &since_epoch) ||
      __builtin_add_overflow(since_epoch, FloorDiv(nanos, unit),
                             &since_epoch)) {
    throw WrongValue(name + ": the example's instants do not fit an INT64 of " +
                     UnitName(allowance.unit));
  }
  AppendValue(bytes, since_epoch, -1);
  return bytes;
}

// Twelve INT96 bytes with the nanoseconds of the day brought into
// [0, one day), the Julian day carrying the rest: the same instant, however
// the writer split it (Spark writes an instant before Julian day 0 as the
// next day and a negative time of day).
std::string Canonical(const std::string& twelve) {
  auto nanos = static_cast<int64_t>(LittleEndian(twelve.substr(0, 8)));
  int64_t day = static_cast<int32_t>(LittleEndian(twelve.substr(8, 4)));
  const int64_t carry = FloorDiv(nanos, kNanosPerDay);
  nanos -= carry * kNanosPerDay;
  day += carry;
  parquet::Int96 value{};
  value.value[0] = static_cast<uint32_t>(static_cast<uint64_t>(nanos));
  value.value[1] = static_cast<uint32_t>(static_cast<uint64_t>(nanos) >> 32);
  value.value[2] = static_cast<uint32_t>(day);
  std::string bytes;
  AppendValue(bytes, value, -1);
  return bytes;
}

}  // namespace

int ExampleColumnCount() { return static_cast<int>(kColumns.size()); }

std::string ExampleColumnName(const int example_index) {
  return kColumns[example_index].name;
}

Type::type ExampleColumnType(const int example_index) {
  return kColumns[example_index].physical_type;
}

// The first path part decides, so int64_field.list.element belongs to int64_field. Several leaves
// under one top-level field all get the same index.
std::optional<int> ExampleColumnOf(const parquet::ColumnDescriptor& leaf) {
  const std::string top = leaf.path()->ToDotVector().front();
  for (int c = 0; c < ExampleColumnCount(); ++c) {
    if (top == kColumns[c].name) return c;
  }
  return std::nullopt;
}

ExampleColumnCheck::ExampleColumnCheck(const int example_index,
                                       const parquet::ColumnDescriptor& leaf,
                                       const Allowances& allowances)
    : example_index_(example_index),
      shown_type_(kColumns[example_index].physical_type),
      expected_(ExpectedRowsOf(example_index,
                               std::make_index_sequence<kColumns.size()>())) {
  const example_columns::ColumnSpec& column = kColumns[example_index];
  const std::string name = column.name;
  const Type::type type = leaf.physical_type();
  const auto stand_in = allowances.stand_ins.find(name);
  if (type != column.physical_type &&
      (stand_in == allowances.stand_ins.end() || stand_in->second != type)) {
    throw WrongValue(name + ": expected " +
                     parquet::TypeToString(column.physical_type) + ", read " +
                     parquet::TypeToString(type));
  }
  const bool repeated = column.repetition == parquet::Repetition::REPEATED;
  if (repeated && leaf.max_repetition_level() != 1) {
    throw WrongValue(name + ": expected a list of values in each row, read " +
                     (leaf.max_repetition_level() == 0
                          ? std::string("one value a row")
                          : "lists nested " +
                                std::to_string(leaf.max_repetition_level()) +
                                " deep"));
  }
  if (!repeated && leaf.max_repetition_level() != 0) {
    throw WrongValue(
        name + ": expected one value in each row, read a repeated column");
  }
  const auto timestamp = allowances.timestamps.find(name);
  if (timestamp == allowances.timestamps.end()) return;
  const TimeUnit::unit unit = timestamp->second.unit;
  if (type == Type::INT64) {
    const auto& logical = leaf.logical_type();
    if (!logical->is_timestamp() ||
        static_cast<const parquet::TimestampLogicalType&>(*logical)
                .time_unit() != unit) {
      throw WrongValue(name + ": expected INT64 TIMESTAMP(" + UnitName(unit) +
                       "), read " + TypeText(leaf));
    }
    shown_type_ = Type::INT64;
  } else if (type == Type::INT96) {
    instants_ = true;
  } else {
    throw WrongValue(name + ": expected INT96 or an INT64 TIMESTAMP, read " +
                     TypeText(leaf));
  }
  for (Row& row : expected_) {
    for (std::optional<std::string>& value : row) {
      if (value) *value = HeldAs(*value, type, timestamp->second, name);
    }
  }
}

void ExampleColumnCheck::Take(const Entry& entry) {
  if (entry.repetition_level == 0 && started_) CompareRow();
  started_ = true;
  if (entry.present) {
    current_.emplace_back(instants_ ? Canonical(std::string(entry.value))
                                    : std::string(entry.value));
  } else {
    current_.emplace_back();
  }
}

// Closes the row that no later entry has closed. A column without entries has none to close, and
// row 0 is reported as missing if one is expected. Clearing started_ lets a second call return the
// same count without comparing again.
int64_t ExampleColumnCheck::Finish() {
  if (started_) CompareRow();
  started_ = false;
  if (row_ < expected_.size()) {
    throw WrongValue(ExampleColumnName(example_index_) + " row " +
                     std::to_string(row_) + ": expected " +
                     Show(expected_[row_]) + ", read the end of the column");
  }
  return values_;
}

void ExampleColumnCheck::CompareRow() {
  const std::string name = ExampleColumnName(example_index_);
  // This test comes first because it guards the index into expected_ below.
  if (row_ >= expected_.size()) {
    throw WrongValue(name + " row " + std::to_string(row_) +
                     ": expected the end of the column, read " +
                     Show(current_));
  }
  // Compares the number of entries, the nulls and the bytes at once. By bits, -0.0 differs from
  // 0.0, and a NaN equals a NaN of the same pattern.
  if (current_ != expected_[row_]) {
    throw WrongValue(name + " row " + std::to_string(row_) + ": expected " +
                     Show(expected_[row_]) + ", read " + Show(current_));
  }
  // Nulls are compared but not counted: a row of two values and a null adds two.
  values_ += std::count_if(current_.begin(), current_.end(),
                           [](const auto& value) { return value.has_value(); });
  current_.clear();
  ++row_;
}

// A row of a repeated column as its list, "[0, 1000000000000]"; of any
// other, its one value or "null". A row of a repeated column that is one
// entry without a value is "[]": an empty list, a null list or a list of
// one null element (the levels say which, the report does not).
std::string ExampleColumnCheck::Show(const Row& row) const {
  const example_columns::ColumnSpec& column = kColumns[example_index_];
  const auto show = [&](const std::optional<std::string>& value) {
    return value ? ShowValue(shown_type_, *value) : "null";
  };
  const bool repeated = column.repetition == parquet::Repetition::REPEATED;
  if (!repeated && row.size() == 1) return show(row.front());
  if (repeated && row.size() == 1 && !row.front()) return "[]";
  std::string text = "[";
  for (size_t i = 0; i < row.size(); ++i) {
    text += (i == 0 ? "" : ", ") + show(row[i]);
  }
  return text + "]";
}

}  // namespace read_check
