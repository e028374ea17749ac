// bloom filter: every value a chunk holds must test positive in its filter
// (BloomFilter.md: no false negatives), BOOLEAN by its one-byte plain
// encoding; hashes of values not present measure its false-positive rate.
// The filter is read from the file's bytes, its header decoded and its
// bitset probed here, so that a filter the library cannot read (a header
// it refuses, a release without a bloom filter reader) is judged too.
#ifndef READER_WRITER_READ_CHECK_VERIFY_BLOOM_FILTER_H_
#define READER_WRITER_READ_CHECK_VERIFY_BLOOM_FILTER_H_

#include <arrow/buffer.h>
#include <arrow/io/interfaces.h>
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

namespace read_check {

// The format's hash of a value's plain encoding (BloomFilter.md: XXH64,
// seed 0), a BYTE_ARRAY's bytes without their length.
uint64_t BloomHash(std::string_view plain);

// A split block bloom filter's bitset as the file holds it, probed by the
// format's block selection and mask (BloomFilter.md, "Technical Approach").
class SplitBlocks {
 public:
  // `bitset`: a whole number of 32-byte blocks, at least one.
  explicit SplitBlocks(std::shared_ptr<arrow::Buffer> bitset)
      : bitset_(std::move(bitset)),
        data_(bitset_->data()),
        blocks_(static_cast<uint64_t>(bitset_->size()) / kBlockBytes) {}

  bool Find(const uint64_t hash) const {
    static constexpr std::array<uint32_t, 8> kSalt = {
        0x47b6137bU, 0x44974d91U, 0x8824ad5bU, 0xa2b7289dU,
        0x705495c7U, 0x2df1424bU, 0x9efc4947U, 0x5c6bfb31U};
    const uint8_t* const block = data_ + ((hash >> 32) * blocks_ >> 32) *
                                             kBlockBytes;
    const auto key = static_cast<uint32_t>(hash);
    for (int i = 0; i < 8; ++i) {
      // Words are little-endian in the file, whatever the machine's order.
      const uint8_t* const w = block + 4 * i;
      const uint32_t word = static_cast<uint32_t>(w[0]) |
                            static_cast<uint32_t>(w[1]) << 8 |
                            static_cast<uint32_t>(w[2]) << 16 |
                            static_cast<uint32_t>(w[3]) << 24;
      if ((word >> ((key * kSalt[i]) >> 27) & 1) == 0) return false;
    }
    return true;
  }

  static constexpr int64_t kBlockBytes = 32;

 private:
  std::shared_ptr<arrow::Buffer> bitset_;
  const uint8_t* data_;
  uint64_t blocks_;
};

// The chunk's values tested against its filter as they are read. Probes
// wait in a batch, so that the filter's blocks are fetched side by side
// rather than one cache miss at a time; the values are kept only until the
// first miss is known.
class BloomProbes {
 public:
  BloomProbes(const SplitBlocks& filter, const bool boolean) : filter_(filter) {
    if (boolean) {
      // Two values only: each probed once.
      std::array<bool, 2> found{};
      for (char b = 0; b < 2; ++b) {
        found[b] = filter_.Find(BloomHash(std::string_view(&b, 1)));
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
    hashes_.push_back(BloomHash(value));
    if (misses_ == 0) {
      probed_.append(value);
      probed_ends_.push_back(probed_.size());
    }
    if (hashes_.size() == kBatch) Flush();
  }

  // The batch's probes made; call once after the last value.
  void Flush();

  int64_t misses() const { return misses_; }
  const std::string& first_miss() const { return first_miss_; }

 private:
  static constexpr size_t kBatch = 256;
  const SplitBlocks& filter_;
  std::optional<std::array<bool, 2>> boolean_found_;
  std::vector<uint64_t> hashes_;
  std::string probed_;
  std::vector<size_t> probed_ends_;
  int64_t misses_ = 0;
  std::string first_miss_;
};

// One chunk's bloom filter.
class BloomFilterCheck {
 public:
  // Before the read: the filter's header judged and its bitset read from
  // `file`, and whether the library reads the filter.
  BloomFilterCheck(parquet::ParquetFileReader& reader,
                   arrow::io::RandomAccessFile& file,
                   const ChunkUnderCheck& chunk, Findings& findings);
  BloomFilterCheck(const BloomFilterCheck&) = delete;
  BloomFilterCheck& operator=(const BloomFilterCheck&) = delete;
  ~BloomFilterCheck();

  // Where the read is to test each value; null without a bitset to probe.
  BloomProbes* probes() { return probes_.get(); }

  // After the read (and the probes' Flush): every value found; the
  // false-positive rate measured.
  void Check();

 private:
  // The header's faults, the bitset read where they leave it usable.
  void ReadFilter(arrow::io::RandomAccessFile& file, const RawChunk& raw);

  const ChunkUnderCheck& chunk_;
  Findings& findings_;
  bool library_uses_ = false;  // this libparquet reads the filter
  std::optional<std::string> library_error_;
  std::unique_ptr<SplitBlocks> filter_;
  std::unique_ptr<BloomProbes> probes_;
};

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_BLOOM_FILTER_H_
