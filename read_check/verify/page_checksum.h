// page checksum: every page that carries a CRC, through the library's own
// verification as the pages' own pass reads them (parquet.thrift,
// PageHeader.crc).
#ifndef READER_WRITER_READ_CHECK_VERIFY_PAGE_CHECKSUM_H_
#define READER_WRITER_READ_CHECK_VERIFY_PAGE_CHECKSUM_H_

#include <string>

#include "verify/chunk.h"
#include "verify/finding.h"

namespace read_check {

// Whether this release's reader verifies page checksums.
bool HasChecksumVerification();

// Whether the library's message is of a checksum that failed.
bool ChecksumMessage(const std::string& message);

// The chunk's checksums, as the pages' own pass (under verification where
// `verifying`) saw them.
void CheckPageChecksums(const ChunkUnderCheck& chunk, const PagesSeen& seen,
                        bool verifying, Findings& findings);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_PAGE_CHECKSUM_H_
