#include "verify/chunk_pass.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "thrift_compact.h"
#include "verify/page_checksum.h"

namespace read_check {
namespace {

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

}  // namespace

PageHeaders ReadPageHeaders(arrow::io::RandomAccessFile& file,
                            const parquet::ColumnChunkMetaData& chunk) {
  PageHeaders headers;
  int64_t begin = chunk.data_page_offset();
  if (chunk.has_dictionary_page() && chunk.dictionary_page_offset() > 0 &&
      chunk.dictionary_page_offset() < begin) {
    begin = chunk.dictionary_page_offset();
  }
  const int64_t end = begin + chunk.total_compressed_size();
  headers.begin = begin;
  headers.end = end;
  std::vector<tool_support::PageSpan>& spans = headers.spans;
  // One window of the file serves every header in it, so that small pages
  // cost one read between them and a large page no more than its header's
  // window.
  try {
    PARQUET_ASSIGN_OR_THROW(const int64_t size, file.GetSize());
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
          PARQUET_ASSIGN_OR_THROW(bytes, file.ReadAt(at, window));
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
    headers.error = e.what();
    spans.clear();
  }
  return headers;
}

namespace {

// The chunk's sink: each entry counted into the facts of the data page it
// belongs in, as the page headers give their entries.
class FactsSink : public ChunkSink {
 public:
  FactsSink(EntrySink& next, const ColumnValues& values,
            const parquet::ColumnDescriptor& column,
            std::vector<int64_t> page_entries, DistinctValues* const distinct,
            BloomProbes* const bloom)
      : next_(next),
        values_(values),
        max_definition_(column.max_definition_level()),
        max_repetition_(column.max_repetition_level()),
        byte_array_(column.physical_type() == parquet::Type::BYTE_ARRAY),
        ordered_(values.Ordered()),
        page_entries_(std::move(page_entries)),
        distinct_(distinct),
        bloom_(bloom) {
    chunk_ = Fresh(0);
    extra_ = Fresh(0);
    pages_.reserve(page_entries_.size());
    if (ordered_) tracker_ = values.Tracker();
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
    if (distinct_ != nullptr) distinct_->Take(entry.value);
    if (bloom_ != nullptr) bloom_->Probe(entry.value);
  }

 public:
  std::vector<Facts>& Pages() override {
    FlushBounds();
    if (bloom_ != nullptr) bloom_->Flush();
    while (pages_.size() < page_entries_.size()) {
      pages_.push_back(Fresh(rows_));
    }
    return pages_;
  }

  void Finish() override {
    for (const Facts& page : Pages()) Merge(page);
    Merge(extra_);
  }
  const Facts& chunk() const override { return chunk_; }
  bool overflow() const override { return overflow_; }
  bool PageDone(const size_t p) const override {
    if (p < current_) return true;
    if (p >= page_entries_.size()) return false;
    // A page of no entries never takes one.
    if (page_entries_[p] == 0) return true;
    return p < pages_.size() && pages_[p].entries == page_entries_[p];
  }
  int64_t PageValues(const size_t p) const override {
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
  DistinctValues* distinct_;
  BloomProbes* bloom_;
  static constexpr int64_t kEndless = std::numeric_limits<int64_t>::max();
  // The facts the entries go to (pages_ is reserved whole: they stay put),
  // and how many more entries they take.
  Facts* facts_ = nullptr;
  int64_t left_ = 0;
  std::unique_ptr<BoundsTracker> tracker_;
  Facts* tracked_ = nullptr;  // whose bounds the tracker holds
};

// A chunk's sink whose bounds tracker is of the column's type, called
// directly for each value.
template <typename DType>
class TypedChunkSink final : public FactsSink {
 public:
  using FactsSink::FactsSink;
  void Take(const Entry& entry) override {
    TakeWith(entry,
             static_cast<typename TypedValues<DType>::Bounds*>(tracker()));
  }
};

template <typename DType, typename... Arguments>
std::unique_ptr<ChunkSink> MakeTyped(Arguments&&... arguments) {
  return std::make_unique<TypedChunkSink<DType>>(
      std::forward<Arguments>(arguments)...);
}

}  // namespace

std::unique_ptr<ChunkSink> MakeChunkSink(
    EntrySink& next, const ColumnValues& values,
    const parquet::ColumnDescriptor& column, std::vector<int64_t> page_entries,
    DistinctValues* const distinct, BloomProbes* const bloom) {
  // The types as ValuesOf gives them.
  switch (column.physical_type()) {
    case parquet::Type::BOOLEAN:
      return MakeTyped<parquet::BooleanType>(
          next, values, column, std::move(page_entries), distinct, bloom);
    case parquet::Type::INT32:
      return MakeTyped<parquet::Int32Type>(
          next, values, column, std::move(page_entries), distinct, bloom);
    case parquet::Type::INT64:
      return MakeTyped<parquet::Int64Type>(
          next, values, column, std::move(page_entries), distinct, bloom);
    case parquet::Type::INT96:
      return MakeTyped<parquet::Int96Type>(
          next, values, column, std::move(page_entries), distinct, bloom);
    case parquet::Type::FLOAT:
      return MakeTyped<parquet::FloatType>(
          next, values, column, std::move(page_entries), distinct, bloom);
    case parquet::Type::DOUBLE:
      return MakeTyped<parquet::DoubleType>(
          next, values, column, std::move(page_entries), distinct, bloom);
    case parquet::Type::BYTE_ARRAY:
      return MakeTyped<parquet::ByteArrayType>(
          next, values, column, std::move(page_entries), distinct, bloom);
    default:
      return MakeTyped<parquet::FLBAType>(
          next, values, column, std::move(page_entries), distinct, bloom);
  }
}

PageTap::PageTap(
    std::unique_ptr<parquet::PageReader> checked,
    std::function<std::unique_ptr<parquet::PageReader>()> unchecked,
    const parquet::ColumnDescriptor& column, const ChunkSink& sink,
    const size_t data_pages)
    : checked_(std::move(checked)),
      unchecked_(std::move(unchecked)),
      column_(column),
      sink_(sink),
      data_pages_(data_pages) {}

std::shared_ptr<parquet::Page> PageTap::NextPage() {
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

void PageTap::set_max_page_header_size(const uint32_t size) {
  header_limit_ = size;
  checked_->set_max_page_header_size(size);
}

void PageTap::Finish() {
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

void PageTap::Stop(const std::string& message, const bool checksum) {
  if (stopped_) return;
  stopped_ = true;
  seen_.stopped_at = static_cast<int>(seen_.data.size()) + extra_data_pages_;
  (checksum ? seen_.checksum_error : seen_.reader_error) = message;
}

void PageTap::Record(const std::shared_ptr<parquet::Page>& page) {
  if (stopped_) return;
  if (page->type() == parquet::PageType::DICTIONARY_PAGE) {
    seen_.dictionaries.push_back(
        static_cast<const parquet::DictionaryPage&>(*page).encoding());
    return;
  }
  if (page->type() != parquet::PageType::DATA_PAGE &&
      page->type() != parquet::PageType::DATA_PAGE_V2) {
    return;
  }
  if (seen_.data.size() >= data_pages_) {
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
  seen_.data.push_back(std::move(seen));
  if (layout.known && layout.at <= layout.size) {
    held_ = page;
  }
}

// The held page's value bytes, once its entries have all been taken; a
// copy of its bytes if not yet, since the reader may reuse them.
void PageTap::Settle() {
  if (held_) {
    const size_t p = seen_.data.size() - 1;
    const auto& data = static_cast<const parquet::DataPage&>(*held_);
    if (sink_.PageDone(p)) {
      Measure(p, data.data());
    } else {
      pending_.push_back(
          {p, std::vector<uint8_t>(data.data(),
                                   data.data() + seen_.data[p].size)});
    }
    held_.reset();
  }
  while (!pending_.empty() && sink_.PageDone(pending_.front().p)) {
    Measure(pending_.front().p, pending_.front().bytes.data());
    pending_.erase(pending_.begin());
  }
}

void PageTap::Measure(const size_t p, const uint8_t* bytes) {
  PageSeen& seen = seen_.data[p];
  seen.value_bytes = ValueBytes(bytes, seen.size, seen.at, seen.encoding,
                                column_, sink_.PageValues(p));
}

}  // namespace read_check
