// The example file that a run leaves, read back through the library on its
// own, apart from the program's read phase: its footer and every value.
#include <gtest/gtest.h>
#include <parquet/api/reader.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "example_files.h"
#include "program_run.h"

namespace reader_writer_test {
namespace {

// One stored entry of a column: its levels and, when present, its value as
// the bytes of its in-memory record, so that floats compare bit for bit.
struct Entry {
  int16_t definition_level = 0;
  int16_t repetition_level = 0;
  // An empty optional marks a null, which compares unequal to a present value of zero bytes.
  std::optional<std::string> value;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry;
// failure messages then show levels and bytes in readable form.
void PrintTo(const Entry& entry, std::ostream* os) {
  *os << "{def " << entry.definition_level << ", rep " << entry.repetition_level
      << ", ";
  if (!entry.value) {
    *os << "null}";
    return;
  }
  *os << "bytes";
  // Going through unsigned char keeps high bytes from being sign-extended: 0xF3 prints as f3, not
  // fffffff3. The stream goes back to decimal after each byte so that later numbers are not
  // printed in hex.
  for (const unsigned char byte : *entry.value) {
    *os << ' ' << std::hex << static_cast<int>(byte) << std::dec;
  }
  *os << '}';
}

// Copies the object representation in host byte order. T must be trivially copyable and free of
// padding, or equal values could give different bytes. Comparing bytes also tells 0.0 from -0.0,
// which == on floats would not.
template <typename T>
std::string Bytes(const T& value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

std::string ValueBytes(const bool value) { return Bytes(value); }
std::string ValueBytes(const int32_t value) { return Bytes(value); }
std::string ValueBytes(const int64_t value) { return Bytes(value); }
std::string ValueBytes(const float value) { return Bytes(value); }
std::string ValueBytes(const double value) { return Bytes(value); }
// The member is an array of three 32-bit words, so T is deduced as that array and the result has
// 12 bytes.
std::string ValueBytes(const parquet::Int96& value) {
  return Bytes(value.value);
}
// The struct only points at memory it does not own, so the bytes are copied out here, before a
// later batch can replace them.
std::string ValueBytes(const parquet::ByteArray& value) {
  return {reinterpret_cast<const char*>(value.ptr), value.len};
}

// Reads every entry of a column, many at a time, as a reader other than the
// program's one-value-per-call loop would.
template <typename DType>
std::vector<Entry> ReadEntries(parquet::ColumnReader& column_reader) {
  // This cast is unchecked: DType must match the column's physical type. The overload below
  // ensures that by choosing DType from reader.type().
  auto& reader = static_cast<parquet::TypedColumnReader<DType>&>(column_reader);
  const parquet::ColumnDescriptor& descr = *reader.descr();
  constexpr int64_t kBatch = 128;
  std::array<int16_t, kBatch> definition_levels{};
  std::array<int16_t, kBatch> repetition_levels{};
  std::array<typename DType::c_type, kBatch> values{};
  std::vector<Entry> entries;
  while (reader.HasNext()) {
    int64_t values_read = 0;
    // The return value counts levels, nulls included, while values_read counts only the values
    // present. A call may deliver fewer than kBatch entries, so 500 entries take at least four
    // calls.
    const int64_t levels_read =
        reader.ReadBatch(kBatch, definition_levels.data(),
                         repetition_levels.data(), values.data(), &values_read);
    // Present values lie packed at the front of the buffer, without gaps for nulls, so they need
    // an index of their own. With definition levels 1, 0, 1, 0 and a maximum of 1, entries 0 and 2
    // take values[0] and values[1].
    int64_t next_value = 0;
    for (int64_t j = 0; j < levels_read; ++j) {
      Entry entry;
      // A column whose maximum level is 0 stores no such levels, so the buffer is not consulted
      // and the entry keeps its default of 0. The same holds for repetition levels below.
      if (descr.max_definition_level() > 0) {
        entry.definition_level = definition_levels[j];
      }
      if (descr.max_repetition_level() > 0) {
        entry.repetition_level = repetition_levels[j];
      }
      // A value is present exactly when its definition level reaches the maximum. In a required
      // column both are 0, so every entry takes a value.
      if (entry.definition_level == descr.max_definition_level()) {
        const auto& value = values[next_value++];
        // A fixed-length value carries a pointer but no length; the length comes from the column's
        // descriptor.
        if constexpr (std::is_same_v<DType, parquet::FLBAType>) {
          entry.value = std::string(reinterpret_cast<const char*>(value.ptr),
                                    descr.type_length());
        } else {
          entry.value = ValueBytes(value);
        }
      }
      entries.push_back(entry);
    }
    // Ties the values handed out to the count the reader reported, so a shift between levels and
    // values shows up. EXPECT is used because ASSERT returns without a value, which this function
    // cannot do.
    EXPECT_EQ(next_value, values_read);
  }
  return entries;
}

// Turns the runtime type into a template argument: the visitor passes an object whose type serves
// as DType, and taking it by value keeps a reference out of decltype.
std::vector<Entry> ReadEntries(parquet::ColumnReader& reader) {
  return VisitPhysicalType(reader.type(), [&](auto physical_type) {
    return ReadEntries<decltype(physical_type)>(reader);
  });
}

// Runs the program once for the whole suite and keeps the file it wrote.
class ExampleFile : public testing::Test {
 protected:
  // ColumnValues inherits this, so the program runs once more for that suite, with the same static
  // members refilled. If the assertion fails, reader_ stays null, which is why the tests check it
  // before use.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const Outcome outcome = RunProgram(dir_->path());
    ASSERT_EQ(outcome.out, kCompletionLine) << outcome.err;
    reader_ = parquet::ParquetFileReader::OpenFile(
        (*dir_ / kExampleFileName).string());
  }
  static void TearDownTestSuite() {
    // The reader goes first so that the file is closed before its directory is removed.
    reader_.reset();
    dir_.reset();
  }

  // Each call takes a new column reader and so starts from the first entry again. Only row group 0
  // is read, which covers the file as long as it has the single row group another test asserts.
  static std::vector<Entry> Column(const int index) {
    return ReadEntries(*reader_->RowGroup(0)->Column(index));
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<parquet::ParquetFileReader> reader_;
};

std::unique_ptr<TempDir> ExampleFile::dir_;
std::unique_ptr<parquet::ParquetFileReader> ExampleFile::reader_;

TEST_F(ExampleFile, FooterHoldsTheExampleSchema) {
  ASSERT_NE(reader_, nullptr);
  const parquet::FileMetaData& metadata = *reader_->metadata();
  const parquet::SchemaDescriptor& schema = *metadata.schema();
  EXPECT_EQ(schema.group_node()->name(), "schema");
  EXPECT_EQ(schema.group_node()->repetition(), parquet::Repetition::REQUIRED);
  const std::vector<ColumnShape> expected = ExampleColumns();
  // A mismatch must stop the test here, because the loop below indexes both lists with the same c.
  ASSERT_EQ(schema.num_columns(), static_cast<int>(expected.size()));
  ASSERT_EQ(schema.group_node()->field_count(),
            static_cast<int>(expected.size()));
  for (int c = 0; c < schema.num_columns(); ++c) {
    SCOPED_TRACE(expected[c].name);
    const parquet::ColumnDescriptor& column = *schema.Column(c);
    // Flat: each leaf is a direct child of the root.
    EXPECT_EQ(schema.group_node()->field(c), column.schema_node());
    EXPECT_EQ(column.name(), expected[c].name);
    EXPECT_EQ(column.path()->ToDotString(), expected[c].name);
    EXPECT_EQ(column.schema_node()->repetition(), expected[c].repetition);
    EXPECT_EQ(column.physical_type(), expected[c].physical_type);
    EXPECT_EQ(column.converted_type(), expected[c].converted_type);
    // The length is compared only for fixed-length columns, the one physical type for which the
    // schema declares it.
    if (expected[c].physical_type == parquet::Type::FIXED_LEN_BYTE_ARRAY) {
      EXPECT_EQ(column.type_length(), expected[c].type_length);
    }
  }
}

TEST_F(ExampleFile, OneSnappyRowGroupOf500Rows) {
  ASSERT_NE(reader_, nullptr);
  const parquet::FileMetaData& metadata = *reader_->metadata();
  // Rows are not entries: the repeated int64 column stores two entries a row, so it has 1000
  // entries in these 500 rows.
  EXPECT_EQ(metadata.num_rows(), 500);
  ASSERT_EQ(metadata.num_row_groups(), 1);
  const std::unique_ptr<parquet::RowGroupMetaData> row_group =
      metadata.RowGroup(0);
  EXPECT_EQ(row_group->num_rows(), 500);
  ASSERT_EQ(row_group->num_columns(), 8);
  for (int c = 0; c < row_group->num_columns(); ++c) {
    EXPECT_EQ(row_group->ColumnChunk(c)->compression(),
              parquet::Compression::SNAPPY)
        << "column " << c;
  }
}

// Makes an entry of a required column, where both levels are 0.
Entry Present(std::string value) { return {0, 0, std::move(value)}; }

// Each column's entries as the value rules make them, entry i from i.
struct ColumnRule {
  std::string name;
  int index;
  int64_t entries;
  std::function<Entry(int64_t)> entry;
};

// Gives GoogleTest a name to print for the parameter in place of a dump of the object's bytes.
void PrintTo(const ColumnRule& rule, std::ostream* os) { *os << rule.name; }

// Overwrites the three zeros at positions 7 to 9, so i must lie between 0 and 999. For 498 the
// digits are 498 / 100 = 4, 49 % 10 = 9 and 498 % 10 = 8.
std::string Text(const int64_t i) {
  std::string text = "parquet000";
  text[7] = static_cast<char>('0' + i / 100);
  text[8] = static_cast<char>('0' + i / 10 % 10);
  text[9] = static_cast<char>('0' + i % 10);
  return text;
}

const ColumnRule kColumnRules[] = {
    {"boolean_field", 0, 500,
     [](int64_t i) { return Present(ValueBytes(i % 2 == 0)); }},
    {"int32_field", 1, 500,
     [](int64_t i) { return Present(ValueBytes(static_cast<int32_t>(i))); }},
    {"int64_field", 2, 1000,
     [](int64_t i) {
       // An even entry has repetition level 0 and starts a row; the odd one after it has level 1
       // and continues that row. The product is computed in 64 bits and peaks at 999 * 10^12, well
       // within range.
       return Entry{1, static_cast<int16_t>(i % 2),
                    ValueBytes(i * 1'000'000'000'000)};
     }},
    {"int96_field", 3, 500,
     [](int64_t i) {
       const auto u = static_cast<uint32_t>(i);
       return Present(ValueBytes(parquet::Int96{{u, u + 1, u + 2}}));
     }},
    // The product of a float and a small integer is exact in double, so
    // rounding it once gives the correctly rounded single-precision product.
    {"float_field", 4, 500,
     [](int64_t i) {
       // The significand of 1.1F has 24 bits and i needs at most 9, so the product fits in 33 of
       // the 53 bits of a double.
       const double exact = static_cast<double>(i) * static_cast<double>(1.1F);
       return Present(ValueBytes(static_cast<float>(exact)));
     }},
    {"double_field", 5, 500,
     [](int64_t i) {
       return Present(ValueBytes(static_cast<double>(i) * 1.1111111));
     }},
    {"ba_field", 6, 500,
     [](int64_t i) {
       // Odd entries are null: definition level 0, below the maximum of 1, and no value.
       return i % 2 == 0 ? Entry{1, 0, Text(i)} : Entry{0, 0, std::nullopt};
     }},
    {"flba_field", 7, 500,
     [](int64_t i) {
       // The fill byte wraps at 256: entry 256 is ten zero bytes again, and entry 499 is ten bytes
       // of 499 - 256 = 243, or 0xF3.
       return Present(std::string(10, static_cast<char>(i % 256)));
     }},
};

class ColumnValues : public ExampleFile,
                     public testing::WithParamInterface<ColumnRule> {};

TEST_P(ColumnValues, EveryEntryFollowsTheColumnRule) {
  ASSERT_NE(reader_, nullptr);
  const ColumnRule& rule = GetParam();
  const std::vector<Entry> entries = Column(rule.index);
  ASSERT_EQ(static_cast<int64_t>(entries.size()), rule.entries);
  for (int64_t i = 0; i < rule.entries; ++i) {
    // Stops at the first wrong entry, since one shift in a column could otherwise report hundreds
    // of failures.
    ASSERT_EQ(entries[i], rule.entry(i)) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, ColumnValues, testing::ValuesIn(kColumnRules),
                         [](const testing::TestParamInfo<ColumnRule>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs unique names, so a rule's name must keep to that.
                           return info.param.name;
                         });

// Known values, stated without the column rules' arithmetic.
struct KnownEntry {
  int column;
  int64_t index;
  Entry expected;
};

// Gives the next float up. 3 * 1.1F falls exactly halfway between 3.3F and its upper neighbour,
// and rounding to even picks the neighbour, so the stored value is not 3.3F.
float FloatAbove(const float x) {
  return std::nextafter(x, std::numeric_limits<float>::infinity());
}
double DoubleAbove(const double x) {
  return std::nextafter(x, std::numeric_limits<double>::infinity());
}

template <typename T>
T FromBits(const auto bits) {
  // Copying the bits avoids the undefined behaviour of reading them through a pointer of another
  // type; the size check ensures that value is filled completely.
  T value;
  static_assert(sizeof(bits) == sizeof(T));
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

// Strings with embedded zero bytes are given a length, because a bare literal would end at the
// first zero. The integer byte strings are little-endian: 499 is 0x1F3, stored as F3 01 00 00.
const KnownEntry kKnownEntries[] = {
    {0, 0, Present(std::string(1, '\1'))},
    {0, 1, Present(std::string(1, '\0'))},
    {1, 499, Present(std::string("\xF3\x01\0\0", 4))},
    {2, 0, {1, 0, ValueBytes(int64_t{0})}},
    {2, 1, {1, 1, ValueBytes(int64_t{1'000'000'000'000})}},
    {2, 998, {1, 0, ValueBytes(int64_t{998'000'000'000'000})}},
    {2, 999, {1, 1, ValueBytes(int64_t{999'000'000'000'000})}},
    {3, 0, Present(std::string("\0\0\0\0\1\0\0\0\2\0\0\0", 12))},
    {3, 499, Present(std::string("\xF3\1\0\0\xF4\1\0\0\xF5\1\0\0", 12))},
    {4, 0, Present(ValueBytes(0.0F))},
    {4, 1, Present(ValueBytes(FromBits<float>(uint32_t{0x3F8CCCCD})))},
    {4, 3, Present(ValueBytes(FloatAbove(3.3F)))},
    {4, 7, Present(ValueBytes(FloatAbove(7.7F)))},
    {4, 499, Present(ValueBytes(548.9F))},
    {5, 1, Present(ValueBytes(FromBits<double>(uint64_t{0x3FF1C71C6ECB8FB6})))},
    {5, 3, Present(ValueBytes(3.3333333))},
    {5, 5, Present(ValueBytes(DoubleAbove(5.5555555)))},
    {6, 0, {1, 0, "parquet000"}},
    {6, 1, {0, 0, std::nullopt}},
    {6, 100, {1, 0, "parquet100"}},
    {6, 498, {1, 0, "parquet498"}},
    {6, 499, {0, 0, std::nullopt}},
    {7, 255, Present(std::string(10, '\xFF'))},
    {7, 256, Present(std::string(10, '\0'))},
    {7, 499, Present(std::string(10, '\xF3'))},
};

TEST_F(ExampleFile, KnownEntries) {
  ASSERT_NE(reader_, nullptr);
  std::vector<std::vector<Entry>> columns;
  // Each column is read once up front, as several known entries share a column.
  for (int c = 0; c < 8; ++c) columns.push_back(Column(c));
  for (const KnownEntry& known : kKnownEntries) {
    const std::vector<Entry>& entries = columns[known.column];
    ASSERT_LT(known.index, static_cast<int64_t>(entries.size()));
    EXPECT_EQ(entries[known.index], known.expected)
        << "column " << known.column << " entry " << known.index;
  }
}

}  // namespace
}  // namespace reader_writer_test
