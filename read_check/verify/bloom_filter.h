// bloom filter: every value a chunk holds must test positive in its filter
// (BloomFilter.md: no false negatives), BOOLEAN by its one-byte plain
// encoding; hashes of values not present measure its false-positive rate.
#ifndef READER_WRITER_READ_CHECK_VERIFY_BLOOM_FILTER_H_
#define READER_WRITER_READ_CHECK_VERIFY_BLOOM_FILTER_H_

#include <parquet/api/reader.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/chunk.h"
#include "verify/finding.h"
#include "verify/library_readers.h"

namespace read_check {

// The chunk's values tested against its filter as they are read. Probes
// wait in a batch, so that the filter's blocks are fetched side by side
// rather than one cache miss at a time; the values are kept only until the
// first miss is known.
class BloomProbes {
 public:
#ifdef READ_CHECK_BLOOM_FILTERS
  BloomProbes(const parquet::BloomFilter& filter, const bool boolean)
      : filter_(filter) {
    if (boolean) {
      // Two values only: each probed once.
      std::array<bool, 2> found{};
      for (uint8_t b = 0; b < 2; ++b) {
        const parquet::ByteArray bytes(1, &b);
        found[b] = filter_.FindHash(filter_.Hash(&bytes));
      }
      boolean_found_ = found;
    }
  }

  void Probe(const std::string_view value) {
    if (boolean_found_) {
      if (!(*boolean_found_)[value[0] != 0] && misses_++ == 0) {
        first_miss_ = std::string(value);
      }
      return;
    }
    const parquet::ByteArray bytes(
        static_cast<uint32_t>(value.size()),
        reinterpret_cast<const uint8_t*>(value.data()));
    hashes_.push_back(filter_.Hash(&bytes));
    if (misses_ == 0) {
      probed_.append(value);
      probed_ends_.push_back(probed_.size());
    }
    if (hashes_.size() == kBatch) Flush();
  }

  // The batch's probes made; call once after the last value.
  void Flush();
#else
  // No filter is read: nothing is probed.
  void Probe(std::string_view) {}
  void Flush() {}
#endif

  int64_t misses() const { return misses_; }
  const std::string& first_miss() const { return first_miss_; }

 private:
#ifdef READ_CHECK_BLOOM_FILTERS
  static constexpr size_t kBatch = 256;
  const parquet::BloomFilter& filter_;
  std::optional<std::array<bool, 2>> boolean_found_;
  std::vector<uint64_t> hashes_;
  std::string probed_;
  std::vector<size_t> probed_ends_;
#endif
  int64_t misses_ = 0;
  std::string first_miss_;
};

// One chunk's bloom filter.
class BloomFilterCheck {
 public:
  // Before the read: the filter, where the library reads one.
  BloomFilterCheck(parquet::ParquetFileReader& reader,
                   const ChunkUnderCheck& chunk, Findings& findings);
  BloomFilterCheck(const BloomFilterCheck&) = delete;
  BloomFilterCheck& operator=(const BloomFilterCheck&) = delete;
  ~BloomFilterCheck();

  // Where the read is to test each value; null without a filter.
  BloomProbes* probes() { return probes_.get(); }

  // After the read (and the probes' Flush): every value found; the
  // false-positive rate measured.
  void Check();

 private:
  const ChunkUnderCheck& chunk_;
  Findings& findings_;
#ifdef READ_CHECK_BLOOM_FILTERS
  std::unique_ptr<parquet::BloomFilter> filter_;
#endif
  std::unique_ptr<BloomProbes> probes_;
};

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_BLOOM_FILTER_H_
