// Logical types: columns annotated with each of the format's logical types,
// read back with their annotation, every value, and footer statistics in
// the order the type gives its values, not the order of its physical type.
//
// Every file has 200 rows (i = 0..199); every column is optional and null
// where i % 9 == 4. The columns' values in row i:
//
// logical-type.strings
//   string (STRING): "é<i>" where i % 3 == 0, else "s<i>" ("é0", "s1", "s2")
//   enum (ENUM): CLUBS, DIAMONDS, HEARTS, SPADES by i % 4
//   json (JSON): {"row": <i>} where i is even, else [<i>, "é"]
//   bson (BSON): the document {"i": (i - 100) * 1000} as an int32: bytes
//     0c 00 00 00 10 69 00, the int32 little-endian, 00
//   uuid (UUID, fixed 16 bytes): byte k (0..15) is (i + 16 * k) % 256
// logical-type.float16
//   float16 (FLOAT16, fixed 2 bytes): (i - 100) * 0.25, an IEEE half,
//     little-endian
// logical-type.decimals (the unscaled value; 0.01 steps for scale 2)
//   decimal_int32 (DECIMAL(9,2) on INT32): (i - 100) * 1234567
//   decimal_int64 (DECIMAL(18,3) on INT64): (i - 100) * 9000000000000000
//   decimal_flba (DECIMAL(22,2) on 12 fixed bytes):
//     (i - 100) * 90000000000000000, big-endian two's complement
//   decimal_byte_array (DECIMAL(30,3) on BYTE_ARRAY): (i - 100) * 7777,
//     big-endian two's complement in the fewest bytes (1 to 3)
// logical-type.dates-and-times (_utc: adjusted to UTC; _local: not)
//   date (DATE): (i - 100) * 400 days after 1970-01-01
//   time_millis_utc, time_millis_local (TIME on INT32): i * 431999 ms
//   time_micros_utc, time_micros_local (TIME on INT64): i * 431999999 us
//   time_nanos_utc, time_nanos_local (TIME on INT64): i * 431999999999 ns
//   timestamp_millis_utc, timestamp_millis_local (TIMESTAMP):
//     (i - 100) * 31536000000 ms after 1970-01-01 00:00:00
//   timestamp_micros_utc, timestamp_micros_local: (i - 100) * 31536000000000 us
//   timestamp_nanos_utc, timestamp_nanos_local:
//     (i - 100) * 31536000000000000 ns
// logical-type.integers
//   int8 (INT(8, signed) on INT32): i - 100
//   int16 (INT(16, signed)): i * 300 - 30000
//   int32 (INT(32, signed)): i * 20000000 - 2000000000
//   int64 (INT(64, signed) on INT64): (i - 100) * 90000000000000000
//   uint8 (INT(8, unsigned) on INT32): i + 56
//   uint16 (INT(16, unsigned)): i * 329
//   uint32 (INT(32, unsigned)): i * 21000000, above 2^31 - 1 from row 103
//   uint64 (INT(64, unsigned) on INT64): i * 92000000000000000, above
//     2^63 - 1 from row 101
// logical-type.interval
//   interval (converted type INTERVAL, fixed 12 bytes): i months, i * 2
//     days, i * 1000 milliseconds, each a little-endian uint32
#include <arrow/util/config.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>
#include <parquet/statistics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "example_file.h"
#include "feature_cases.h"
#include "report_text.h"
#include "typed_leaves.h"

namespace capabilities {
namespace {

using parquet::ConvertedType;
using parquet::LogicalType;
using parquet::Type;
using typed_leaves::Leaf;

// Builds columns by rule, writes the columns of a case to one Parquet file in memory and checks
// what the reader gives back. A Column pairs an annotation with a rule from row number to value;
// Node makes its schema node and Entries the typed leaf that holds the values to write.
// CheckColumns writes the leaves in schema order, then takes each column through its annotation,
// its values and its statistics, with the leaf as the reference. The column's Order ties the steps
// together: it picks the comparison for min and max and the sort order the library must report. A
// failed check throws.
constexpr int64_t kRows = 200;
// Leaves 22 nulls (rows 4, 13, ... 193) and 178 values. Rows 0 and 199 are not null, so a rule
// that rises with the row has its smallest and largest values in the file and in the statistics.
bool IsNull(const int64_t i) { return i % 9 == 4; }

// How a column's values are ordered for its statistics.
enum class Order {
  kSigned,          // numbers by value
  kUnsigned,        // the physical integers read as unsigned
  kBytes,           // unsigned bytes, lexicographically
  kTwosComplement,  // big-endian two's complement integers of any length
  kFloat16,         // IEEE half-precision numbers by value
  kUndefined,       // no order: no min and max
};

// One column of a case. Exactly one of `number` and `bytes` is set, and it must suit the physical
// type: Fill calls `number` for INT32 and INT64 and `bytes` for the others, without a test for
// null.
struct Column {
  const char* name;
  const char* sql;  // what the column holds, in SQL's terms, for the report
  // Null: annotated by its converted type alone.
  std::shared_ptr<const LogicalType> logical_type;
  Type::type physical_type;
  // The width in bytes of a FIXED_LEN_BYTE_ARRAY, -1 for the other physical types.
  int length;
  // Where logical_type is null, this is also what Node annotates the column with, not just what is
  // expected back.
  ConvertedType::type converted_type;  // what the footer must give
  Order order;
  // Always 64 bits wide, also for INT32 columns: Fill narrows the result to the physical type.
  int64_t (*number)(int64_t row);     // the values of INT32 and INT64
  std::string (*bytes)(int64_t row);  // the values of byte arrays
};

// Makes an INT32 or INT64 column: no length, and no rule for bytes.
Column Numbers(const char* name, const char* sql,
               std::shared_ptr<const LogicalType> logical_type,
               const Type::type physical_type,
               const ConvertedType::type converted_type, const Order order,
               int64_t (*const rule)(int64_t)) {
  return {name,          sql,  std::move(logical_type),
          physical_type, -1,   converted_type,
          order,         rule, nullptr};
}

// Makes a BYTE_ARRAY or FIXED_LEN_BYTE_ARRAY column: no rule for numbers. `length` must be the
// size of each string the rule gives where the type is fixed, and is -1 for BYTE_ARRAY.
Column Bytes(const char* name, const char* sql,
             std::shared_ptr<const LogicalType> logical_type,
             const Type::type physical_type, const int length,
             const ConvertedType::type converted_type, const Order order,
             std::string (*const rule)(int64_t)) {
  return {name,          sql,     std::move(logical_type),
          physical_type, length,  converted_type,
          order,         nullptr, rule};
}

// Big-endian two's complement in `length` bytes, or in the fewest bytes
// that hold the value where length is 0.
std::string TwosComplement(const int64_t value, const size_t length) {
  // All 8 bytes of the value come first, the most significant at index 0; they are then trimmed or
  // padded. `length` must be 0 or at least 8, as the padding below is length - 8 bytes, an
  // unsigned difference.
  std::string bytes(8, '\0');
  for (int b = 0; b < 8; ++b) {
    // Shifting the unsigned form brings in zeros from the left for negative values too, and the
    // cast keeps the low byte.
    bytes[7 - b] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * b));
  }
  // The fewest bytes that keep the sign: 7777 is 1e 61, but 38885 is 00 97 e5, since 97 e5 alone
  // would read as negative. -7777 is e1 9f. At least one byte stays, so 0 is 00.
  if (length == 0) {
    // A leading byte goes where the next one's top bit repeats it.
    while (bytes.size() > 1 &&
           ((bytes[0] == '\0' && (bytes[1] & 0x80) == 0) ||
            (bytes[0] == '\xff' && (bytes[1] & 0x80) != 0))) {
      bytes.erase(0, 1);
    }
    return bytes;
  }
  // Sign extension: four bytes of ff go before a negative value for length 12 and four of 00
  // before the others, which leaves the number as it was.
  return std::string(length - 8, value < 0 ? '\xff' : '\0') + bytes;
}

// Puts the low byte first by shifts, so the result doesn't depend on the byte order of the
// machine. Signed callers cast to uint32_t, which gives the two's complement bits.
std::string LittleEndian32(const uint32_t value) {
  std::string bytes(4, '\0');
  for (int b = 0; b < 4; ++b) bytes[b] = static_cast<char>(value >> (8 * b));
  return bytes;
}

// An IEEE half, little-endian, for numbers it holds exactly (normal ones,
// of at most 11 significant bits).
std::string HalfBytes(const double value) {
  // The sign is bit 15, the exponent bits 10 to 14 and the fraction bits 0 to 9.
  uint16_t bits = std::signbit(value) ? 0x8000 : 0;
  // Zero has all exponent and fraction bits clear. It can't go through the formula below: frexp
  // gives it a fraction of 0, and 2 * 0 - 1 is negative.
  if (value != 0) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    // frexp gives a fraction in [0.5, 1), while a half stores 1.f times a power of two, so the
    // fraction is doubled and the exponent is one less; with the bias of 15 that makes exponent +
    // 14. Row 199 holds 24.75 = 0.7734375 * 2^5: the exponent field is 19, the fraction 0.546875 *
    // 1024 = 560, the bits 0x4e30 and the bytes 30 4e.
    bits |= static_cast<uint16_t>((exponent + 14) << 10) |
            static_cast<uint16_t>((2 * fraction - 1) * 1024);
  }
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// The way back from HalfBytes, for every half: it also takes subnormals, infinities and NaN, which
// HalfBytes doesn't make. A float holds each half exactly, so comparing the results loses nothing.
float HalfValue(const uint8_t* bytes) {
  const int bits = bytes[0] | bytes[1] << 8;
  const int exponent = (bits >> 10) & 0x1F;
  const int fraction = bits & 0x3FF;
  // With the hidden bit added, the fraction is an 11-bit integer, so the power of two is the
  // exponent less the bias of 15 and the 10 fraction bits: 0x4e30 gives (560 + 1024) * 2^(19 - 25)
  // = 24.75. Exponent 0 has no hidden bit and the fixed power 2^-24.
  const float magnitude =
      exponent == 0 ? std::ldexp(static_cast<float>(fraction), -24)
      : exponent == 31
          ? (fraction != 0 ? NAN : INFINITY)
          : std::ldexp(static_cast<float>(fraction + 1024), exponent - 25);
  return (bits & 0x8000) != 0 ? -magnitude : magnitude;
}

// The statistics of these columns compare raw bytes. The enum's min is CLUBS and its max SPADES,
// whatever numbers an application may give the names.
std::vector<Column> StringColumns() {
  return {
      Bytes("string", "VARCHAR", LogicalType::String(), Type::BYTE_ARRAY, -1,
            ConvertedType::UTF8, Order::kBytes,
            [](int64_t i) {
              // The first byte of "é" in UTF-8 is c3, above the "s" at 73, so the max is "é99" and
              // the min "s1". Compared as signed chars, every "é" would come before every "s".
              std::string text = i % 3 == 0 ? "é" : "s";
              return text.append(std::to_string(i));
            }),
      Bytes("enum", "VARCHAR", LogicalType::Enum(), Type::BYTE_ARRAY, -1,
            ConvertedType::ENUM, Order::kBytes,
            [](int64_t i) {
              static const std::array<const char*, 4> kSuits = {
                  "CLUBS", "DIAMONDS", "HEARTS", "SPADES"};
              return std::string(kSuits[i % 4]);
            }),
      Bytes("json", "JSON", LogicalType::JSON(), Type::BYTE_ARRAY, -1,
            ConvertedType::JSON, Order::kBytes,
            [](int64_t i) {
              // Numbers inside the text compare as text: the max is row 98's object, not row
              // 198's, and the min is row 1's array.
              std::string text = i % 2 == 0 ? "{\"row\": " : "[";
              text.append(std::to_string(i));
              return text.append(i % 2 == 0 ? "}" : ", \"é\"]");
            }),
      Bytes("bson", "BLOB", LogicalType::BSON(), Type::BYTE_ARRAY, -1,
            ConvertedType::BSON, Order::kBytes,
            [](int64_t i) {
              // The length 7 is needed because the literal holds zero bytes: a string made from
              // the pointer alone would end after its first byte. 7 + 4 + 1 bytes make the 12 that
              // the document's first field states.
              return std::string("\x0c\0\0\0\x10i\0", 7) +
                     LittleEndian32(static_cast<uint32_t>((i - 100) * 1000)) +
                     std::string(1, '\0');
            }),
      Bytes("uuid", "UUID", LogicalType::UUID(), Type::FIXED_LEN_BYTE_ARRAY, 16,
            ConvertedType::NONE, Order::kBytes,
            [](int64_t i) {
              std::string bytes(16, '\0');
              for (int k = 0; k < 16; ++k) {
                // Byte 0 is the row number itself, so the values rise with the row under an
                // unsigned comparison. From row 128 on it is above 7f, where signed chars would
                // turn the order around.
                bytes[k] = static_cast<char>((i + 16 * k) % 256);
              }
              return bytes;
            }),
  };
}

// The same kind of number in each of the physical types a decimal may have. The first two compare
// as plain integers; the byte arrays need kTwosComplement, as bytes compared unsigned would put
// negative numbers above positive ones.
std::vector<Column> DecimalColumns() {
  return {
      Numbers("decimal_int32", "DECIMAL(9,2)", LogicalType::Decimal(9, 2),
              Type::INT32, ConvertedType::DECIMAL, Order::kSigned,
              [](int64_t i) { return (i - 100) * 1234567; }),
      Numbers("decimal_int64", "DECIMAL(18,3)", LogicalType::Decimal(18, 3),
              Type::INT64, ConvertedType::DECIMAL, Order::kSigned,
              [](int64_t i) { return (i - 100) * 9'000'000'000'000'000; }),
      Bytes("decimal_flba", "DECIMAL(22,2)", LogicalType::Decimal(22, 2),
            Type::FIXED_LEN_BYTE_ARRAY, 12, ConvertedType::DECIMAL,
            Order::kTwosComplement,
            [](int64_t i) {
              // The product reaches -9 * 10^18 in row 0, which still fits 64 bits, so the upper 4
              // of the 12 bytes are sign extension alone.
              return TwosComplement((i - 100) * 90'000'000'000'000'000, 12);
            }),
      Bytes("decimal_byte_array", "DECIMAL(30,3)", LogicalType::Decimal(30, 3),
            Type::BYTE_ARRAY, -1, ConvertedType::DECIMAL,
            Order::kTwosComplement,
            [](int64_t i) { return TwosComplement((i - 100) * 7777, 0); }),
  };
}

// Each time stays within one day: row 199 is 85,967,801 ms of 86,400,000, and likewise in the
// finer units. The timestamps step by 365 days and reach about 3.15 * 10^18 ns either side of
// 1970, within an INT64. Local and nanosecond columns expect the converted type NONE, as no legacy
// type can express them.
std::vector<Column> DateAndTimeColumns() {
  constexpr auto kMillis = LogicalType::TimeUnit::MILLIS;
  constexpr auto kMicros = LogicalType::TimeUnit::MICROS;
  constexpr auto kNanos = LogicalType::TimeUnit::NANOS;
  // The legacy converted types stand for times adjusted to UTC, in
  // milliseconds or microseconds.
  return {
      Numbers("date", "DATE", LogicalType::Date(), Type::INT32,
              ConvertedType::DATE, Order::kSigned,
              [](int64_t i) { return (i - 100) * 400; }),
      Numbers("time_millis_utc", "TIME(MILLIS, UTC)",
              LogicalType::Time(true, kMillis), Type::INT32,
              ConvertedType::TIME_MILLIS, Order::kSigned,
              [](int64_t i) { return i * 431'999; }),
      Numbers("time_millis_local", "TIME(MILLIS)",
              LogicalType::Time(false, kMillis), Type::INT32,
              ConvertedType::NONE, Order::kSigned,
              [](int64_t i) { return i * 431'999; }),
      Numbers("time_micros_utc", "TIME(MICROS, UTC)",
              LogicalType::Time(true, kMicros), Type::INT64,
              ConvertedType::TIME_MICROS, Order::kSigned,
              [](int64_t i) { return i * 431'999'999; }),
      Numbers("time_micros_local", "TIME(MICROS)",
              LogicalType::Time(false, kMicros), Type::INT64,
              ConvertedType::NONE, Order::kSigned,
              [](int64_t i) { return i * 431'999'999; }),
      Numbers("time_nanos_utc", "TIME(NANOS, UTC)",
              LogicalType::Time(true, kNanos), Type::INT64, ConvertedType::NONE,
              Order::kSigned, [](int64_t i) { return i * 431'999'999'999; }),
      Numbers("time_nanos_local", "TIME(NANOS)",
              LogicalType::Time(false, kNanos), Type::INT64,
              ConvertedType::NONE, Order::kSigned,
              [](int64_t i) { return i * 431'999'999'999; }),
      Numbers("timestamp_millis_utc", "TIMESTAMP(MILLIS, UTC)",
              LogicalType::Timestamp(true, kMillis), Type::INT64,
              ConvertedType::TIMESTAMP_MILLIS, Order::kSigned,
              [](int64_t i) { return (i - 100) * 31'536'000'000; }),
      Numbers("timestamp_millis_local", "TIMESTAMP(MILLIS)",
              LogicalType::Timestamp(false, kMillis), Type::INT64,
              ConvertedType::NONE, Order::kSigned,
              [](int64_t i) { return (i - 100) * 31'536'000'000; }),
      Numbers("timestamp_micros_utc", "TIMESTAMP(MICROS, UTC)",
              LogicalType::Timestamp(true, kMicros), Type::INT64,
              ConvertedType::TIMESTAMP_MICROS, Order::kSigned,
              [](int64_t i) { return (i - 100) * 31'536'000'000'000; }),
      Numbers("timestamp_micros_local", "TIMESTAMP(MICROS)",
              LogicalType::Timestamp(false, kMicros), Type::INT64,
              ConvertedType::NONE, Order::kSigned,
              [](int64_t i) { return (i - 100) * 31'536'000'000'000; }),
      Numbers("timestamp_nanos_utc", "TIMESTAMP(NANOS, UTC)",
              LogicalType::Timestamp(true, kNanos), Type::INT64,
              ConvertedType::NONE, Order::kSigned,
              [](int64_t i) { return (i - 100) * 31'536'000'000'000'000; }),
      Numbers("timestamp_nanos_local", "TIMESTAMP(NANOS)",
              LogicalType::Timestamp(false, kNanos), Type::INT64,
              ConvertedType::NONE, Order::kSigned,
              [](int64_t i) { return (i - 100) * 31'536'000'000'000'000; }),
  };
}

// Each rule stays within its annotated width: int8 runs from -100 to 99, uint8 from 56 to 255,
// uint16 from 0 to 65471. The unsigned ones sit in signed physical integers, and just uint32 and
// uint64 get large enough to turn negative there, which is where signed and unsigned statistics
// differ.
std::vector<Column> IntegerColumns() {
  return {
      Numbers("int8", "TINYINT", LogicalType::Int(8, true), Type::INT32,
              ConvertedType::INT_8, Order::kSigned,
              [](int64_t i) { return i - 100; }),
      Numbers("int16", "SMALLINT", LogicalType::Int(16, true), Type::INT32,
              ConvertedType::INT_16, Order::kSigned,
              [](int64_t i) { return i * 300 - 30'000; }),
      Numbers("int32", "INTEGER", LogicalType::Int(32, true), Type::INT32,
              ConvertedType::INT_32, Order::kSigned,
              [](int64_t i) { return i * 20'000'000 - 2'000'000'000; }),
      Numbers("int64", "BIGINT", LogicalType::Int(64, true), Type::INT64,
              ConvertedType::INT_64, Order::kSigned,
              [](int64_t i) { return (i - 100) * 90'000'000'000'000'000; }),
      Numbers("uint8", "UTINYINT", LogicalType::Int(8, false), Type::INT32,
              ConvertedType::UINT_8, Order::kUnsigned,
              [](int64_t i) { return i + 56; }),
      Numbers("uint16", "USMALLINT", LogicalType::Int(16, false), Type::INT32,
              ConvertedType::UINT_16, Order::kUnsigned,
              [](int64_t i) { return i * 329; }),
      Numbers("uint32", "UINTEGER", LogicalType::Int(32, false), Type::INT32,
              ConvertedType::UINT_32, Order::kUnsigned,
              [](int64_t i) { return i * 21'000'000; }),
      Numbers("uint64", "UBIGINT", LogicalType::Int(64, false), Type::INT64,
              ConvertedType::UINT_64, Order::kUnsigned,
              [](int64_t i) {
                // Multiplied unsigned, since the product passes 2^63 - 1 from row 101 on and
                // signed overflow is undefined. Row 199 gives 18,308,000,000,000,000,000, still
                // below 2^64; the cast then keeps the bits.
                return static_cast<int64_t>(static_cast<uint64_t>(i) *
                                            92'000'000'000'000'000ULL);
              }),
  };
}

// ---------------------------------------------------------------------
// The statistics' order.

// a before b, as big-endian two's complement integers of any lengths.
bool TwosComplementBefore(const uint8_t* a, const int64_t a_length,
                          const uint8_t* b, const int64_t b_length) {
  // Both numbers are read as if sign-extended to the longer length, without a copy. Compared byte
  // by byte from the front as they stand, 38885 (00 97 e5) would come before 7777 (1e 61).
  const int64_t length = std::max(a_length, b_length);
  // Byte k of the value sign-extended to `length` bytes.
  const auto byte = [length](const uint8_t* bytes, const int64_t n,
                             const int64_t k) -> int {
    // The shorter number has `pad` bytes in front that aren't stored; each is ff or 00 after its
    // sign. An array of no bytes counts as zero.
    const int64_t pad = length - n;
    if (k >= pad) return bytes[k - pad];
    return n > 0 && (bytes[0] & 0x80) != 0 ? 0xFF : 0x00;
  };
  for (int64_t k = 0; k < length; ++k) {
    // The leading byte's top bit is the sign: flipped, bytes compare
    // unsigned.
    const int flip = k == 0 ? 0x80 : 0;
    // For -7777 against 38885 the leading bytes are ff, by extension, and 00; flipped they are 7f
    // and 80, so the negative number comes first.
    const int x = byte(a, a_length, k) ^ flip;
    const int y = byte(b, b_length, k) ^ flip;
    if (x != y) return x < y;
  }
  // Equal numbers are not before each other, even at different lengths. std::min_element and
  // std::max_element need such a strict order.
  return false;
}

bool BytesBefore(const uint8_t* a, const int64_t a_length, const uint8_t* b,
                 const int64_t b_length) {
  // memcmp compares bytes as unsigned over the shared length. Where that part is the same, the
  // shorter array comes first, so "s1" is before "s10".
  const int order =
      std::memcmp(a, b, static_cast<size_t>(std::min(a_length, b_length)));
  return order < 0 || (order == 0 && a_length < b_length);
}

template <typename DType>
bool Before(const Order order, const Leaf<DType>& leaf,
            const typename DType::c_type& a, const typename DType::c_type& b) {
  using Value = typename DType::c_type;
  // For integers only kUnsigned needs a cast. uint32's row 199, 4179000000, is held as -115967296:
  // a signed comparison would make row 102 the max and row 104 the min.
  if constexpr (std::is_integral_v<Value>) {
    using Unsigned = std::make_unsigned_t<Value>;
    return order == Order::kUnsigned
               ? static_cast<Unsigned>(a) < static_cast<Unsigned>(b)
               : a < b;
  } else {
    // A fixed-length value carries just a pointer, so its length comes from the leaf; a ByteArray
    // brings its own. The branch on the type is settled at compile time because FLBA has no `len`
    // to name.
    int64_t a_length = leaf.length();
    int64_t b_length = leaf.length();
    if constexpr (std::is_same_v<DType, parquet::ByteArrayType>) {
      a_length = a.len;
      b_length = b.len;
    }
    // Orders without a case of their own, kBytes among them, compare as unsigned bytes.
    switch (order) {
      case Order::kTwosComplement:
        return TwosComplementBefore(a.ptr, a_length, b.ptr, b_length);
      case Order::kFloat16:
        return HalfValue(a.ptr) < HalfValue(b.ptr);
      default:
        return BytesBefore(a.ptr, a_length, b.ptr, b_length);
    }
  }
}

// A min or max as the column's order reads it.
template <typename DType>
std::string ShowOrdered(const Order order, const Leaf<DType>& leaf,
                        const typename DType::c_type& value) {
  using Value = typename DType::c_type;
  // Serves the failure messages of CheckStatistics. A value is shown as its order reads it, so
  // that a wrong min or max in uint32 doesn't appear as a negative number.
  if constexpr (std::is_integral_v<Value>) {
    if (order == Order::kUnsigned) {
      return std::to_string(static_cast<std::make_unsigned_t<Value>>(value));
    }
  } else {
    if constexpr (std::is_same_v<DType, parquet::FLBAType>) {
      if (order == Order::kFloat16) {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%g",
                      static_cast<double>(HalfValue(value.ptr)));
        return text.data();
      }
    }
    int64_t length = leaf.length();
    if constexpr (std::is_same_v<DType, parquet::ByteArrayType>) {
      length = value.len;
    }
    // A decimal's unscaled number where it fits 64 bits, and its bytes.
    if (order == Order::kTwosComplement && length > 0 && length <= 8) {
      // Starting from all ones for a negative number extends its sign as the bytes are shifted in:
      // e1 9f ends as -7777. Starting from zero it would read as 57759.
      uint64_t number = (value.ptr[0] & 0x80) != 0 ? ~uint64_t{0} : 0;
      for (int64_t k = 0; k < length; ++k) {
        number = number << 8 | value.ptr[k];
      }
      return std::to_string(static_cast<int64_t>(number)) + " (" +
             typed_leaves::ShowBytes(value.ptr, length) + ")";
    }
    // Longer decimals, such as the 12 bytes of decimal_flba, don't fit the 64-bit number and are
    // shown by their bytes alone.
    if (order == Order::kTwosComplement) {
      return typed_leaves::ShowBytes(value.ptr, length);
    }
  }
  return leaf.Show(value);
}

const char* OrderName(const Order order) {
  switch (order) {
    case Order::kSigned:
      return "signed";
    case Order::kUnsigned:
      return "unsigned";
    case Order::kBytes:
      return "unsigned bytewise";
    case Order::kTwosComplement:
      return "two's complement";
    case Order::kFloat16:
      return "half-precision";
    case Order::kUndefined:
      break;
  }
  return "undefined";
}

// Maps an Order to the coarser one the library keeps for a column. Two's complement and
// half-precision both count as SIGNED there, so this can't tell them from plain signed integers;
// the comparison of min and max in CheckStatistics does.
parquet::SortOrder::type SortOrderOf(const Order order) {
  switch (order) {
    case Order::kUnsigned:
    case Order::kBytes:
      return parquet::SortOrder::UNSIGNED;
    case Order::kUndefined:
      return parquet::SortOrder::UNKNOWN;
    default:
      return parquet::SortOrder::SIGNED;
  }
}

const char* SortOrderName(const parquet::SortOrder::type order) {
  switch (order) {
    case parquet::SortOrder::SIGNED:
      return "SIGNED";
    case parquet::SortOrder::UNSIGNED:
      return "UNSIGNED";
    default:
      return "UNKNOWN";
  }
}

// What ColumnChunkMetaData::encoded_statistics() gives, where the release
// has it: the statistics read out whatever the column's order.
template <typename Chunk>
auto EncodedStatistics(const Chunk& chunk, int)
    -> decltype(chunk.encoded_statistics(), std::string()) {
  // This overload takes part just where Chunk has encoded_statistics(): the return type names the
  // call, and if that doesn't compile the overload drops out. The type is std::string, the last
  // operand of the comma.
  const std::shared_ptr<parquet::EncodedStatistics> encoded =
      chunk.encoded_statistics();
  if (!encoded || !encoded->is_set()) return "; encoded statistics: none";
  // One of the two is enough to fail, unlike HasMinMax(), which stands for both together.
  if (encoded->has_min || encoded->has_max) {
    throw CheckFailure(chunk.path_in_schema()->ToDotString() +
                       ": the footer has a min or max for a type without an "
                       "order");
  }
  return "; encoded statistics: no min and max";
}
// The fallback. The caller passes 0, an int, so the overload above is the better match where it
// exists, and this one, which needs a conversion to long, is taken otherwise. It adds nothing to
// the report.
template <typename Chunk>
std::string EncodedStatistics(const Chunk&, long) {
  return "";
}

// The footer's min and max against the values written, in the column's
// order; for a column without an order, what the footer has instead.
template <typename DType>
std::string CheckStatistics(const Column& column, const Leaf<DType>& leaf,
                            const parquet::ColumnChunkMetaData& chunk) {
  const std::string name = column.name;
  // The leaf's values are without the nulls, so the difference is the null count: 200 - 178 = 22.
  const int64_t nulls = kRows - static_cast<int64_t>(leaf.values().size());
  const std::shared_ptr<parquet::Statistics> statistics =
      chunk.is_stats_set() ? chunk.statistics() : nullptr;
  // A column without an order passes with or without statistics, as long as they have no min and
  // max. What was found is returned as text for the report; a column with an order returns an
  // empty string when all matches.
  if (column.order == Order::kUndefined) {
    std::string found = "no statistics read back";
    if (statistics && statistics->HasMinMax()) {
      throw CheckFailure(name +
                         ": the footer has a min and max for a type without "
                         "an order");
    }
    if (statistics) {
      found = "a null count of " + std::to_string(statistics->null_count()) +
              ", no min and max";
    }
    return found + EncodedStatistics(chunk, 0);
  }
  if (!statistics || !statistics->HasMinMax()) {
    throw CheckFailure(name + ": the footer has no min and max");
  }
  if (statistics->null_count() != nulls) {
    throw CheckFailure(name + ": the footer's null count is " +
                       std::to_string(statistics->null_count()) + ", not " +
                       std::to_string(nulls));
  }
  using Value = typename DType::c_type;
  const std::vector<Value>& values = leaf.values();
  const auto before = [&](const Value& a, const Value& b) {
    return Before(column.order, leaf, a, b);
  };
  // The expected extremes are worked out from the written values with the same order for both. The
  // iterators are dereferenced directly, so there must be at least one value that isn't null.
  const Value& min = *std::min_element(values.begin(), values.end(), before);
  const Value& max = *std::max_element(values.begin(), values.end(), before);
  // The static_cast checks nothing at run time: DType must be the column's physical type, which
  // holds as Entries picks the leaf's type by it.
  const auto& typed =
      static_cast<const parquet::TypedStatistics<DType>&>(*statistics);
  // Half-precision numbers compare by value, as -0 and +0 are one.
  const auto equal = [&](const Value& a, const Value& b) {
    if constexpr (std::is_same_v<DType, parquet::FLBAType>) {
      if (column.order == Order::kFloat16) {
        return HalfValue(a.ptr) == HalfValue(b.ptr);
      }
    }
    return leaf.Same(a, b);
  };
  // Both ends are compared before anything is thrown, so the message shows the full pair found and
  // the full pair expected.
  if (!equal(typed.min(), min) || !equal(typed.max(), max)) {
    throw CheckFailure(name + ": the footer's min and max are " +
                       ShowOrdered(column.order, leaf, typed.min()) + " and " +
                       ShowOrdered(column.order, leaf, typed.max()) + ", not " +
                       ShowOrdered(column.order, leaf, min) + " and " +
                       ShowOrdered(column.order, leaf, max) + " (" +
                       OrderName(column.order) + " order)");
  }
  return "";
}

using AnyLeaf =
    std::variant<Leaf<parquet::Int32Type>, Leaf<parquet::Int64Type>,
                 Leaf<parquet::ByteArrayType>, Leaf<parquet::FLBAType>>;

// Adds one entry per row, null or not, so the leaf covers all kRows rows. The branch on kBytes is
// taken at compile time, and the rule pointer it doesn't use may be null.
template <typename DType>
AnyLeaf Fill(Leaf<DType> leaf, const Column& column) {
  for (int64_t i = 0; i < kRows; ++i) {
    if (IsNull(i)) {
      leaf.Null(0, 0);
    } else if constexpr (Leaf<DType>::kBytes) {
      leaf.AddBytes(column.bytes(i));
    } else {
      // Narrowing to INT32 keeps the low 32 bits, which is how an unsigned value above 2^31 - 1 is
      // stored: 4179000000 becomes -115967296.
      leaf.Add(static_cast<typename DType::c_type>(column.number(i)));
    }
  }
  return leaf;
}

// Turns the physical type, known at run time, into a leaf type known at compile time; from here on
// std::visit recovers it. Types without a case are taken as fixed-length, so a new physical type
// needs its own case here and a place in AnyLeaf.
AnyLeaf Entries(const Column& column) {
  switch (column.physical_type) {
    case Type::INT32:
      return Fill(Leaf<parquet::Int32Type>(column.name, 1, 0), column);
    case Type::INT64:
      return Fill(Leaf<parquet::Int64Type>(column.name, 1, 0), column);
    case Type::BYTE_ARRAY:
      return Fill(Leaf<parquet::ByteArrayType>(column.name, 1, 0), column);
    default:
      return Fill(Leaf<parquet::FLBAType>(column.name, 1, 0, column.length),
                  column);
  }
}

// The two overloads of Make differ in the annotation they take: a converted type alone, or a
// logical type, from which the library derives the converted one. CheckAnnotation compares both
// kinds after reading.
parquet::schema::NodePtr Node(const Column& column) {
  if (!column.logical_type) {
    return parquet::schema::PrimitiveNode::Make(
        column.name, parquet::Repetition::OPTIONAL, column.physical_type,
        column.converted_type, column.length);
  }
  return parquet::schema::PrimitiveNode::Make(
      column.name, parquet::Repetition::OPTIONAL, column.logical_type,
      column.physical_type, column.length);
}

// The annotation the file's schema gives the column.
void CheckAnnotation(const Column& column,
                     const parquet::ColumnDescriptor& descriptor) {
  const std::string name = column.name;
  // For a column annotated by its converted type alone, the reader still reports a logical type,
  // the one that converted type stands for, so the expectation is derived in the same way.
  const std::shared_ptr<const LogicalType> wanted =
      column.logical_type
          ? column.logical_type
          : LogicalType::FromConvertedType(column.converted_type);
  const std::shared_ptr<const LogicalType>& found = descriptor.logical_type();
  if (!found || !found->Equals(*wanted)) {
    throw CheckFailure(name + ": the schema gives the logical type " +
                       (found ? found->ToString() : "none") + ", not " +
                       wanted->ToString());
  }
  // Compared on its own, because different logical types share NONE: time_millis_local must give
  // NONE where time_millis_utc gives TIME_MILLIS.
  if (descriptor.converted_type() != column.converted_type) {
    throw CheckFailure(
        name + ": the schema gives the converted type " +
        parquet::ConvertedTypeToString(descriptor.converted_type()) + ", not " +
        parquet::ConvertedTypeToString(column.converted_type));
  }
  if (column.converted_type == ConvertedType::DECIMAL) {
    parquet::schema::DecimalMetadata decimal{};
    // Called for what it writes to `decimal`, the precision and scale of the expected type, such
    // as 9 and 2 for decimal_int32; the converted type it returns was checked above.
    wanted->ToConvertedType(&decimal);
    if (descriptor.type_precision() != decimal.precision ||
        descriptor.type_scale() != decimal.scale) {
      throw CheckFailure(name + ": the schema gives DECIMAL(" +
                         std::to_string(descriptor.type_precision()) + "," +
                         std::to_string(descriptor.type_scale()) + ")");
    }
  }
  // The sort order decides how the library compares values for min and max, so a mismatch is
  // reported here, by name, before CheckStatistics would show it as wrong numbers.
  if (descriptor.sort_order() != SortOrderOf(column.order)) {
    throw CheckFailure(name + ": the library orders it " +
                       SortOrderName(descriptor.sort_order()) + ", not " +
                       SortOrderName(SortOrderOf(column.order)));
  }
  // The writer names the type's own order for every column.
  if (descriptor.column_order().get_order() !=
      parquet::ColumnOrder::TYPE_DEFINED_ORDER) {
    throw CheckFailure(name +
                       ": the footer does not give the column the order of "
                       "its type");
  }
}

// Runs one case from columns to Result. fields, leaves and columns share one index per column, and
// the loops below rely on that.
Result CheckColumns(const FeatureContext& context,
                    const std::vector<Column>& columns) {
  parquet::schema::NodeVector fields;
  std::vector<AnyLeaf> leaves;
  for (const Column& column : columns) {
    fields.push_back(Node(column));
    leaves.push_back(Entries(column));
  }
  const std::shared_ptr<arrow::Buffer> file = typed_leaves::WriteInMemory(
      typed_leaves::Root(fields), parquet::WriterProperties::Builder().build(),
      [&](parquet::RowGroupWriter& row_group) {
        for (const AnyLeaf& leaf : leaves) {
          std::visit(
              [&](const auto& l) {
                // NextColumn hands out the column writers in schema order, one for each call, so
                // the leaves must be written in the order their nodes were added. The wrong entry
                // is passed to the write alone: the comparisons below don't get it.
                l.Write(*row_group.NextColumn(), 0, context.wrong_entry());
              },
              leaf);
        }
      });
  // Comes before the checks, so that it also happens for a file that then fails one of them.
  context.Keep(*file);

  const auto reader = OpenInMemory(file);
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  // The row and column counts come first, as the loop below indexes columns and row group 0 by
  // what was written.
  typed_leaves::CheckRows(*metadata, kRows);
  if (metadata->num_columns() != static_cast<int>(columns.size())) {
    throw CheckFailure("the file has " +
                       Count(metadata->num_columns(), "column") + ", not " +
                       std::to_string(columns.size()));
  }
  std::string described;
  std::string found;
  for (size_t c = 0; c < columns.size(); ++c) {
    const int index = static_cast<int>(c);
    const parquet::ColumnDescriptor& descriptor =
        *metadata->schema()->Column(index);
    // The steps go from the schema to the values to the footer's statistics, and the first that
    // fails ends the case by throwing. A statistics failure therefore means that the column's
    // values had already compared equal.
    std::visit([&](const auto& l) { l.CheckSchema(descriptor); }, leaves[c]);
    CheckAnnotation(columns[c], descriptor);
    std::visit([&](const auto& l) { l.Compare(*reader, index); }, leaves[c]);
    const std::string statistics = std::visit(
        [&](const auto& l) {
          // Only row group 0 is looked at, against the extremes of all the leaf's values, so the
          // file must hold its rows in a single row group.
          return CheckStatistics(columns[c], l,
                                 *metadata->RowGroup(0)->ColumnChunk(index));
        },
        leaves[c]);
    // Just columns without an order give text here, such as interval's null count, so for the
    // other cases `found` stays empty and the report has no statistics entry.
    if (!statistics.empty()) {
      found += (found.empty() ? "" : "; ") + std::string(columns[c].name) +
               ": " + statistics;
    }
    // Builds the elements of a JSON array, each a quoted string of name and SQL type, such as
    // "uuid UUID"; the brackets are added in details.
    described += std::string(c == 0 ? "" : ", ") +
                 tool_support::JsonString(std::string(columns[c].name) + " " +
                                          columns[c].sql);
  }
  std::vector<std::pair<std::string, std::string>> details = {
      {"columns", "[" + described + "]"},
      {"rows", std::to_string(kRows)},
  };
  if (!found.empty()) {
    details.emplace_back("statistics", tool_support::JsonString(found));
  }
  return {Outcome::kRoundTrip,
          Count(static_cast<int64_t>(columns.size()), "column") +
              ", annotations, values and statistics read back",
          {},
          details};
}

Result Float16(const FeatureContext& context) {
#if ARROW_VERSION >= 15000000
  return CheckColumns(
      context, {Bytes("float16", "FLOAT", LogicalType::Float16(),
                      Type::FIXED_LEN_BYTE_ARRAY, 2, ConvertedType::NONE,
                      Order::kFloat16, [](int64_t i) {
                        // The quarters from -25 to 24.75 need at most 7 significant bits, so each
                        // is exact as a half. Row 100 gives +0, not -0.
                        return HalfBytes(static_cast<double>(i - 100) * 0.25);
                      })});
#else
  static_cast<void>(context);
  // Names the function without calling it, so that compilers don't warn of an unused one in this
  // branch; HalfValue needs no such line, as Before uses it in either case.
  static_cast<void>(&HalfBytes);
  return {Outcome::kNotOffered,
          "Arrow " CAPABILITIES_ARROW_RELEASE
          " has no FLOAT16 logical type: Parquet files have it from Arrow "
          "15.0.0 on",
          {},
          {}};
#endif
}

// The null logical type sends Node and CheckAnnotation down their converted-type branches.
// kUndefined makes CheckStatistics demand that there is no min and max, since months, days and
// milliseconds have no fixed ratio to order them by.
Result Interval(const FeatureContext& context) {
  return CheckColumns(
      context,
      {Bytes("interval", "INTERVAL", nullptr, Type::FIXED_LEN_BYTE_ARRAY, 12,
             ConvertedType::INTERVAL, Order::kUndefined, [](int64_t i) {
               // The three parts are joined with no padding to the 12 bytes declared above: row
               // 199 is 199 months, 398 days and 199000 ms.
               return LittleEndian32(static_cast<uint32_t>(i)) +
                      LittleEndian32(static_cast<uint32_t>(i * 2)) +
                      LittleEndian32(static_cast<uint32_t>(i * 1000));
             })});
}

}  // namespace

// The column lists are built inside the lambdas, when a case runs, so listing the cases makes no
// columns. Float16 and Interval build their single column themselves.
std::vector<FeatureCase> LogicalTypeCases() {
  return {
      {"logical-type", "strings",
       [](const FeatureContext& c) {
         return CheckColumns(c, StringColumns());
       }},
      {"logical-type", "float16", &Float16},
      {"logical-type", "decimals",
       [](const FeatureContext& c) {
         return CheckColumns(c, DecimalColumns());
       }},
      {"logical-type", "dates-and-times",
       [](const FeatureContext& c) {
         return CheckColumns(c, DateAndTimeColumns());
       }},
      {"logical-type", "integers",
       [](const FeatureContext& c) {
         return CheckColumns(c, IntegerColumns());
       }},
      {"logical-type", "interval", &Interval},
  };
}

}  // namespace capabilities
