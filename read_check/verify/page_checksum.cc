/*
 * Turns what the pages' own pass saw of a chunk's CRCs into a lie, a count of checks or a "not
 * checkable"; no page is read and no CRC computed here.
 */
#include "verify/page_checksum.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "guards.h"

namespace read_check {

namespace {
constexpr std::string_view kCheck = check::kPageChecksum;
}  // namespace

bool HasChecksumVerification() {
  const std::vector<std::string> guards = AvailableGuards();
  return std::find(guards.begin(), guards.end(), "--verify-page-checksums") !=
         guards.end();
}

// Goes by the message's text alone, case-sensitively, so a library that words the failure
// otherwise would not be recognised.
bool ChecksumMessage(const std::string& message) {
  return message.find("CRC") != std::string::npos ||
         message.find("checksum") != std::string::npos;
}

void CheckPageChecksums(const ChunkUnderCheck& chunk, const PagesSeen& seen,
                        const bool verifying, Findings& findings) {
  int64_t checksummed = 0;
  // Of 5 spans where 3 carry a CRC, this gives 3.
  for (const auto& span : chunk.spans) checksummed += span.has_crc ? 1 : 0;
  if (seen.checksum_error) {
    findings.Lie(kCheck, chunk.At(seen.stopped_at), "a page's crc",
                 "the page's bytes give another: " + *seen.checksum_error);
  } else if (!seen.reader_error && verifying) {
    // Counted only where the pass went through every page.
    findings.Made(kCheck, checksummed);
  }
  // With no CRC in the chunk nothing went unchecked, so nothing is said.
  if (!verifying && checksummed > 0) {
    findings.NotCheckable(kCheck, chunk.At(),
                          "this release does not verify page checksums");
  }
}

}  // namespace read_check
