#include "verify/bloom_filter.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <random>

#include "thrift_compact.h"
#include "verify/library_readers.h"

namespace read_check {
namespace {

constexpr std::string_view kCheck = check::kBloomFilter;

// Hashes probed per bloom filter to measure its false-positive rate.
constexpr int kRateProbes = 4096;

// The bytes read for a header before its size is known: a well-formed one
// takes about 15.
constexpr int64_t kHeaderWindow = 4096;

// What is wrong with one of the header's unions (not empty), whose one
// defined member is `member`: nothing, or "unknown" where it holds a member
// the format does not define.
std::string UnionFault(const tool_support::BloomFilterHeaderBytes::Union& u,
                       const char* name, const char* member) {
  if (!u.present) return std::string("no ") + name;
  if (!u.is_struct) return std::string("a field ") + name + " that is no union";
  if (u.members > 1) {
    return std::string("a ") + name + " union of " +
           std::to_string(u.members) + " members, where it holds one (" +
           member + ")";
  }
  if (u.first != 1) return "unknown";
  return "";
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace

uint64_t BloomHash(const std::string_view plain) {
  return XXH64(plain.data(), plain.size(), 0);
}

// Out of line: Probe, which runs for every value, stays small.
void BloomProbes::Flush() {
  for (size_t i = 0; i < hashes_.size(); ++i) {
    if (!filter_.Find(hashes_[i]) && misses_++ == 0) {
      const size_t begin = i == 0 ? 0 : probed_ends_[i - 1];
      first_miss_ = probed_.substr(begin, probed_ends_[i] - begin);
    }
  }
  hashes_.clear();
  probed_.clear();
  probed_ends_.clear();
}

BloomFilterCheck::BloomFilterCheck(
    [[maybe_unused]] parquet::ParquetFileReader& reader,
    arrow::io::RandomAccessFile& file, const ChunkUnderCheck& chunk,
    Findings& findings)
    : chunk_(chunk), findings_(findings) {
  const RawChunk* const raw = chunk.raw;
#ifdef READ_CHECK_BLOOM_FILTERS
  // Only whether the library reads it: the check is made on the bytes.
  try {
    const std::shared_ptr<parquet::RowGroupBloomFilterReader> filters =
        reader.GetBloomFilterReader().RowGroup(chunk.row_group);
    library_uses_ = filters && filters->GetColumnBloomFilter(chunk.index);
  } catch (const std::exception& e) {
    library_error_ = e.what();
  }
#endif
  if (raw == nullptr) {
    if (library_uses_) {
      findings_.NotCheckable(kCheck, chunk.At(),
                             "the footer's own bytes cannot be read", true);
    }
    return;
  }
  if (!raw->bloom_filter) return;
  if (raw->encrypted) {
    findings_.NotCheckable(kCheck, chunk.At(),
                           "the chunk's bloom filter is encrypted",
                           library_uses_);
    return;
  }
  try {
    ReadFilter(file, *raw);
  } catch (const std::exception& e) {
    findings_.NotCheckable(kCheck, chunk.At(),
                           std::string("its bytes cannot be read: ") + e.what(),
                           library_uses_);
  }
}

void BloomFilterCheck::ReadFilter(arrow::io::RandomAccessFile& file,
                                  const RawChunk& raw) {
  const ChunkUnderCheck& chunk = chunk_;
  PARQUET_ASSIGN_OR_THROW(const int64_t size, file.GetSize());
  const int64_t offset = raw.bloom_filter_offset;
  const std::string at = " at byte " + std::to_string(offset);
  // ColumnMetaData's bloom_filter_offset, bloom_filter_length and the
  // header's fields (parquet.thrift); the bitset follows the header
  // (BloomFilter.md, "File Format").
  const std::string rule =
      "parquet.thrift's BloomFilterHeader requires numBytes and one member "
      "in each union (BLOCK, XXHASH, UNCOMPRESSED)";
  // The rules the faults break, each named once.
  std::vector<std::string> rules;
  const auto breaks = [&rules](const std::string& broken) {
    if (std::find(rules.begin(), rules.end(), broken) == rules.end()) {
      rules.push_back(broken);
    }
  };
  if (offset < 0 || offset >= size) {
    findings_.Notice(kCheck, chunk.At(),
                     "bloom_filter_offset " + std::to_string(offset),
                     "outside the file's " + std::to_string(size) +
                         " bytes: no reader can use the filter",
                     library_uses_);
    return;
  }
  PARQUET_ASSIGN_OR_THROW(
      const std::shared_ptr<arrow::Buffer> head,
      file.ReadAt(offset, std::min(kHeaderWindow, size - offset)));
  tool_support::BloomFilterHeaderBytes header;
  try {
    header = tool_support::ReadBloomFilterHeader(head->data(), head->size());
  } catch (const tool_support::FormatError& e) {
    findings_.Notice(kCheck, chunk.At(),
                     "a bloom filter header" + at + " that cannot be decoded",
                     std::string(e.what()) + ": " + rule, library_uses_);
    return;
  }

  std::vector<std::string> faults;
  bool usable = true;  // the bitset can be probed
  const int64_t bitset_at = offset + header.length;
  const std::optional<int64_t> bytes = header.num_bytes;
  if (!bytes) {
    faults.emplace_back("no numBytes");
    breaks(rule);
    usable = false;
  } else if (*bytes <= 0 || *bytes % SplitBlocks::kBlockBytes != 0) {
    faults.push_back("numBytes " + std::to_string(*bytes) +
                     ", no whole number of 32-byte blocks");
    breaks(
        "BloomFilter.md (Technical Approach) makes the bitset whole blocks "
        "of 256 bits, at least one");
    usable = false;
  } else if (*bytes > size - bitset_at) {
    faults.push_back("numBytes " + std::to_string(*bytes) +
                     ", past the file's end");
    breaks("the bitset follows the header (BloomFilter.md, File Format)");
    usable = false;
  }
  std::vector<std::string> empty;  // the unions left empty, named together
  std::vector<std::string> unknown;
  const std::array<std::pair<const char*, const char*>, 3> names = {
      {{"algorithm", "BLOCK"}, {"hash", "XXHASH"},
       {"compression", "UNCOMPRESSED"}}};
  const std::array<const tool_support::BloomFilterHeaderBytes::Union*, 3>
      unions = {&header.algorithm, &header.hash, &header.compression};
  for (size_t i = 0; i < unions.size(); ++i) {
    if (unions[i]->present && unions[i]->is_struct &&
        unions[i]->members == 0) {
      empty.emplace_back(names[i].first);
      continue;
    }
    const std::string fault =
        UnionFault(*unions[i], names[i].first, names[i].second);
    if (fault == "unknown") {
      unknown.emplace_back(names[i].first);
    } else if (!fault.empty()) {
      faults.push_back(fault);
      breaks(rule);
    }
  }
  if (!empty.empty()) {
    faults.push_back(std::string(empty.size() == 1 ? "an empty " : "empty ") +
                     Join(empty) + (empty.size() == 1 ? " union" : " unions"));
    breaks(rule);
  }
  if (usable && raw.bloom_filter_length >= 0 &&
      raw.bloom_filter_length != header.length + *bytes) {
    faults.push_back("bloom_filter_length " +
                     std::to_string(raw.bloom_filter_length) +
                     " where the header and bitset take " +
                     std::to_string(header.length + *bytes) + " bytes");
    breaks(
        "parquet.thrift's ColumnMetaData.bloom_filter_length counts the "
        "header and the bitset");
  }
  // A member the format does not define is no fault of the file: a
  // hash, algorithm or compression this check does not know.
  if (!unknown.empty()) usable = false;
  if (!faults.empty()) {
    std::string holds;
    for (const std::string& broken : rules) {
      holds += (holds.empty() ? "" : "; ") + broken;
    }
    if (!library_uses_) holds += "; this libparquet cannot read it";
    holds += usable ? "; the bitset is probed as the format's"
                    : "; the bitset cannot be probed";
    findings_.Notice(kCheck, chunk.At(),
                     "a bloom filter header" + at + " with " + Join(faults),
                     std::move(holds), library_uses_);
  } else if (library_error_) {
    findings_.Notice(kCheck, chunk.At(), "a bloom filter" + at,
                     "this libparquet cannot read it: " + *library_error_,
                     false);
  }
  if (!unknown.empty()) {
    findings_.NotCheckable(kCheck, chunk.At(),
                           "a bloom filter whose " + Join(unknown) +
                               " the format does not define",
                           library_uses_);
  }
  if (!usable) return;
  PARQUET_ASSIGN_OR_THROW(std::shared_ptr<arrow::Buffer> bitset,
                          file.ReadAt(bitset_at, *bytes));
  if (bitset->size() != *bytes) {
    throw std::runtime_error("the bitset ends early");
  }
  filter_ = std::make_unique<SplitBlocks>(std::move(bitset));
  probes_ = std::make_unique<BloomProbes>(
      *filter_, chunk.column.physical_type() == parquet::Type::BOOLEAN);
}

BloomFilterCheck::~BloomFilterCheck() = default;

void BloomFilterCheck::Check() {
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
                                    : std::string()),
        library_uses_);
  }
  std::mt19937_64 random(static_cast<uint64_t>(chunk.row_group) * 1000003 +
                         chunk.index);
  int positives = 0;
  for (int i = 0; i < kRateProbes; ++i) {
    if (filter_->Find(random())) ++positives;
  }
  findings_.Measured({std::string(chunk.name), chunk.row_group,
                      static_cast<double>(positives) / kRateProbes});
  if (positives * 10 > kRateProbes) {
    std::array<char, 32> rate{};
    std::snprintf(rate.data(), rate.size(), "%.1f%%",
                  100.0 * positives / kRateProbes);
    findings_.Notice(
        kCheck, chunk.At(),
        std::string("a false-positive rate of ") + rate.data(),
        "on values not in the chunk: the filter lets little be skipped",
        library_uses_);
  }
}

}  // namespace read_check
