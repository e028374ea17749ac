/*
 * Tests one column chunk's bloom filter in two stages around the read of its values. The
 * constructor gets the filter and, if there is one, makes the probes that the read feeds. Probes
 * gather hashes in batches, and Flush looks them up and counts the misses. Check then reports the
 * misses and measures the false-positive rate, so the last Flush must come before it.
 */
#include "verify/bloom_filter.h"

#include <cstdio>
#include <exception>
#include <random>

namespace read_check {
namespace {

constexpr std::string_view kCheck = check::kBloomFilter;

// Hashes probed per bloom filter to measure its false-positive rate.
constexpr int kRateProbes = 4096;

}  // namespace

#ifdef READ_CHECK_BLOOM_FILTERS
// Out of line: Probe, which runs for every value, stays small.
void BloomProbes::Flush() {
  for (size_t i = 0; i < hashes_.size(); ++i) {
    // The count rises only on a miss, and the text is taken only when it was zero. Probe stops
    // storing values after a miss, so the ends cover the whole batch whenever they are read here.
    if (!filter_.FindHash(hashes_[i]) && misses_++ == 0) {
      // Values lie end to end: "ab" and "cde" give ends 2 and 5, so a miss at index 1 takes 3
      // bytes from 2.
      const size_t begin = i == 0 ? 0 : probed_ends_[i - 1];
      first_miss_ = probed_.substr(begin, probed_ends_[i] - begin);
    }
  }
  hashes_.clear();
  probed_.clear();
  probed_ends_.clear();
}
#endif

BloomFilterCheck::BloomFilterCheck(
    [[maybe_unused]] parquet::ParquetFileReader& reader,
    const ChunkUnderCheck& chunk, Findings& findings)
    : chunk_(chunk), findings_(findings) {
  const RawChunk* const raw = chunk.raw;
#ifdef READ_CHECK_BLOOM_FILTERS
  try {
    const std::shared_ptr<parquet::RowGroupBloomFilterReader> filters =
        reader.GetBloomFilterReader().RowGroup(chunk.row_group);
    if (filters) filter_ = filters->GetColumnBloomFilter(chunk.index);
  } catch (const std::exception& e) {
    findings_.Lie(kCheck, chunk.At(), "a bloom filter",
                  std::string("the library cannot read it: ") + e.what());
  }
  if (filter_) {
    // The probes keep a reference to the filter, which is declared before them and so destroyed
    // after them.
    probes_ = std::make_unique<BloomProbes>(
        *filter_, chunk.column.physical_type() == parquet::Type::BOOLEAN);
  } else if (raw != nullptr && raw->bloom_filter) {
    findings_.NotCheckable(
        kCheck, chunk.At(),
        "the footer gives a bloom filter the library does not read");
  }
#else
  if (raw != nullptr && raw->bloom_filter) {
    findings_.NotCheckable(kCheck, chunk.At(),
                           "this release has no bloom filter reader");
  }
#endif
}

BloomFilterCheck::~BloomFilterCheck() = default;

void BloomFilterCheck::Check() {
#ifdef READ_CHECK_BLOOM_FILTERS
  if (!filter_) return;
  const ChunkUnderCheck& chunk = chunk_;
  findings_.Made(kCheck);
  if (probes_->misses() > 0) {
    findings_.Lie(
        kCheck, chunk.At(),
        "the bloom filter holds no " +
            chunk.values->Show(probes_->first_miss()),
        "the chunk holds it" + (probes_->misses() > 1
                                    ? ", and the filter misses " +
                                          std::to_string(probes_->misses()) +
                                          " of the chunk's values"
                                    : std::string()));
  }
  // The seed depends only on the chunk's place, so a rerun draws the same hashes: row group 2,
  // column 3 gives 2000009.
  std::mt19937_64 random(static_cast<uint64_t>(chunk.row_group) * 1000003 +
                         chunk.index);
  int positives = 0;
  for (int i = 0; i < kRateProbes; ++i) {
    if (filter_->FindHash(random())) ++positives;
  }
  findings_.Measured({std::string(chunk.name), chunk.row_group,
                      static_cast<double>(positives) / kRateProbes});
  // Above a tenth, in whole numbers: 409 positives give 4090 and pass, 410 give 4100 and are
  // noticed.
  if (positives * 10 > kRateProbes) {
    std::array<char, 32> rate{};
    std::snprintf(rate.data(), rate.size(), "%.1f%%",
                  100.0 * positives / kRateProbes);
    findings_.Notice(
        kCheck, chunk.At(),
        std::string("a false-positive rate of ") + rate.data(),
        "on values not in the chunk: the filter lets little be skipped");
  }
#endif
}

}  // namespace read_check
