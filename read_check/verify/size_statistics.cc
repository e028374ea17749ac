/*
 * Holds the claimed unencoded byte totals and level histograms against what the entries read
 * amount to, once for a whole chunk and page by page for the offset and column indexes. Each claim
 * that is present is first counted with Made and then compared for equality, and a difference
 * becomes a Lie at the chunk or the page. The chunk's claims come from the library's metadata, so
 * a build whose release does not read them can only report a claim seen in the raw footer as not
 * checkable.
 */
#include "verify/size_statistics.h"

#include <string>
#include <string_view>

#include "verify/library_readers.h"

namespace read_check {
namespace {

constexpr std::string_view kCheck = check::kSizeStatistics;

// Spells the counts out for a finding: 3, 0 and 5 give "[3, 0, 5]", and an empty histogram gives
// "[]".
std::string Histogram(const std::vector<int64_t>& counts) {
  std::string text = "[";
  for (size_t i = 0; i < counts.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(counts[i]);
  }
  return text + "]";
}

}  // namespace

void CheckChunkSizes(const ChunkUnderCheck& chunk, const Facts& all,
                     Findings& findings) {
#ifdef READ_CHECK_SIZE_STATISTICS
  const std::shared_ptr<parquet::SizeStatistics> sizes =
      chunk.metadata->size_statistics();
  if (!sizes) return;
  if (sizes->unencoded_byte_array_data_bytes) {
    findings.Made(kCheck);
    if (*sizes->unencoded_byte_array_data_bytes != all.unencoded_bytes) {
      findings.Lie(
          kCheck, chunk.At(),
          "unencoded_byte_array_data_bytes is " +
              std::to_string(*sizes->unencoded_byte_array_data_bytes),
          "the values take " + std::to_string(all.unencoded_bytes) + " bytes");
    }
  }
  // An empty histogram counts as not given and is passed over. A given one is compared as a whole
  // vector, so a wrong number of levels differs just as a wrong count does.
  if (!sizes->definition_level_histogram.empty()) {
    findings.Made(kCheck);
    if (sizes->definition_level_histogram != all.definition_histogram) {
      findings.Lie(kCheck, chunk.At(),
                   "the definition level histogram is " +
                       Histogram(sizes->definition_level_histogram),
                   "the levels are " + Histogram(all.definition_histogram));
    }
  }
  if (!sizes->repetition_level_histogram.empty()) {
    findings.Made(kCheck);
    if (sizes->repetition_level_histogram != all.repetition_histogram) {
      findings.Lie(kCheck, chunk.At(),
                   "the repetition level histogram is " +
                       Histogram(sizes->repetition_level_histogram),
                   "the levels are " + Histogram(all.repetition_histogram));
    }
  }
#else
  // The facts have no use in this branch; the cast keeps the compiler from warning of an unused
  // parameter.
  static_cast<void>(all);
  if (chunk.raw != nullptr && chunk.raw->size_statistics) {
    findings.NotCheckable(kCheck, chunk.At(),
                          "this release does not read size statistics");
  }
#endif
}

void CheckOffsetIndexSizes(const ChunkUnderCheck& chunk,
                           const std::vector<int64_t>& unencoded,
                           const std::vector<Facts>& pages,
                           Findings& findings) {
  const size_t count = pages.size();
  // Without one count per page there is no telling which count belongs to which page, so a list of
  // another length is left without a finding.
  if (unencoded.empty() || unencoded.size() != count) return;
  for (size_t p = 0; p < count; ++p) {
    findings.Made(kCheck);
    if (unencoded[p] != pages[p].unencoded_bytes) {
      findings.Lie(kCheck, chunk.At(static_cast<int>(p)),
                   "the offset index's unencoded_byte_array_data_bytes is " +
                       std::to_string(unencoded[p]),
                   "the page's values take " +
                       std::to_string(pages[p].unencoded_bytes) + " bytes");
    }
  }
}

void CheckPageHistograms(const ChunkUnderCheck& chunk,
                         const std::vector<int64_t>& given, const size_t width,
                         std::vector<int64_t> Facts::* const field,
                         const char* const what,
                         const std::vector<Facts>& pages, Findings& findings) {
  for (size_t p = 0; p < pages.size(); ++p) {
    // Page p owns the counts from p * width up to (p + 1) * width: with a width of 3, page 1 owns
    // counts 3, 4 and 5. The caller must pass at least pages.size() * width counts, as the
    // iterators are not held against the end of the vector.
    const std::vector<int64_t> page_counts(
        given.begin() + static_cast<std::ptrdiff_t>(p * width),
        given.begin() + static_cast<std::ptrdiff_t>((p + 1) * width));
    findings.Made(kCheck);
    if (page_counts != pages[p].*field) {
      findings.Lie(kCheck, chunk.At(static_cast<int>(p)),
                   std::string("the column index's ") + what +
                       " level histogram is " + Histogram(page_counts),
                   "the levels are " + Histogram(pages[p].*field));
      return;
    }
  }
}

}  // namespace read_check
