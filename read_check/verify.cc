#include "verify.h"

#include <arrow/io/file.h>
#include <arrow/util/config.h>
#include <parquet/column_page.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "guards.h"
#include "show_values.h"
#include "thrift_compact.h"

// 11.0 has the header (the index's own classes) but no reader of it.
#if __has_include(<parquet/page_index.h>) && ARROW_VERSION >= 12000000
#include <parquet/page_index.h>
#define READ_CHECK_PAGE_INDEX 1
#endif
#if __has_include(<parquet/bloom_filter_reader.h>)
#include <parquet/bloom_filter.h>
#include <parquet/bloom_filter_reader.h>
#define READ_CHECK_BLOOM_FILTERS 1
#endif
#if __has_include(<parquet/size_statistics.h>)
#include <parquet/size_statistics.h>
#define READ_CHECK_SIZE_STATISTICS 1
#endif

namespace read_check {
namespace {

// The format's words that a notice quotes, so that a reader of the report
// knows which notices the format forbids and which it only allows.
constexpr char kNoPadding[] =
    "the format: \"No padding is allowed in the data page\"";

// Distinct values counted per chunk at most, and their bytes; past either
// the chunk's distinct_count is not checked, so that memory stays bounded.
constexpr size_t kDistinctLimit = size_t{1} << 20;
constexpr size_t kDistinctBytes = size_t{64} << 20;

// Hashes probed per bloom filter to measure its false-positive rate.
constexpr int kBloomProbes = 4096;

// The min and max of a run of values (NaN left out, as the format asks),
// kept in the column's own type so that each value costs one comparison or
// two through the library's comparator and no copy unless it is a new bound.
class BoundsTracker {
 public:
  virtual ~BoundsTracker() = default;
  virtual void Take(std::string_view value) = 0;
  // The bounds, as bytes, into `min` and `max` where there was a value; the
  // next run begins afresh.
  virtual void Flush(std::optional<std::string>& min,
                     std::optional<std::string>& max) = 0;
};

// How one column's values compare, show and measure, from their bytes (as
// leaf_columns.h gives them, which is also how the statistics, the page
// index and the bloom filters encode them).
class ColumnValues {
 public:
  virtual ~ColumnValues() = default;
  // For an ordered column.
  virtual std::unique_ptr<BoundsTracker> Tracker() const = 0;
  // Whether the bytes are a value of the type at all.
  virtual bool Valid(std::string_view value) const = 0;
  // In the column's sort order, through the library's comparator; null when
  // the column has none.
  virtual bool Less(std::string_view a, std::string_view b) const = 0;
  virtual bool Ordered() const = 0;
  virtual std::string Show(std::string_view value) const = 0;
};

template <typename DType>
class TypedValues : public ColumnValues {
 public:
  using T = typename DType::c_type;
  explicit TypedValues(const parquet::ColumnDescriptor& column)
      : length_(column.type_length()) {
    if (column.sort_order() != parquet::SortOrder::UNKNOWN) {
      comparator_ = std::static_pointer_cast<parquet::TypedComparator<DType>>(
          parquet::Comparator::Make(&column));
    }
  }
  bool Valid(const std::string_view value) const override {
    if constexpr (std::is_same_v<T, parquet::ByteArray>) {
      return true;
    } else if constexpr (std::is_same_v<T, parquet::FixedLenByteArray>) {
      return value.size() == static_cast<size_t>(length_);
    } else if constexpr (std::is_same_v<T, bool>) {
      return value.size() == 1;
    } else {
      return value.size() == sizeof(T);
    }
  }
  bool Ordered() const override { return comparator_ != nullptr; }
  bool Less(const std::string_view a, const std::string_view b) const override {
    return comparator_->Compare(Decode(a), Decode(b));
  }
  std::unique_ptr<BoundsTracker> Tracker() const override {
    return std::make_unique<Bounds>(*this);
  }
  std::string Show(const std::string_view value) const override {
    if (!Valid(value)) {
      return std::to_string(value.size()) + " bytes " +
             example_columns::ShowBytes(
                 reinterpret_cast<const uint8_t*>(value.data()),
                 static_cast<int64_t>(value.size()));
    }
    if constexpr (std::is_same_v<T, parquet::FixedLenByteArray>) {
      return example_columns::ShowBytes(
          reinterpret_cast<const uint8_t*>(value.data()), length_);
    } else {
      return example_columns::Show(Decode(value));
    }
  }

 private:
  T Decode(const std::string_view value) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    if constexpr (std::is_same_v<T, parquet::ByteArray>) {
      return parquet::ByteArray(static_cast<uint32_t>(value.size()), bytes);
    } else if constexpr (std::is_same_v<T, parquet::FixedLenByteArray>) {
      return parquet::FixedLenByteArray(bytes);
    } else if constexpr (std::is_same_v<T, bool>) {
      return bytes[0] != 0;
    } else {
      T decoded;
      std::memcpy(&decoded, bytes, sizeof decoded);
      return decoded;
    }
  }

 public:
  // A bound's bytes and its decoded value, which for the byte arrays points
  // into the bytes; the others' bytes are at most twelve, kept in place.
  static constexpr bool kByteArray =
      std::is_same_v<T, parquet::ByteArray> ||
      std::is_same_v<T, parquet::FixedLenByteArray>;
  struct Bound {
    std::conditional_t<kByteArray, std::string, std::array<char, 12>> bytes;
    size_t size = 0;
    T value{};
  };

  class Bounds final : public BoundsTracker {
   public:
    explicit Bounds(const TypedValues& values)
        : values_(values), comparator_(*values.comparator_) {}
    void Take(const std::string_view value) override {
      const T decoded = values_.Decode(value);
      if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(decoded)) return;
      }
      if constexpr (std::is_same_v<T, bool>) {
        // A value equal to a bound moves neither: with both seen, no
        // BOOLEAN can.
        if (any_ && (decoded == min_.value || decoded == max_.value)) return;
      }
      if (!any_) {
        any_ = true;
        Set(min_, value);
        Set(max_, value);
      } else if (comparator_.Compare(decoded, min_.value)) {
        Set(min_, value);
      } else if (comparator_.Compare(max_.value, decoded)) {
        Set(max_, value);
      }
    }
    void Flush(std::optional<std::string>& min,
               std::optional<std::string>& max) override {
      if (!any_) return;
      any_ = false;
      min = std::string(min_.bytes.data(), min_.size);
      max = std::string(max_.bytes.data(), max_.size);
    }

   private:
    void Set(Bound& bound, const std::string_view value) const {
      if constexpr (kByteArray) {
        bound.bytes.assign(value);
      } else {
        std::memcpy(bound.bytes.data(), value.data(),
                    std::min(value.size(), bound.bytes.size()));
      }
      bound.size = value.size();
      bound.value = values_.Decode({bound.bytes.data(), bound.size});
    }
    const TypedValues& values_;
    // Not const: older releases compare through a non-const member.
    parquet::TypedComparator<DType>& comparator_;
    bool any_ = false;
    Bound min_;
    Bound max_;
  };

 private:
  int length_;
  std::shared_ptr<parquet::TypedComparator<DType>> comparator_;
};

std::unique_ptr<ColumnValues> ValuesOf(const parquet::ColumnDescriptor& c) {
  switch (c.physical_type()) {
    case parquet::Type::BOOLEAN:
      return std::make_unique<TypedValues<parquet::BooleanType>>(c);
    case parquet::Type::INT32:
      return std::make_unique<TypedValues<parquet::Int32Type>>(c);
    case parquet::Type::INT64:
      return std::make_unique<TypedValues<parquet::Int64Type>>(c);
    case parquet::Type::INT96:
      return std::make_unique<TypedValues<parquet::Int96Type>>(c);
    case parquet::Type::FLOAT:
      return std::make_unique<TypedValues<parquet::FloatType>>(c);
    case parquet::Type::DOUBLE:
      return std::make_unique<TypedValues<parquet::DoubleType>>(c);
    case parquet::Type::BYTE_ARRAY:
      return std::make_unique<TypedValues<parquet::ByteArrayType>>(c);
    default:
      return std::make_unique<TypedValues<parquet::FLBAType>>(c);
  }
}

// What the entries of one data page, or of the whole chunk, held.
struct Facts {
  int64_t entries = 0;
  int64_t values = 0;  // entries with a value
  int64_t nulls = 0;   // entries below the maximum definition level
  int64_t rows = 0;    // entries at repetition level 0
  int64_t first_row = 0;
  int first_repetition = 0;  // of the first entry; -1: none
  int64_t unencoded_bytes = 0;
  std::optional<std::string> min;  // NaN left out, as the format asks
  std::optional<std::string> max;
  std::vector<int64_t> definition_histogram;
  std::vector<int64_t> repetition_histogram;
};

// "3 entries", "1 entry".
std::string Count(const int64_t n, const std::string& one,
                  const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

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

bool HasChecksumVerification() {
  const std::vector<std::string> guards = AvailableGuards();
  return std::find(guards.begin(), guards.end(), "--verify-page-checksums") !=
         guards.end();
}

// The encodings a footer may list for a page's: the dictionary's two names
// stand for each other, and a dictionary page may be PLAIN either way.
bool Listed(const std::vector<parquet::Encoding::type>& listed,
            const parquet::Encoding::type used, const bool dictionary) {
  const auto has = [&](const parquet::Encoding::type e) {
    return std::find(listed.begin(), listed.end(), e) != listed.end();
  };
  if (has(used)) return true;
  using E = parquet::Encoding;
  if (used == E::PLAIN_DICTIONARY || used == E::RLE_DICTIONARY ||
      (dictionary && used == E::PLAIN)) {
    return has(E::PLAIN_DICTIONARY) || has(E::RLE_DICTIONARY);
  }
  return false;
}

// The bytes the values of a page take from `at`, for the encodings whose
// length follows from the values alone; nullopt for others or bytes that
// do not parse.
std::optional<int64_t> ValueBytes(const uint8_t* data, const int64_t size,
                                  const int64_t at,
                                  const parquet::Encoding::type encoding,
                                  const parquet::ColumnDescriptor& column,
                                  const int64_t values) {
  using E = parquet::Encoding;
  using P = parquet::Type;
  const P::type type = column.physical_type();
  int64_t width = 0;
  switch (type) {
    case P::INT32:
    case P::FLOAT:
      width = 4;
      break;
    case P::INT64:
    case P::DOUBLE:
      width = 8;
      break;
    case P::INT96:
      width = 12;
      break;
    case P::FIXED_LEN_BYTE_ARRAY:
      width = column.type_length();
      break;
    default:
      break;
  }
  if (encoding == E::PLAIN || encoding == E::BYTE_STREAM_SPLIT) {
    if (type == P::BOOLEAN && encoding == E::PLAIN) return (values + 7) / 8;
    if (width > 0) return values * width;
    if (type != P::BYTE_ARRAY || encoding != E::PLAIN) return std::nullopt;
    int64_t end = at;
    for (int64_t i = 0; i < values; ++i) {
      if (size - end < 4) return std::nullopt;
      uint32_t length = 0;
      std::memcpy(&length, data + end, 4);
      if (length > static_cast<uint64_t>(size - end - 4)) return std::nullopt;
      end += 4 + length;
    }
    return end - at;
  }
  if (encoding == E::RLE && type == P::BOOLEAN) {
    if (size - at < 4) return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, data + at, 4);
    return int64_t{4} + length;
  }
  if (encoding != E::PLAIN_DICTIONARY && encoding != E::RLE_DICTIONARY) {
    return std::nullopt;
  }
  // A bit width, then runs of the RLE and bit-packing hybrid until they
  // hold every value.
  if (values == 0) return size - at <= 1 ? size - at : 1;
  if (size - at < 1) return std::nullopt;
  const int bit_width = data[at];
  tool_support::CompactReader runs(data + at + 1, size - at - 1);
  int64_t decoded = 0;
  try {
    while (decoded < values) {
      const uint64_t header = runs.Varint();
      if ((header & 1) != 0) {
        const uint64_t groups = header >> 1;
        for (uint64_t b = 0; b < groups * bit_width; ++b) runs.Byte();
        decoded += static_cast<int64_t>(groups * 8);
      } else {
        for (int b = 0; b < (bit_width + 7) / 8; ++b) runs.Byte();
        decoded += static_cast<int64_t>(header >> 1);
      }
      if (header >> 1 == 0) return std::nullopt;
    }
  } catch (const tool_support::FormatError&) {
    return std::nullopt;
  }
  return 1 + runs.position();
}

}  // namespace

class FileVerifier::Impl {
 public:
  Impl(const std::string& path, Guards guards,
       const parquet::FileMetaData& metadata,
       parquet::ParquetFileReader& reader, Verification& out)
      : metadata_(metadata),
        reader_(reader),
        out_(out),
        raw_(ReadRawFooter(path)),
        checksums_(HasChecksumVerification()),
        user_verifies_checksums_(guards.verify_page_checksums),
        guards_(std::move(guards)) {
    guards_.verify_page_checksums = checksums_;
    PARQUET_ASSIGN_OR_THROW(file_, arrow::io::ReadableFile::Open(path));
  }

  // A row group of the file opened a second time, with checksum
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

  int64_t Chunk(parquet::RowGroupReader& chunk_reader, const int r, const int c,
                EntrySink& sink);
  void RowGroupRows(const int r, const int64_t said, const int64_t read,
                    const int c) {
    const std::string& column = Name(c);
    Made("counts");
    // One lie per row group: a forged num_rows disagrees with every column.
    if (said != read && lying_row_group_ != r) {
      lying_row_group_ = r;
      Lie("counts", column, r, -1,
          "the row group's num_rows is " + std::to_string(said),
          "its columns hold " + std::to_string(read) + " rows");
    }
    if (c == 0) rows_read_ += read;
  }
  void Finish() {
    Made("counts");
    if (metadata_.num_rows() != rows_read_) {
      Lie("counts", "", -1, -1,
          "the file's num_rows is " + std::to_string(metadata_.num_rows()),
          "its row groups hold " + std::to_string(rows_read_) + " rows");
    }
  }

 private:
  void Made(const std::string& check, const int64_t count = 1) {
    out_.checks += count;
    out_.made[check] += count;
  }
  void Add(const char* kind, const std::string& check,
           const std::string& column, const int r, const int page,
           std::string says, std::string holds) {
    out_.findings.push_back(
        {kind, check, column, r, page, std::move(says), std::move(holds)});
  }
  void Lie(const std::string& check, const std::string& column, const int r,
           const int page, std::string says, std::string holds) {
    Add("lie", check, column, r, page, std::move(says), std::move(holds));
  }
  void Notice(const std::string& check, const std::string& column, const int r,
              const int page, std::string says, std::string holds) {
    Add("notice", check, column, r, page, std::move(says), std::move(holds));
  }
  void NotCheckable(const std::string& check, const std::string& column,
                    const int r, std::string why) {
    Add("not checkable", check, column, r, -1, "", std::move(why));
  }

  const RawChunk* Raw(const int r, const int c) const {
    if (!raw_.read || r >= static_cast<int>(raw_.row_groups.size()) ||
        c >= static_cast<int>(raw_.row_groups[r].size())) {
      return nullptr;
    }
    return &raw_.row_groups[r][c];
  }

  // Min and max, as a statistics or an index entry gives them, against
  // what the values hold; `exact` where the metadata says.
  void Bounds(const std::string& check, const std::string& column, const int r,
              const int page, const ColumnValues& values, const Facts& facts,
              const std::string& min, const std::string& max,
              const std::optional<bool> min_exact,
              const std::optional<bool> max_exact);

  // Why the library left out statistics the footer holds.
  std::string Unused(const parquet::ColumnDescriptor& column,
                     const ColumnValues& values, const RawChunk& raw,
                     const int c) const {
    const int order = c < static_cast<int>(raw_.column_orders.size())
                          ? raw_.column_orders[c]
                          : 0;
    if (order > 1) {
      return "the column order is " + ColumnOrderName(order) +
             ", which this release does not know";
    }
    if (!values.Ordered()) {
      return "the library has no sort order for " + TypeText(column);
    }
    if (raw.legacy_only && column.sort_order() != parquet::SortOrder::SIGNED) {
      return "only the legacy min and max, which this release ignores for "
             "an unsigned order";
    }
    return "the library does not trust the statistics of \"" + raw_.created_by +
           "\"";
  }

  std::vector<tool_support::PageSpan> Spans(
      const parquet::ColumnChunkMetaData& chunk, const std::string& column,
      const int r);

  const parquet::FileMetaData& metadata_;
  parquet::ParquetFileReader& reader_;
  Verification& out_;
  RawFooter raw_;
  bool checksums_ = false;
  bool user_verifies_checksums_ = false;
  Guards guards_;
  std::unique_ptr<parquet::ParquetFileReader> checked_;
  std::shared_ptr<parquet::RowGroupReader> checked_group_;
  int checked_row_group_ = -1;
  std::vector<std::string> names_;
  std::shared_ptr<arrow::io::ReadableFile> file_;
  int64_t rows_read_ = 0;
  int lying_row_group_ = -1;
#ifdef READ_CHECK_PAGE_INDEX
  std::shared_ptr<parquet::PageIndexReader> page_index_;
  std::shared_ptr<parquet::RowGroupPageIndexReader> index_reader_;
  int index_row_group_ = -1;
#endif
};

void FileVerifier::Impl::Bounds(const std::string& check,
                                const std::string& column, const int r,
                                const int page, const ColumnValues& values,
                                const Facts& facts, const std::string& min,
                                const std::string& max,
                                const std::optional<bool> min_exact,
                                const std::optional<bool> max_exact) {
  Made(check);
  if (!values.Valid(min) || !values.Valid(max)) {
    Lie(check, column, r, page,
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
    Lie(check, column, r, page, says(), holds());
    return;
  }
  const bool loose_min = values.Less(min, low);
  const bool loose_max = values.Less(high, max);
  if ((loose_min && min_exact.value_or(false)) ||
      (loose_max && max_exact.value_or(false))) {
    Lie(check, column, r, page, says() + ", marked exact", holds());
    return;
  }
  if (loose_min || loose_max) {
    Notice(check, column, r, page, says() + " (loose bounds)", holds());
  }
}

std::vector<tool_support::PageSpan> FileVerifier::Impl::Spans(
    const parquet::ColumnChunkMetaData& chunk, const std::string& column,
    const int r) {
  int64_t begin = chunk.data_page_offset();
  if (chunk.has_dictionary_page() && chunk.dictionary_page_offset() > 0 &&
      chunk.dictionary_page_offset() < begin) {
    begin = chunk.dictionary_page_offset();
  }
  const int64_t end = begin + chunk.total_compressed_size();
  std::vector<tool_support::PageSpan> spans;
  Made("counts");
  // Page headers only: a page's data is never read here. One window of
  // the file serves every header in it, so that small pages cost one read
  // between them and a large page no more than its header's window.
  try {
    PARQUET_ASSIGN_OR_THROW(const int64_t size, file_->GetSize());
    if (begin < 4 || end > size) {
      throw tool_support::FormatError(
          "the footer puts the chunk at bytes " + std::to_string(begin) +
          " to " + std::to_string(end) + " of " + std::to_string(size));
    }
    std::shared_ptr<arrow::Buffer> bytes;
    int64_t bytes_at = 0;
    for (int64_t at = begin; at < end; at = spans.back().end()) {
      int64_t window = std::min<int64_t>(end - at, 1 << 16);
      for (;;) {
        if (!bytes || at < bytes_at || at + window > bytes_at + bytes->size()) {
          PARQUET_ASSIGN_OR_THROW(bytes, file_->ReadAt(at, window));
          bytes_at = at;
        }
        const int64_t held = bytes_at + bytes->size() - at;
        try {
          tool_support::PageSpan span = tool_support::ReadPageHeader(
              bytes->data() + (at - bytes_at), held, at, end - at);
          if (span.end() > end) {
            throw tool_support::FormatError(
                "the page at byte " + std::to_string(at) +
                " runs past the chunk's end at byte " + std::to_string(end));
          }
          spans.push_back(span);
          break;
        } catch (const tool_support::FormatError&) {
          if (window == end - at || held >= end - at) throw;
          window = std::min<int64_t>(end - at, std::max(window, held) * 16);
        }
      }
    }
  } catch (const std::exception& e) {
    Lie("counts", column, r, -1,
        "the chunk's pages fill bytes " + std::to_string(begin) + " to " +
            std::to_string(end),
        std::string("its page headers do not: ") + e.what());
    spans.clear();
  }
  return spans;
}

// Hands every entry on, and keeps each data page's facts and the chunk's.
class ChunkSink : public EntrySink {
 public:
  ChunkSink(EntrySink& next, const ColumnValues& values,
            const parquet::ColumnDescriptor& column,
            std::vector<int64_t> page_entries, const bool distinct
#ifdef READ_CHECK_BLOOM_FILTERS
            ,
            const parquet::BloomFilter* bloom
#endif
            )
      : next_(next),
        values_(values),
        max_definition_(column.max_definition_level()),
        max_repetition_(column.max_repetition_level()),
        byte_array_(column.physical_type() == parquet::Type::BYTE_ARRAY),
        ordered_(values.Ordered()),
        page_entries_(std::move(page_entries)),
        distinct_(distinct)
#ifdef READ_CHECK_BLOOM_FILTERS
        ,
        bloom_(bloom)
#endif
  {
    chunk_ = Fresh(0);
    extra_ = Fresh(0);
    pages_.reserve(page_entries_.size());
    if (ordered_) tracker_ = values.Tracker();
#ifdef READ_CHECK_BLOOM_FILTERS
    if (bloom_ != nullptr && column.physical_type() == parquet::Type::BOOLEAN) {
      // Two values only: each probed once.
      std::array<bool, 2> found{};
      for (uint8_t b = 0; b < 2; ++b) {
        const parquet::ByteArray bytes(1, &b);
        found[b] = bloom_->FindHash(bloom_->Hash(&bytes));
      }
      boolean_found_ = found;
    }
#endif
  }

  void Take(const Entry& entry) override { TakeWith(entry, tracker_.get()); }

 protected:
  BoundsTracker* tracker() const { return tracker_.get(); }
  // Take, with the bounds tracker's own type where the caller knows it, so
  // that its calls are direct.
  template <typename Tracker>
  void TakeWith(const Entry& entry, Tracker* const tracker) {
    next_.Take(entry);
    // Each entry is counted once, in its page (or past the pages the
    // headers give); the chunk's facts are the pages' together.
    if (left_ == 0) Advance();
    --left_;
    Count(*facts_, entry);
    if (entry.repetition_level == 0) ++rows_;
    if (!entry.present) return;
    if (ordered_) {
      if (facts_ != tracked_) {
        FlushBounds();
        tracked_ = facts_;
      }
      tracker->Take(entry.value);
    }
    if (distinct_ && seen_.size() <= kDistinctLimit &&
        seen_bytes_ <= kDistinctBytes) {
      if (seen_.emplace(entry.value).second) seen_bytes_ += entry.value.size();
    }
#ifdef READ_CHECK_BLOOM_FILTERS
    if (bloom_ != nullptr) Probe(entry.value);
#endif
  }

 public:
  // Every page's facts, the empty pages after the last entry included.
  std::vector<Facts>& Pages() {
    FlushBounds();
#ifdef READ_CHECK_BLOOM_FILTERS
    FlushProbes();
#endif
    while (pages_.size() < page_entries_.size()) {
      pages_.push_back(Fresh(rows_));
    }
    return pages_;
  }

  // After the last entry: the chunk's facts from its pages'.
  void Finish() {
    for (const Facts& page : Pages()) Merge(page);
    Merge(extra_);
  }
  const Facts& chunk() const { return chunk_; }
  bool overflow() const { return overflow_; }
  std::optional<size_t> distinct() const {
    if (seen_.size() > kDistinctLimit || seen_bytes_ > kDistinctBytes) {
      return std::nullopt;
    }
    return seen_.size();
  }
  int64_t bloom_misses() const { return bloom_misses_; }
  const std::string& first_miss() const { return first_miss_; }
  // Whether data page `p` (by the headers) has had all its entries, and
  // the values among them so far.
  bool PageDone(const size_t p) const {
    if (p < current_) return true;
    if (p >= page_entries_.size()) return false;
    // A page of no entries never takes one.
    if (page_entries_[p] == 0) return true;
    return p < pages_.size() && pages_[p].entries == page_entries_[p];
  }
  int64_t PageValues(const size_t p) const {
    return p < pages_.size() ? pages_[p].values : 0;
  }

 private:
  Facts Fresh(const int64_t first_row) const {
    Facts facts;
    facts.first_row = first_row;
    facts.first_repetition = -1;
    if (max_definition_ > 0) {
      facts.definition_histogram.assign(max_definition_ + 1, 0);
    }
    if (max_repetition_ > 0) {
      facts.repetition_histogram.assign(max_repetition_ + 1, 0);
    }
    return facts;
  }
  void Merge(const Facts& part) {
    chunk_.entries += part.entries;
    chunk_.values += part.values;
    chunk_.nulls += part.nulls;
    chunk_.rows += part.rows;
    chunk_.unencoded_bytes += part.unencoded_bytes;
    for (size_t l = 0; l < part.definition_histogram.size(); ++l) {
      chunk_.definition_histogram[l] += part.definition_histogram[l];
    }
    for (size_t l = 0; l < part.repetition_histogram.size(); ++l) {
      chunk_.repetition_histogram[l] += part.repetition_histogram[l];
    }
    if (part.min && (!chunk_.min || values_.Less(*part.min, *chunk_.min))) {
      chunk_.min = part.min;
    }
    if (part.max && (!chunk_.max || values_.Less(*chunk_.max, *part.max))) {
      chunk_.max = part.max;
    }
  }
  void Count(Facts& facts, const Entry& entry) const {
    if (facts.entries++ == 0) facts.first_repetition = entry.repetition_level;
    if (entry.repetition_level == 0) ++facts.rows;
    if (max_definition_ > 0 && entry.definition_level >= 0 &&
        entry.definition_level <= max_definition_) {
      ++facts.definition_histogram[entry.definition_level];
    }
    if (max_repetition_ > 0 && entry.repetition_level >= 0 &&
        entry.repetition_level <= max_repetition_) {
      ++facts.repetition_histogram[entry.repetition_level];
    }
    if (!entry.present) {
      ++facts.nulls;
      return;
    }
    ++facts.values;
    if (byte_array_) {
      facts.unencoded_bytes += static_cast<int64_t>(entry.value.size());
    }
  }
  // The bounds of the values so far into the page (or the entries past the
  // pages) they came in.
  void FlushBounds() {
    if (tracked_ == nullptr) return;
    tracker_->Flush(tracked_->min, tracked_->max);
    tracked_ = nullptr;
  }
  // To the page the entry arriving belongs in: a page is made when its
  // first entry comes (pages of no entries are made and passed over), and
  // past the last page the entries count in extra_. A page whose header
  // gives fewer entries than it has taken (a negative count) keeps them all.
  void Advance() {
    for (; current_ < page_entries_.size(); ++current_) {
      if (pages_.size() <= current_) pages_.push_back(Fresh(rows_));
      const int64_t have = pages_[current_].entries;
      const int64_t want = page_entries_[current_];
      if (have != want) {
        facts_ = &pages_[current_];
        left_ = want > have ? want - have : kEndless;
        return;
      }
    }
    overflow_ = true;
    facts_ = &extra_;
    left_ = kEndless;
  }
#ifdef READ_CHECK_BLOOM_FILTERS
  // Probes wait in a batch, so that the filter's blocks are fetched side by
  // side rather than one cache miss at a time; the values are kept only
  // until the first miss is known.
  void Probe(const std::string_view value) {
    if (boolean_found_) {
      if (!(*boolean_found_)[value[0] != 0] && bloom_misses_++ == 0) {
        first_miss_ = std::string(value);
      }
      return;
    }
    const parquet::ByteArray bytes(
        static_cast<uint32_t>(value.size()),
        reinterpret_cast<const uint8_t*>(value.data()));
    hashes_.push_back(bloom_->Hash(&bytes));
    if (bloom_misses_ == 0) {
      probed_.append(value);
      probed_ends_.push_back(probed_.size());
    }
    if (hashes_.size() == kProbeBatch) FlushProbes();
  }
  void FlushProbes() {
    for (size_t i = 0; i < hashes_.size(); ++i) {
      if (!bloom_->FindHash(hashes_[i]) && bloom_misses_++ == 0) {
        const size_t begin = i == 0 ? 0 : probed_ends_[i - 1];
        first_miss_ = probed_.substr(begin, probed_ends_[i] - begin);
      }
    }
    hashes_.clear();
    probed_.clear();
    probed_ends_.clear();
  }
#endif

  EntrySink& next_;
  const ColumnValues& values_;
  int16_t max_definition_;
  int16_t max_repetition_;
  bool byte_array_;
  bool ordered_;
  std::vector<int64_t> page_entries_;
  std::vector<Facts> pages_;
  size_t current_ = 0;
  bool overflow_ = false;
  Facts chunk_;
  Facts extra_;  // entries past the pages the headers give
  int64_t rows_ = 0;
  bool distinct_;
  std::unordered_set<std::string> seen_;
  size_t seen_bytes_ = 0;
  static constexpr int64_t kEndless = std::numeric_limits<int64_t>::max();
  // The facts the entries go to (pages_ is reserved whole: they stay put),
  // and how many more entries they take.
  Facts* facts_ = nullptr;
  int64_t left_ = 0;
  std::unique_ptr<BoundsTracker> tracker_;
  Facts* tracked_ = nullptr;  // whose bounds the tracker holds
#ifdef READ_CHECK_BLOOM_FILTERS
  static constexpr size_t kProbeBatch = 256;
  const parquet::BloomFilter* bloom_;
  std::optional<std::array<bool, 2>> boolean_found_;
  std::vector<uint64_t> hashes_;
  std::string probed_;
  std::vector<size_t> probed_ends_;
#endif
  int64_t bloom_misses_ = 0;
  std::string first_miss_;
};

// A chunk's sink whose bounds tracker is of the column's type, called
// directly for each value.
template <typename DType>
class TypedChunkSink final : public ChunkSink {
 public:
  using ChunkSink::ChunkSink;
  void Take(const Entry& entry) override {
    TakeWith(entry,
             static_cast<typename TypedValues<DType>::Bounds*>(tracker()));
  }
};

template <typename... Arguments>
std::unique_ptr<ChunkSink> MakeChunkSink(const parquet::Type::type type,
                                         Arguments&&... arguments) {
  // The types as ValuesOf gives them.
  switch (type) {
    case parquet::Type::BOOLEAN:
      return std::make_unique<TypedChunkSink<parquet::BooleanType>>(
          std::forward<Arguments>(arguments)...);
    case parquet::Type::INT32:
      return std::make_unique<TypedChunkSink<parquet::Int32Type>>(
          std::forward<Arguments>(arguments)...);
    case parquet::Type::INT64:
      return std::make_unique<TypedChunkSink<parquet::Int64Type>>(
          std::forward<Arguments>(arguments)...);
    case parquet::Type::INT96:
      return std::make_unique<TypedChunkSink<parquet::Int96Type>>(
          std::forward<Arguments>(arguments)...);
    case parquet::Type::FLOAT:
      return std::make_unique<TypedChunkSink<parquet::FloatType>>(
          std::forward<Arguments>(arguments)...);
    case parquet::Type::DOUBLE:
      return std::make_unique<TypedChunkSink<parquet::DoubleType>>(
          std::forward<Arguments>(arguments)...);
    case parquet::Type::BYTE_ARRAY:
      return std::make_unique<TypedChunkSink<parquet::ByteArrayType>>(
          std::forward<Arguments>(arguments)...);
    default:
      return std::make_unique<TypedChunkSink<parquet::FLBAType>>(
          std::forward<Arguments>(arguments)...);
  }
}

bool ChecksumMessage(const std::string& message) {
  return message.find("CRC") != std::string::npos ||
         message.find("checksum") != std::string::npos;
}

// Where a data page's values begin, past its levels; `known` is false where
// the levels' length follows from no count.
struct PageLayout {
  int64_t size = 0;  // the page's uncompressed bytes
  int64_t at = 0;
  bool known = true;
};

PageLayout LayoutOf(const parquet::DataPage& data,
                    const parquet::ColumnDescriptor& column) {
  const uint8_t* bytes = data.data();
  PageLayout layout;
  // The page's uncompressed bytes as its header counts them: older
  // releases hand over a reused buffer that can be longer.
  layout.size = std::min<int64_t>(data.size(), data.uncompressed_size());
  if (data.type() == parquet::PageType::DATA_PAGE_V2) {
    const auto& v2 = static_cast<const parquet::DataPageV2&>(data);
    layout.at = int64_t{v2.repetition_levels_byte_length()} +
                v2.definition_levels_byte_length();
    return layout;
  }
  const auto& v1 = static_cast<const parquet::DataPageV1&>(data);
  for (const auto& [max_level, encoding] :
       {std::pair{column.max_repetition_level(),
                  v1.repetition_level_encoding()},
        std::pair{column.max_definition_level(),
                  v1.definition_level_encoding()}}) {
    if (max_level == 0) continue;
    if (encoding != parquet::Encoding::RLE || layout.size - layout.at < 4) {
      layout.known = false;
      break;
    }
    uint32_t length = 0;
    std::memcpy(&length, bytes + layout.at, 4);
    layout.at += 4 + int64_t{length};
  }
  return layout;
}

// What the pages' own pass saw of one data page.
struct PageSeen {
  parquet::Encoding::type encoding = parquet::Encoding::PLAIN;
  parquet::EncodedStatistics statistics;
  std::optional<int64_t> value_bytes;  // nullopt: padding unknown
  int64_t size = 0;
  int64_t at = 0;
};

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
          const size_t data_pages)
      : checked_(std::move(checked)),
        unchecked_(std::move(unchecked)),
        column_(column),
        sink_(sink),
        data_pages_(data_pages) {}

  std::shared_ptr<parquet::Page> NextPage() override {
    Settle();
    std::shared_ptr<parquet::Page> page;
    if (fallback_) {
      page = fallback_->NextPage();
    } else {
      try {
        page = checked_->NextPage();
      } catch (const std::exception& e) {
        if (!ChecksumMessage(e.what())) throw;
        fallback_ = unchecked_();
        if (!fallback_) throw;
        Stop(e.what(), true);
        if (header_limit_) fallback_->set_max_page_header_size(*header_limit_);
        for (int64_t i = 0; i < pages_; ++i) fallback_->NextPage();
        page = fallback_->NextPage();
      }
    }
    if (page) {
      ++pages_;
      Record(page);
    }
    return page;
  }
  void set_max_page_header_size(const uint32_t size) override {
    header_limit_ = size;
    checked_->set_max_page_header_size(size);
  }

  // After the column reader is done: the pages it did not ask for, as a
  // pass of their own would read them, and the padding of all.
  void Finish() {
    try {
      while (!stopped_ && NextPage()) {
      }
    } catch (const std::exception& e) {
      Stop(e.what(), ChecksumMessage(e.what()));
    }
    held_.reset();
    for (Pending& pending : pending_) Measure(pending.p, pending.bytes.data());
    pending_.clear();
  }

  const std::vector<PageSeen>& seen() const { return seen_; }
  const std::vector<parquet::Encoding::type>& dictionaries() const {
    return dictionaries_;
  }
  // Where the pass stopped on an error: the data pages before it, and the
  // library's message.
  int stopped_at() const { return stopped_at_; }
  const std::optional<std::string>& checksum_error() const {
    return checksum_error_;
  }
  const std::optional<std::string>& reader_error() const {
    return reader_error_;
  }

 private:
  struct Pending {
    size_t p;
    std::vector<uint8_t> bytes;
  };

  void Stop(const std::string& message, const bool checksum) {
    if (stopped_) return;
    stopped_ = true;
    stopped_at_ = static_cast<int>(seen_.size()) + extra_data_pages_;
    (checksum ? checksum_error_ : reader_error_) = message;
  }

  void Record(const std::shared_ptr<parquet::Page>& page) {
    if (stopped_) return;
    if (page->type() == parquet::PageType::DICTIONARY_PAGE) {
      dictionaries_.push_back(
          static_cast<const parquet::DictionaryPage&>(*page).encoding());
      return;
    }
    if (page->type() != parquet::PageType::DATA_PAGE &&
        page->type() != parquet::PageType::DATA_PAGE_V2) {
      return;
    }
    if (seen_.size() >= data_pages_) {
      // More data pages than the headers give: the pass ends here.
      ++extra_data_pages_;
      stopped_ = true;
      return;
    }
    const auto& data = static_cast<const parquet::DataPage&>(*page);
    PageSeen seen;
    seen.encoding = data.encoding();
    seen.statistics = data.statistics();
    const PageLayout layout = LayoutOf(data, column_);
    seen.size = layout.size;
    seen.at = layout.at;
    seen_.push_back(std::move(seen));
    if (layout.known && layout.at <= layout.size) {
      held_ = page;
    }
  }

  // The held page's value bytes, once its entries have all been taken; a
  // copy of its bytes if not yet, since the reader may reuse them.
  void Settle() {
    if (held_) {
      const size_t p = seen_.size() - 1;
      const auto& data = static_cast<const parquet::DataPage&>(*held_);
      if (sink_.PageDone(p)) {
        Measure(p, data.data());
      } else {
        pending_.push_back({p, std::vector<uint8_t>(
                                   data.data(), data.data() + seen_[p].size)});
      }
      held_.reset();
    }
    while (!pending_.empty() && sink_.PageDone(pending_.front().p)) {
      Measure(pending_.front().p, pending_.front().bytes.data());
      pending_.erase(pending_.begin());
    }
  }

  void Measure(const size_t p, const uint8_t* bytes) {
    PageSeen& seen = seen_[p];
    seen.value_bytes = ValueBytes(bytes, seen.size, seen.at, seen.encoding,
                                  column_, sink_.PageValues(p));
  }

  std::unique_ptr<parquet::PageReader> checked_;
  std::function<std::unique_ptr<parquet::PageReader>()> unchecked_;
  std::unique_ptr<parquet::PageReader> fallback_;
  std::optional<uint32_t> header_limit_;
  const parquet::ColumnDescriptor& column_;
  const ChunkSink& sink_;
  size_t data_pages_;
  int64_t pages_ = 0;
  std::vector<PageSeen> seen_;
  std::vector<parquet::Encoding::type> dictionaries_;
  std::shared_ptr<parquet::Page> held_;
  std::vector<Pending> pending_;
  bool stopped_ = false;
  int extra_data_pages_ = 0;
  int stopped_at_ = 0;
  std::optional<std::string> checksum_error_;
  std::optional<std::string> reader_error_;
};

std::string Histogram(const std::vector<int64_t>& counts) {
  std::string text = "[";
  for (size_t i = 0; i < counts.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(counts[i]);
  }
  return text + "]";
}

int64_t FileVerifier::Impl::Chunk(parquet::RowGroupReader& chunk_reader,
                                  const int r, const int c, EntrySink& sink) {
  const parquet::ColumnDescriptor& column = *metadata_.schema()->Column(c);
  const std::string& name = Name(c);
  const std::unique_ptr<parquet::ColumnChunkMetaData> chunk =
      metadata_.RowGroup(r)->ColumnChunk(c);
  const RawChunk* const raw = Raw(r, c);
  const std::unique_ptr<ColumnValues> values = ValuesOf(column);

  const std::vector<tool_support::PageSpan> spans = Spans(*chunk, name, r);
  std::vector<int64_t> page_entries;
  std::vector<const tool_support::PageSpan*> data_spans;
  int dictionaries = 0;
  for (size_t s = 0; s < spans.size(); ++s) {
    if (spans[s].data_page()) {
      page_entries.push_back(spans[s].num_values);
      data_spans.push_back(&spans[s]);
    } else if (spans[s].dictionary_page()) {
      ++dictionaries;
      Made("dictionary page");
      if (s != 0) {
        Lie("dictionary page", name, r, -1,
            "a dictionary page at byte " + std::to_string(spans[s].offset),
            "the format puts it first in the chunk, before " +
                Count(static_cast<int64_t>(s), "page", "pages"));
      }
    }
  }
  if (!spans.empty()) {
    Made("dictionary page", 2);
    if (dictionaries > 1) {
      Lie("dictionary page", name, r, -1,
          Count(dictionaries, "dictionary page", "dictionary pages"),
          "the format allows one per chunk");
    }
    const bool declared =
        chunk->has_dictionary_page() && chunk->dictionary_page_offset() > 0;
    if (declared && (dictionaries == 0 || !spans[0].dictionary_page() ||
                     spans[0].offset != chunk->dictionary_page_offset())) {
      Lie("dictionary page", name, r, -1,
          "dictionary_page_offset is " +
              std::to_string(chunk->dictionary_page_offset()),
          dictionaries == 0 ? std::string("the chunk has no dictionary page")
                            : "its dictionary page is at byte " +
                                  std::to_string(spans[0].offset));
    } else if (!declared && dictionaries > 0) {
      Lie("dictionary page", name, r, -1, "no dictionary_page_offset",
          "the chunk begins with a dictionary page at byte " +
              std::to_string(spans[0].offset));
    }
    for (size_t p = 0; p < page_entries.size(); ++p) {
      Made("counts");
      if (page_entries[p] == 0) {
        Lie("counts", name, r, static_cast<int>(p),
            "a data page of no entries at byte " +
                std::to_string(data_spans[p]->offset),
            "a reader taking it for the end of the chunk reads none of "
            "the entries after it");
      }
    }
  }

  // The statistics, before the read: whether distinct values are counted.
  const std::shared_ptr<parquet::Statistics> stats =
      chunk->is_stats_set() ? chunk->statistics() : nullptr;

#ifdef READ_CHECK_BLOOM_FILTERS
  std::unique_ptr<parquet::BloomFilter> bloom;
  try {
    const std::shared_ptr<parquet::RowGroupBloomFilterReader> filters =
        reader_.GetBloomFilterReader().RowGroup(r);
    if (filters) bloom = filters->GetColumnBloomFilter(c);
  } catch (const std::exception& e) {
    Lie("bloom filter", name, r, -1, "a bloom filter",
        std::string("the library cannot read it: ") + e.what());
  }
  if (!bloom && raw != nullptr && raw->bloom_filter) {
    NotCheckable("bloom filter", name, r,
                 "the footer gives a bloom filter the library does not read");
  }
#else
  if (raw != nullptr && raw->bloom_filter) {
    NotCheckable("bloom filter", name, r,
                 "this release has no bloom filter reader");
  }
#endif

  // A count the library claims is held against the data only where the
  // footer holds it: 3.0.0 to 12.0.1 claim a distinct_count of 0 for a
  // footer without one, which is the library's own and no lie of the file.
  bool null_count_given = false;
  bool distinct_count_given = false;
  if (stats != nullptr) {
    const auto [null_count_claimed, distinct_count_claimed] =
        CountsClaimed(*stats, raw);
    null_count_given =
        null_count_claimed && (raw == nullptr || raw->null_count);
    distinct_count_given =
        distinct_count_claimed && (raw == nullptr || raw->distinct_count);
    if (null_count_claimed && !null_count_given) {
      NotCheckable("chunk statistics", name, r,
                   "null_count: the library reports " +
                       std::to_string(stats->null_count()) +
                       ", which the footer does not hold");
    }
    if (distinct_count_claimed && !distinct_count_given) {
      NotCheckable("chunk statistics", name, r,
                   "distinct_count: the library reports " +
                       std::to_string(stats->distinct_count()) +
                       ", which the footer does not hold");
    }
  }
  const std::unique_ptr<ChunkSink> typed_sink =
      MakeChunkSink(column.physical_type(), sink, *values, column, page_entries,
                    distinct_count_given
#ifdef READ_CHECK_BLOOM_FILTERS
                    ,
                    bloom.get()
#endif
      );
  ChunkSink& chunk_sink = *typed_sink;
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
      column, chunk_sink, page_entries.size());
  PageTap& tap = *tap_owner;
  const std::shared_ptr<parquet::ColumnReader> column_reader =
      parquet::ColumnReader::Make(&column, std::move(tap_owner));
  const int64_t rows = DrainColumn(*column_reader, chunk_sink);
  chunk_sink.Finish();
  const Facts& all = chunk_sink.chunk();

  // Counts: the chunk's num_values against the entries read and the pages.
  Made("counts");
  if (chunk->num_values() != all.entries) {
    Lie("counts", name, r, -1,
        "num_values is " + std::to_string(chunk->num_values()),
        "the reader delivered " + Count(all.entries, "entry", "entries"));
  }
  int64_t page_total = 0;
  for (const int64_t n : page_entries) page_total += n;
  const bool pages_match =
      !spans.empty() && page_total == all.entries && !chunk_sink.overflow();
  if (!spans.empty()) {
    Made("counts");
    if (page_total != all.entries) {
      Lie("counts", name, r, -1,
          "the data pages' headers give " +
              Count(page_total, "entry", "entries"),
          "the reader delivered " + Count(all.entries, "entry", "entries"));
    }
  }
  std::vector<Facts>& pages = chunk_sink.Pages();

  // Chunk statistics.
  if (stats != nullptr) {
    if (null_count_given) {
      Made("chunk statistics");
      if (stats->null_count() != all.nulls) {
        Lie("chunk statistics", name, r, -1,
            "null_count is " + std::to_string(stats->null_count()),
            "the chunk holds " + Count(all.nulls, "null", "nulls"));
      }
    }
    if (distinct_count_given) {
      if (const std::optional<size_t> distinct = chunk_sink.distinct()) {
        Made("chunk statistics");
        if (stats->distinct_count() != static_cast<int64_t>(*distinct)) {
          Lie("chunk statistics", name, r, -1,
              "distinct_count is " + std::to_string(stats->distinct_count()),
              "the chunk holds " + Count(static_cast<int64_t>(*distinct),
                                         "distinct value", "distinct values"));
        }
      } else {
        NotCheckable("chunk statistics", name, r,
                     "distinct_count: more distinct values than are counted");
      }
    }
    if (stats->HasMinMax() && values->Ordered()) {
      const auto exact = Exactness(*stats);
      Bounds("chunk statistics", name, r, -1, *values, all, stats->EncodeMin(),
             stats->EncodeMax(), exact.first, exact.second);
    } else if (raw != nullptr && raw->min_max) {
      NotCheckable("chunk statistics", name, r,
                   "min and max: " + Unused(column, *values, *raw, c));
    }
  } else if (raw != nullptr && raw->statistics) {
    NotCheckable("chunk statistics", name, r, Unused(column, *values, *raw, c));
  } else if (raw != nullptr && !raw->statistics && all.entries > 0) {
    Notice("chunk statistics", name, r, -1, "no statistics",
           "a reader can skip nothing of this chunk by them");
  }

  // Size statistics of the chunk.
#ifdef READ_CHECK_SIZE_STATISTICS
  if (const std::shared_ptr<parquet::SizeStatistics> sizes =
          chunk->size_statistics()) {
    if (sizes->unencoded_byte_array_data_bytes) {
      Made("size statistics");
      if (*sizes->unencoded_byte_array_data_bytes != all.unencoded_bytes) {
        Lie("size statistics", name, r, -1,
            "unencoded_byte_array_data_bytes is " +
                std::to_string(*sizes->unencoded_byte_array_data_bytes),
            "the values take " + std::to_string(all.unencoded_bytes) +
                " bytes");
      }
    }
    if (!sizes->definition_level_histogram.empty()) {
      Made("size statistics");
      if (sizes->definition_level_histogram != all.definition_histogram) {
        Lie("size statistics", name, r, -1,
            "the definition level histogram is " +
                Histogram(sizes->definition_level_histogram),
            "the levels are " + Histogram(all.definition_histogram));
      }
    }
    if (!sizes->repetition_level_histogram.empty()) {
      Made("size statistics");
      if (sizes->repetition_level_histogram != all.repetition_histogram) {
        Lie("size statistics", name, r, -1,
            "the repetition level histogram is " +
                Histogram(sizes->repetition_level_histogram),
            "the levels are " + Histogram(all.repetition_histogram));
      }
    }
  }
#else
  if (raw != nullptr && raw->size_statistics) {
    NotCheckable("size statistics", name, r,
                 "this release does not read size statistics");
  }
#endif

  // Bloom filter: every value found; the false-positive rate measured.
#ifdef READ_CHECK_BLOOM_FILTERS
  if (bloom) {
    Made("bloom filter");
    if (chunk_sink.bloom_misses() > 0) {
      Lie("bloom filter", name, r, -1,
          "the bloom filter holds no " + values->Show(chunk_sink.first_miss()),
          "the chunk holds it" +
              (chunk_sink.bloom_misses() > 1
                   ? ", and the filter misses " +
                         std::to_string(chunk_sink.bloom_misses()) +
                         " of the chunk's values"
                   : std::string()));
    }
    std::mt19937_64 random(static_cast<uint64_t>(r) * 1000003 + c);
    int positives = 0;
    for (int i = 0; i < kBloomProbes; ++i) {
      if (bloom->FindHash(random())) ++positives;
    }
    out_.bloom_filters.push_back(
        {name, r, static_cast<double>(positives) / kBloomProbes});
    if (positives * 10 > kBloomProbes) {
      std::array<char, 32> rate{};
      std::snprintf(rate.data(), rate.size(), "%.1f%%",
                    100.0 * positives / kBloomProbes);
      Notice("bloom filter", name, r, -1,
             std::string("a false-positive rate of ") + rate.data(),
             "on values not in the chunk: the filter lets little be skipped");
    }
  }
#endif

  if (!pages_match) {
    if (!spans.empty() || all.entries > 0) {
      NotCheckable("page statistics", name, r,
                   "the data pages cannot be matched to the entries read");
    }
    return rows;
  }

  // v2 data pages, and pages under an offset index, begin at a row.
  for (size_t p = 0; p < pages.size(); ++p) {
    if (data_spans[p]->type == 3 && pages[p].first_repetition > 0) {
      Made("counts");
      Lie("counts", name, r, static_cast<int>(p),
          "a version 2 data page, which begins at a row",
          "its first entry continues a row (repetition level " +
              std::to_string(pages[p].first_repetition) + ")");
    }
    if (data_spans[p]->type == 3) {
      Made("counts", 2);
      if (data_spans[p]->num_rows >= 0 &&
          data_spans[p]->num_rows != pages[p].rows) {
        Lie("counts", name, r, static_cast<int>(p),
            "the page header's num_rows is " +
                std::to_string(data_spans[p]->num_rows),
            "the page holds " + Count(pages[p].rows, "row", "rows"));
      }
      if (data_spans[p]->num_nulls >= 0 &&
          data_spans[p]->num_nulls != pages[p].nulls) {
        Lie("counts", name, r, static_cast<int>(p),
            "the page header's num_nulls is " +
                std::to_string(data_spans[p]->num_nulls),
            "the page holds " + Count(pages[p].nulls, "null", "nulls"));
      }
    }
  }

  // The pages' own pass, made as the entries were read: page statistics,
  // encodings, padding, checksums.
  tap.Finish();
  int64_t checksummed = 0;
  for (const auto& span : spans) checksummed += span.has_crc ? 1 : 0;
  bool padding_unknown = false;
  bool page_stats_unused = false;
  std::vector<parquet::Encoding::type> used;
  const std::vector<parquet::Encoding::type>& dictionary_used =
      tap.dictionaries();
  for (size_t seen_page = 0; seen_page < tap.seen().size(); ++seen_page) {
    const PageSeen& seen = tap.seen()[seen_page];
    const int p = static_cast<int>(seen_page);
    const Facts& facts = pages[p];
    used.push_back(seen.encoding);
    // A copy: older releases take it by non-const reference below.
    parquet::EncodedStatistics page_stats = seen.statistics;
    if (page_stats.has_null_count) {
      Made("page statistics");
      if (page_stats.null_count != facts.nulls) {
        Lie("page statistics", name, r, p,
            "null_count is " + std::to_string(page_stats.null_count),
            "the page holds " + Count(facts.nulls, "null", "nulls"));
      }
    }
    if (page_stats.has_min && page_stats.has_max && values->Ordered() &&
        metadata_.writer_version().HasCorrectStatistics(
            column.physical_type(), page_stats, column.sort_order())) {
      Bounds("page statistics", name, r, p, *values, facts, page_stats.min(),
             page_stats.max(), std::nullopt, std::nullopt);
    } else if (data_spans[p]->has_statistics && !page_stats_unused) {
      // Once per chunk: the reason is the chunk's, not the page's.
      page_stats_unused = true;
      NotCheckable(
          "page statistics", name, r,
          page_stats.has_min || page_stats.has_max || !values->Ordered()
              ? "min and max: " +
                    Unused(column, *values, raw ? *raw : RawChunk{}, c)
              : std::string("the page headers' statistics hold no "
                            "min and max the library reads"));
    }
    // Padding: bytes past the levels and the values.
    if (!seen.value_bytes) {
      padding_unknown = true;
    } else {
      Made("padding");
      const int64_t extra = seen.size - seen.at - *seen.value_bytes;
      if (extra > 0) {
        Notice("padding", name, r, p,
               std::to_string(seen.size) + " bytes of data page",
               std::to_string(extra) + " past its levels and values; " +
                   kNoPadding);
      }
    }
  }
  if (tap.checksum_error()) {
    Lie("page checksum", name, r, tap.stopped_at(), "a page's crc",
        "the page's bytes give another: " + *tap.checksum_error());
  } else if (tap.reader_error()) {
    Lie("counts", name, r, tap.stopped_at(), "the chunk's pages",
        "the library's page reader stops: " + *tap.reader_error());
  } else if (checksums_) {
    Made("page checksum", checksummed);
  }
  if (!checksums_ && checksummed > 0) {
    NotCheckable("page checksum", name, r,
                 "this release does not verify page checksums");
  }
  if (padding_unknown) {
    NotCheckable("padding", name, r,
                 "the length of some pages' values follows from no count");
  }
  // Encodings: every one a page uses is in the chunk's list.
  const std::vector<parquet::Encoding::type>& listed = chunk->encodings();
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  const size_t data_encodings = used.size();
  used.insert(used.end(), dictionary_used.begin(), dictionary_used.end());
  for (size_t u = 0; u < used.size(); ++u) {
    const parquet::Encoding::type encoding = used[u];
    Made("encodings");
    if (!Listed(listed, encoding, u >= data_encodings)) {
      std::string list;
      for (const auto e : listed) {
        list += (list.empty() ? "" : ", ") + parquet::EncodingToString(e);
      }
      Lie("encodings", name, r, -1, "the chunk's encodings are " + list,
          std::string(u >= data_encodings ? "the dictionary page"
                                          : "a data page") +
              " is " + parquet::EncodingToString(encoding));
    }
  }

  // The page index.
#ifdef READ_CHECK_PAGE_INDEX
  if (!page_index_) page_index_ = reader_.GetPageIndexReader();
  // Once per row group, for all its columns.
  if (index_row_group_ != r) {
    index_reader_ = page_index_ ? page_index_->RowGroup(r) : nullptr;
    index_row_group_ = r;
  }
  const std::shared_ptr<parquet::RowGroupPageIndexReader>& index_reader =
      index_reader_;
  std::shared_ptr<parquet::ColumnIndex> column_index;
  std::shared_ptr<parquet::OffsetIndex> offset_index;
  try {
    if (index_reader) column_index = index_reader->GetColumnIndex(c);
  } catch (const std::exception& e) {
    Lie("column index", name, r, -1, "a column index",
        std::string("the library cannot read it: ") + e.what());
  }
  try {
    if (index_reader) offset_index = index_reader->GetOffsetIndex(c);
  } catch (const std::exception& e) {
    Lie("offset index", name, r, -1, "an offset index",
        std::string("the library cannot read it: ") + e.what());
  }
  const size_t count = pages.size();
  if (offset_index) {
    const std::vector<parquet::PageLocation>& locations =
        offset_index->page_locations();
    Made("offset index");
    if (locations.size() != count) {
      Lie("offset index", name, r, -1,
          Count(static_cast<int64_t>(locations.size()), "page location",
                "page locations"),
          "the chunk has " +
              Count(static_cast<int64_t>(count), "data page", "data pages"));
    }
    for (size_t p = 0; p < std::min(count, locations.size()); ++p) {
      const parquet::PageLocation& at = locations[p];
      const tool_support::PageSpan& span = *data_spans[p];
      const int page = static_cast<int>(p);
      Made("offset index", 3);
      if (at.offset != span.offset ||
          at.compressed_page_size != span.end() - span.offset) {
        Lie("offset index", name, r, page,
            "the page is " + std::to_string(at.compressed_page_size) +
                " bytes at byte " + std::to_string(at.offset),
            "data page " + std::to_string(p) + " is " +
                std::to_string(span.end() - span.offset) + " bytes at byte " +
                std::to_string(span.offset));
      }
      if (at.first_row_index != pages[p].first_row) {
        Lie("offset index", name, r, page,
            "first_row_index is " + std::to_string(at.first_row_index),
            Count(pages[p].first_row, "row comes", "rows come") +
                " before the page");
      } else if (p > 0 &&
                 at.first_row_index == locations[p - 1].first_row_index) {
        Lie("offset index", name, r, page,
            "first_row_index is " + std::to_string(at.first_row_index) +
                ", as of the page before",
            "the page before holds no row");
      }
      if (pages[p].first_repetition > 0) {
        Lie("offset index", name, r, page, "the page begins a row",
            "its first entry continues a row (repetition level " +
                std::to_string(pages[p].first_repetition) + ")");
      }
    }
#ifdef READ_CHECK_SIZE_STATISTICS
    const std::vector<int64_t>& unencoded =
        offset_index->unencoded_byte_array_data_bytes();
    if (!unencoded.empty() && unencoded.size() == count) {
      for (size_t p = 0; p < count; ++p) {
        Made("size statistics");
        if (unencoded[p] != pages[p].unencoded_bytes) {
          Lie("size statistics", name, r, static_cast<int>(p),
              "the offset index's unencoded_byte_array_data_bytes is " +
                  std::to_string(unencoded[p]),
              "the page's values take " +
                  std::to_string(pages[p].unencoded_bytes) + " bytes");
        }
      }
    }
#endif
  } else if (raw != nullptr && raw->offset_index) {
    NotCheckable("offset index", name, r,
                 "the footer gives an offset index the library does not read");
  }
  if (column_index) {
    const std::vector<bool>& null_pages = column_index->null_pages();
    Made("column index");
    if (null_pages.size() != count ||
        column_index->encoded_min_values().size() != count ||
        column_index->encoded_max_values().size() != count) {
      Lie("column index", name, r, -1,
          Count(static_cast<int64_t>(null_pages.size()), "page entry",
                "page entries"),
          "the chunk has " +
              Count(static_cast<int64_t>(count), "data page", "data pages"));
    } else {
      const bool counts = column_index->has_null_counts() &&
                          column_index->null_counts().size() == count;
      std::vector<size_t> bounded;
      for (size_t p = 0; p < count; ++p) {
        const int page = static_cast<int>(p);
        Made("column index");
        if (null_pages[p] != (pages[p].values == 0)) {
          Lie("column index", name, r, page,
              null_pages[p] ? "null_pages says the page holds only nulls"
                            : "null_pages says the page holds values",
              "it holds " + Count(pages[p].values, "value", "values"));
        }
        if (counts) {
          Made("column index");
          if (column_index->null_counts()[p] != pages[p].nulls) {
            Lie("column index", name, r, page,
                "null_counts gives " +
                    std::to_string(column_index->null_counts()[p]),
                "the page holds " + Count(pages[p].nulls, "null", "nulls"));
          }
        }
        if (!null_pages[p] && values->Ordered()) {
          Bounds("column index", name, r, page, *values, pages[p],
                 column_index->encoded_min_values()[p],
                 column_index->encoded_max_values()[p], std::nullopt,
                 std::nullopt);
          if (values->Valid(column_index->encoded_min_values()[p]) &&
              values->Valid(column_index->encoded_max_values()[p])) {
            bounded.push_back(p);
          }
        }
      }
      // The boundary order, as the index's own bounds follow each other.
      const parquet::BoundaryOrder::type order = column_index->boundary_order();
      if (values->Ordered() && (order == parquet::BoundaryOrder::Ascending ||
                                order == parquet::BoundaryOrder::Descending)) {
        const auto& mins = column_index->encoded_min_values();
        const auto& maxes = column_index->encoded_max_values();
        const bool ascending = order == parquet::BoundaryOrder::Ascending;
        for (size_t j = 1; j < bounded.size(); ++j) {
          const size_t a = bounded[j - 1];
          const size_t b = bounded[j];
          Made("column index");
          const bool broken = ascending ? values->Less(mins[b], mins[a]) ||
                                              values->Less(maxes[b], maxes[a])
                                        : values->Less(mins[a], mins[b]) ||
                                              values->Less(maxes[a], maxes[b]);
          if (broken) {
            Lie("column index", name, r, static_cast<int>(b),
                std::string("boundary_order is ") +
                    (ascending ? "ascending" : "descending"),
                "page " + std::to_string(a) + "'s bounds are " +
                    values->Show(mins[a]) + " to " + values->Show(maxes[a]) +
                    ", this page's " + values->Show(mins[b]) + " to " +
                    values->Show(maxes[b]));
            break;
          }
        }
      }
#ifdef READ_CHECK_SIZE_STATISTICS
      const auto histograms =
          [&](const bool has, const std::vector<int64_t>& given,
              std::vector<int64_t> Facts::*field, const char* what) {
            if (!has || given.empty()) return;
            const size_t width = (pages[0].*field).size();
            Made("column index");
            if (width == 0 || given.size() != width * count) {
              Lie("column index", name, r, -1,
                  std::string("the ") + what + " level histograms have " +
                      std::to_string(given.size()) + " counts",
                  "the chunk has " +
                      Count(static_cast<int64_t>(count), "page", "pages") +
                      " of " + std::to_string(width) + " levels");
              return;
            }
            for (size_t p = 0; p < count; ++p) {
              const std::vector<int64_t> page_counts(
                  given.begin() + static_cast<std::ptrdiff_t>(p * width),
                  given.begin() + static_cast<std::ptrdiff_t>((p + 1) * width));
              Made("size statistics");
              if (page_counts != pages[p].*field) {
                Lie("size statistics", name, r, static_cast<int>(p),
                    std::string("the column index's ") + what +
                        " level histogram is " + Histogram(page_counts),
                    "the levels are " + Histogram(pages[p].*field));
                return;
              }
            }
          };
      histograms(column_index->has_definition_level_histograms(),
                 column_index->definition_level_histograms(),
                 &Facts::definition_histogram, "definition");
      histograms(column_index->has_repetition_level_histograms(),
                 column_index->repetition_level_histograms(),
                 &Facts::repetition_histogram, "repetition");
#endif
    }
  } else if (raw != nullptr && raw->column_index) {
    NotCheckable("column index", name, r,
                 "the footer gives a column index the library does not read");
  }
#else
  if (raw != nullptr && raw->column_index) {
    NotCheckable("column index", name, r,
                 "this release has no page index reader");
  }
  if (raw != nullptr && raw->offset_index) {
    NotCheckable("offset index", name, r,
                 "this release has no page index reader");
  }
#endif
  return rows;
}

FileVerifier::FileVerifier(const std::string& path, const Guards& guards,
                           const parquet::FileMetaData& metadata,
                           parquet::ParquetFileReader& reader,
                           Verification& out)
    : impl_(std::make_unique<Impl>(path, guards, metadata, reader, out)) {}

FileVerifier::~FileVerifier() = default;

int64_t FileVerifier::Chunk(parquet::RowGroupReader& chunk_reader,
                            const int row_group, const int column,
                            EntrySink& sink) {
  return impl_->Chunk(chunk_reader, row_group, column, sink);
}

void FileVerifier::RowGroupRows(const int row_group, const int64_t rows_said,
                                const int64_t rows_read, const int column) {
  impl_->RowGroupRows(row_group, rows_said, rows_read, column);
}

void FileVerifier::Finish() { impl_->Finish(); }

}  // namespace read_check
