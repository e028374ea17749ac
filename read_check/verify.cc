#include "verify.h"

#include <arrow/io/file.h>
#include <arrow/util/config.h>
#include <parquet/column_page.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// How one column's values compare, show and measure, from their bytes (as
// leaf_columns.h gives them, which is also how the statistics, the page
// index and the bloom filters encode them).
class ColumnValues {
 public:
  virtual ~ColumnValues() = default;
  // Whether the bytes are a value of the type at all.
  virtual bool Valid(std::string_view value) const = 0;
  // In the column's sort order, through the library's comparator; null when
  // the column has none.
  virtual bool Less(std::string_view a, std::string_view b) const = 0;
  virtual bool Ordered() const = 0;
  virtual bool NaN(std::string_view value) const = 0;
  // Widens bounds [min, max] of an ordered column to hold the value (NaN
  // left out), in one call per value.
  virtual void Widen(std::string_view value, std::string& min,
                     std::string& max) const = 0;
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
  void Widen(const std::string_view value, std::string& min,
             std::string& max) const override {
    const T decoded = Decode(value);
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(decoded)) return;
    }
    if (comparator_->Compare(decoded, Decode(min))) {
      min.assign(value);
    } else if (comparator_->Compare(Decode(max), decoded)) {
      max.assign(value);
    }
  }
  bool NaN(const std::string_view value) const override {
    if constexpr (std::is_floating_point_v<T>) {
      return std::isnan(Decode(value));
    } else {
      return false;
    }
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
        path_(path),
        guards_(std::move(guards)) {
    guards_.verify_page_checksums = checksums_;
    PARQUET_ASSIGN_OR_THROW(file_, arrow::io::ReadableFile::Open(path));
  }

  // The file opened a second time, with checksum verification, for the
  // pages' own pass: on first use, so that a file with no row group does
  // not hold its footer twice.
  parquet::ParquetFileReader& Checked() {
    if (!checked_) {
      checked_ = parquet::ParquetFileReader::OpenFile(
          path_, false, ReaderPropertiesWith(guards_));
    }
    return *checked_;
  }

  int64_t Chunk(parquet::RowGroupReader& chunk_reader, const int r, const int c,
                EntrySink& sink);
  void RowGroupRows(const int r, const int64_t said, const int64_t read,
                    const int c) {
    const std::string column = PathText(*metadata_.schema()->Column(c));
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
  std::string path_;
  Guards guards_;
  std::unique_ptr<parquet::ParquetFileReader> checked_;
  std::shared_ptr<arrow::io::ReadableFile> file_;
  int64_t rows_read_ = 0;
  int lying_row_group_ = -1;
#ifdef READ_CHECK_PAGE_INDEX
  std::shared_ptr<parquet::PageIndexReader> page_index_;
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
  const std::string holds =
      "the data's are " + values.Show(low) + " and " + values.Show(high);
  const std::string says =
      "min and max are " + values.Show(min) + " and " + values.Show(max);
  if (values.Less(low, min) || values.Less(max, high)) {
    Lie(check, column, r, page, says, holds);
    return;
  }
  const bool loose_min = values.Less(min, low);
  const bool loose_max = values.Less(high, max);
  if ((loose_min && min_exact.value_or(false)) ||
      (loose_max && max_exact.value_or(false))) {
    Lie(check, column, r, page, says + ", marked exact", holds);
    return;
  }
  if (loose_min || loose_max) {
    Notice(check, column, r, page, says + " (loose bounds)", holds);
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
  // Page headers only: a page's data is never read here.
  try {
    PARQUET_ASSIGN_OR_THROW(const int64_t size, file_->GetSize());
    if (begin < 4 || end > size) {
      throw tool_support::FormatError(
          "the footer puts the chunk at bytes " + std::to_string(begin) +
          " to " + std::to_string(end) + " of " + std::to_string(size));
    }
    for (int64_t at = begin; at < end; at = spans.back().end()) {
      int64_t window = std::min<int64_t>(end - at, 1 << 16);
      for (;;) {
        PARQUET_ASSIGN_OR_THROW(const std::shared_ptr<arrow::Buffer> bytes,
                                file_->ReadAt(at, window));
        try {
          tool_support::PageSpan span =
              tool_support::ReadPageHeader(bytes->data(), bytes->size(), at);
          if (span.end() > end) {
            throw tool_support::FormatError(
                "the page at byte " + std::to_string(at) +
                " runs past the chunk's end at byte " + std::to_string(end));
          }
          spans.push_back(span);
          break;
        } catch (const tool_support::FormatError&) {
          if (window == end - at) throw;
          window = std::min<int64_t>(end - at, window * 16);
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
        floating_(column.physical_type() == parquet::Type::FLOAT ||
                  column.physical_type() == parquet::Type::DOUBLE),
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
  }

  void Take(const Entry& entry) override {
    next_.Take(entry);
    while (current_ < page_entries_.size() &&
           (pages_.size() <= current_ ||
            pages_[current_].entries == page_entries_[current_])) {
      if (pages_.size() <= current_) {
        pages_.push_back(Fresh(rows_));
      } else {
        ++current_;
      }
    }
    // Each entry is counted once, in its page (or past the pages the
    // headers give); the chunk's facts are the pages' together.
    if (current_ >= page_entries_.size()) {
      overflow_ = true;
      Count(extra_, entry);
    } else {
      Count(pages_[current_], entry);
    }
    if (entry.repetition_level == 0) ++rows_;
    if (!entry.present) return;
    if (distinct_ && seen_.size() <= kDistinctLimit &&
        seen_bytes_ <= kDistinctBytes) {
      if (seen_.emplace(entry.value).second) seen_bytes_ += entry.value.size();
    }
#ifdef READ_CHECK_BLOOM_FILTERS
    if (bloom_ != nullptr) {
      const parquet::ByteArray bytes(
          static_cast<uint32_t>(entry.value.size()),
          reinterpret_cast<const uint8_t*>(entry.value.data()));
      if (!bloom_->FindHash(bloom_->Hash(&bytes))) {
        if (bloom_misses_++ == 0) first_miss_ = std::string(entry.value);
      }
    }
#endif
  }

  // Every page's facts, the empty pages after the last entry included.
  std::vector<Facts>& Pages() {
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
    if (!ordered_) return;
    if (!facts.min) {
      if (floating_ && values_.NaN(entry.value)) return;
      facts.min = std::string(entry.value);
      facts.max = facts.min;
      return;
    }
    values_.Widen(entry.value, *facts.min, *facts.max);
  }

  EntrySink& next_;
  const ColumnValues& values_;
  int16_t max_definition_;
  int16_t max_repetition_;
  bool byte_array_;
  bool floating_;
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
#ifdef READ_CHECK_BLOOM_FILTERS
  const parquet::BloomFilter* bloom_;
#endif
  int64_t bloom_misses_ = 0;
  std::string first_miss_;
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
  const std::string name = PathText(column);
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
  ChunkSink chunk_sink(sink, *values, column, page_entries, distinct_count_given
#ifdef READ_CHECK_BLOOM_FILTERS
                       ,
                       bloom.get()
#endif
  );
  const int64_t rows = DrainColumn(chunk_reader, c, chunk_sink);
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

  // The pages' own pass, through the library's page reader with checksum
  // verification on: page statistics, encodings, padding, checksums.
  int data_page = 0;
  int64_t checksummed = 0;
  for (const auto& span : spans) checksummed += span.has_crc ? 1 : 0;
  bool padding_unknown = false;
  bool page_stats_unused = false;
  std::vector<parquet::Encoding::type> used;
  std::vector<parquet::Encoding::type> dictionary_used;
  try {
    std::unique_ptr<parquet::PageReader> page_reader =
        Checked().RowGroup(r)->GetColumnPageReader(c);
    while (const std::shared_ptr<parquet::Page> page =
               page_reader->NextPage()) {
      if (page->type() == parquet::PageType::DICTIONARY_PAGE) {
        const auto& dictionary =
            static_cast<const parquet::DictionaryPage&>(*page);
        dictionary_used.push_back(dictionary.encoding());
        continue;
      }
      if (page->type() != parquet::PageType::DATA_PAGE &&
          page->type() != parquet::PageType::DATA_PAGE_V2) {
        continue;
      }
      const int p = data_page++;
      if (p >= static_cast<int>(pages.size())) break;
      const Facts& facts = pages[p];
      const auto& data = static_cast<const parquet::DataPage&>(*page);
      used.push_back(data.encoding());
      // A copy: older releases take it by non-const reference below.
      parquet::EncodedStatistics page_stats = data.statistics();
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
      const uint8_t* bytes = data.data();
      // The page's uncompressed bytes as its header counts them: older
      // releases hand over a reused buffer that can be longer.
      const int64_t size =
          std::min<int64_t>(data.size(), data.uncompressed_size());
      int64_t at = 0;
      bool known = true;
      if (page->type() == parquet::PageType::DATA_PAGE_V2) {
        const auto& v2 = static_cast<const parquet::DataPageV2&>(data);
        at = int64_t{v2.repetition_levels_byte_length()} +
             v2.definition_levels_byte_length();
      } else {
        const auto& v1 = static_cast<const parquet::DataPageV1&>(data);
        for (const auto& [max_level, encoding] :
             {std::pair{column.max_repetition_level(),
                        v1.repetition_level_encoding()},
              std::pair{column.max_definition_level(),
                        v1.definition_level_encoding()}}) {
          if (max_level == 0) continue;
          if (encoding != parquet::Encoding::RLE || size - at < 4) {
            known = false;
            break;
          }
          uint32_t length = 0;
          std::memcpy(&length, bytes + at, 4);
          at += 4 + int64_t{length};
        }
      }
      const std::optional<int64_t> value_bytes =
          known && at <= size ? ValueBytes(bytes, size, at, data.encoding(),
                                           column, facts.values)
                              : std::nullopt;
      if (!value_bytes) {
        padding_unknown = true;
      } else {
        Made("padding");
        const int64_t extra = size - at - *value_bytes;
        if (extra > 0) {
          Notice("padding", name, r, p,
                 std::to_string(size) + " bytes of data page",
                 std::to_string(extra) + " past its levels and values; " +
                     kNoPadding);
        }
      }
    }
    if (checksums_) Made("page checksum", checksummed);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (message.find("CRC") != std::string::npos ||
        message.find("checksum") != std::string::npos) {
      Lie("page checksum", name, r, data_page, "a page's crc",
          "the page's bytes give another: " + message);
    } else {
      Lie("counts", name, r, data_page, "the chunk's pages",
          "the library's page reader stops: " + message);
    }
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
  std::shared_ptr<parquet::RowGroupPageIndexReader> index_reader =
      page_index_ ? page_index_->RowGroup(r) : nullptr;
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
