// size statistics: the unencoded BYTE_ARRAY bytes and the definition and
// repetition level histograms, of each chunk (the footer's SizeStatistics)
// and of each page (the offset index's bytes, the column index's
// histograms), against the entries read (parquet.thrift, SizeStatistics).
#ifndef READER_WRITER_READ_CHECK_VERIFY_SIZE_STATISTICS_H_
#define READER_WRITER_READ_CHECK_VERIFY_SIZE_STATISTICS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "verify/chunk.h"
#include "verify/finding.h"

namespace read_check {

// The footer's, against the chunk's entries.
void CheckChunkSizes(const ChunkUnderCheck& chunk, const Facts& all,
                     Findings& findings);

// The offset index's unencoded bytes, one count per data page.
void CheckOffsetIndexSizes(const ChunkUnderCheck& chunk,
                           const std::vector<int64_t>& unencoded,
                           const std::vector<Facts>& pages, Findings& findings);

// A column index's level histograms, `width` counts per data page, against
// each page's levels (`field` of its facts); the first page that differs
// is the finding.
void CheckPageHistograms(const ChunkUnderCheck& chunk,
                         const std::vector<int64_t>& given, size_t width,
                         std::vector<int64_t> Facts::* field, const char* what,
                         const std::vector<Facts>& pages, Findings& findings);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_SIZE_STATISTICS_H_
