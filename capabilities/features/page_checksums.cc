// Page checksums: the CRC-32 of each page's bytes after its header, written
// by the library, checked here against the bytes, and verified by the
// library's reader, which must refuse a page whose bytes have changed. A
// damaged copy whose changes all lie in the bytes a checksum covers must
// end in the library's checksum error, never in values; a change in a
// header, which no checksum covers, may end in another error or in values.
#include <arrow/buffer.h>
#include <arrow/util/config.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "example_file.h"
#include "feature_cases.h"

#if ARROW_VERSION >= 12000000
#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "features/page_headers.h"
#include "report_text.h"
#endif

namespace capabilities {
namespace {

#if ARROW_VERSION >= 12000000

// With a page size of one byte, a page every mini-batch: five data pages a
// column (ten for the repeated one), each behind a header of its own.
constexpr int64_t kEntriesPerPage = 100;
// Enough copies that every kind of page and header is hit many times.
constexpr uint64_t kDamagedCopies = 200;
// What the library's reader says of a page whose checksum does not match,
// in every release that verifies them.
constexpr const char* kChecksumError = "CRC checksum verification failed";
// The damaged copies of both damage cases are the same copies of the same
// file.
constexpr const char* kDamageName = "page-checksums.damaged-verified";

std::shared_ptr<arrow::Buffer> Write(const FeatureContext& context,
                                     const bool checksums) {
  parquet::WriterProperties::Builder builder;
  builder.data_pagesize(1);
  builder.write_batch_size(kEntriesPerPage);
  if (checksums) builder.enable_page_checksum();
  ExampleWrite write;
  write.batch = kEntriesPerPage;
  write.wrong_entry = context.wrong_entry();
  return WriteExampleFile(builder.build(), write);
}

parquet::ReaderProperties Verifying(const bool verify) {
  parquet::ReaderProperties properties = parquet::default_reader_properties();
  properties.set_page_checksum_verification(verify);
  return properties;
}

// Every page of every chunk, in the order of the file.
std::vector<PageSpan> FilePages(const std::shared_ptr<arrow::Buffer>& file) {
  const std::shared_ptr<parquet::FileMetaData> metadata =
      OpenInMemory(file)->metadata();
  std::vector<PageSpan> pages;
  for (int g = 0; g < metadata->num_row_groups(); ++g) {
    for (int k = 0; k < metadata->num_columns(); ++k) {
      for (const PageSpan& page :
           ChunkPages(*file, *metadata->RowGroup(g)->ColumnChunk(k))) {
        pages.push_back(page);
      }
    }
  }
  std::sort(
      pages.begin(), pages.end(),
      [](const PageSpan& a, const PageSpan& b) { return a.offset < b.offset; });
  return pages;
}

std::string PageAt(const PageSpan& page) {
  return std::string(page.dictionary_page() ? "the dictionary page"
                                            : "the data page") +
         " at byte " + std::to_string(page.offset);
}

// Written with checksums, read back with verification; each checksum the
// writer put in a header must be the CRC-32 of its page's bytes, and every
// data page must have one.
Result Verified(const FeatureContext& context) {
  const std::shared_ptr<arrow::Buffer> file = Write(context, true);
  context.Keep(*file);
  CompareExampleFile(*OpenInMemory(file, Verifying(true)));
  int64_t data_pages = 0;
  int64_t dictionary_pages = 0;
  int64_t dictionary_checksums = 0;
  for (const PageSpan& page : FilePages(file)) {
    if (page.data_page()) ++data_pages;
    if (page.dictionary_page()) {
      ++dictionary_pages;
      if (page.has_crc) ++dictionary_checksums;
    }
    if (page.data_page() && !page.has_crc) {
      throw CheckFailure(PageAt(page) + " has no checksum");
    }
    if (page.has_crc) {
      const uint32_t crc =
          Crc32(file->data() + page.data_offset(), page.data_length);
      if (crc != page.crc) {
        throw CheckFailure(PageAt(page) + " has the checksum " +
                           std::to_string(page.crc) + ", its bytes' is " +
                           std::to_string(crc));
      }
    }
  }
  return {Outcome::kRoundTrip,
          Count(data_pages, "data page") + " and " +
              std::to_string(dictionary_checksums) + " of " +
              Count(dictionary_pages, "dictionary page") +
              " with their bytes' CRC-32, verified on reading",
          {},
          {{"data_pages", std::to_string(data_pages)},
           {"dictionary_pages", std::to_string(dictionary_pages)},
           {"dictionary_pages_with_checksum",
            std::to_string(dictionary_checksums)}}};
}

// Without checksums, a reader that verifies them reads every value.
Result NoChecksums(const FeatureContext& context) {
  const std::shared_ptr<arrow::Buffer> file = Write(context, false);
  context.Keep(*file);
  int64_t pages = 0;
  for (const PageSpan& page : FilePages(file)) {
    if (page.has_crc) {
      throw CheckFailure(PageAt(page) +
                         " has a checksum, though none was asked for");
    }
    ++pages;
  }
  CompareExampleFile(*OpenInMemory(file, Verifying(true)));
  return {Outcome::kRoundTrip,
          Count(pages, "page") + " without checksums, read with verification",
          {},
          {{"pages", std::to_string(pages)}}};
}

// Where a copy's changed bytes lie: all in bytes a checksum covers, in none
// (a copy the same as the file), or some elsewhere (headers, or the bytes
// of a page without a checksum).
enum class Changes { kNone, kCovered, kElsewhere };

Changes Classify(const arrow::Buffer& file, const std::string& copy,
                 const std::vector<PageSpan>& pages) {
  Changes changes = Changes::kNone;
  for (int64_t at = 0; at < file.size(); ++at) {
    if (static_cast<uint8_t>(copy[static_cast<size_t>(at)]) ==
        file.data()[at]) {
      continue;
    }
    // The last page that begins at or before the changed byte.
    const auto next =
        std::upper_bound(pages.begin(), pages.end(), at,
                         [](const int64_t byte, const PageSpan& page) {
                           return byte < page.offset;
                         });
    const bool covered = next != pages.begin() && std::prev(next)->has_crc &&
                         at >= std::prev(next)->data_offset() &&
                         at < std::prev(next)->end();
    if (!covered) return Changes::kElsewhere;
    changes = Changes::kCovered;
  }
  return changes;
}

struct DamageCounts {
  int64_t checksum_errors = 0;
  int64_t other_errors = 0;
  int64_t values_intact = 0;
  int64_t values_wrong = 0;
};

// The damaged copies of the file written with checksums, read with
// verification on or off, every value compared. With it on, a copy whose
// changes the checksums cover must end in the checksum error.
Result Damaged(const FeatureContext& context, const bool verify) {
  const std::shared_ptr<arrow::Buffer> file = Write(context, true);
  context.Keep(*file);
  CompareExampleFile(*OpenInMemory(file, Verifying(verify)));
  const std::vector<PageSpan> pages = FilePages(file);
  const parquet::ReaderProperties properties = Verifying(verify);
  DamageCounts all;
  DamageCounts covered;  // of the copies changed only where checksums cover
  int64_t covered_copies = 0;
  std::string checksum_message;
  std::string first_wrong;  // the first copy that read wrong values
  for (uint64_t i = 0; i < kDamagedCopies; ++i) {
    const std::string copy =
        DamagedCopy(*file, context.options().damage_seed, kDamageName, i);
    const Changes changes = Classify(*file, copy, pages);
    const std::string which = "damaged copy " + std::to_string(i);
    DamageCounts one;
    std::string error;
    try {
      CompareExampleFile(
          *OpenInMemory(arrow::Buffer::FromString(copy), properties));
      one.values_intact = 1;
    } catch (const CheckFailure& e) {
      one.values_wrong = 1;
      error = e.what();
      if (first_wrong.empty()) first_wrong = which + ": " + error;
    } catch (const std::exception& e) {
      error = e.what();
      if (error.find(kChecksumError) != std::string::npos) {
        one.checksum_errors = 1;
        if (checksum_message.empty()) checksum_message = error;
      } else {
        one.other_errors = 1;
      }
    }
    if (changes == Changes::kNone && one.values_intact == 0) {
      throw CheckFailure(which +
                         " is the file unchanged, and reads as: " + error);
    }
    if (verify && changes == Changes::kCovered && one.checksum_errors == 0) {
      throw CheckFailure(which + ", changed only in bytes a checksum covers, " +
                         (one.values_intact != 0
                              ? std::string("read its values without an error")
                          : one.values_wrong != 0
                              ? "read wrong values without an error: " + error
                              : "ended in another error: " + error));
    }
    if (changes == Changes::kCovered) {
      ++covered_copies;
      covered.checksum_errors += one.checksum_errors;
      covered.other_errors += one.other_errors;
      covered.values_intact += one.values_intact;
      covered.values_wrong += one.values_wrong;
    }
    all.checksum_errors += one.checksum_errors;
    all.other_errors += one.other_errors;
    all.values_intact += one.values_intact;
    all.values_wrong += one.values_wrong;
  }
  // Without copies changed only where the checksums cover, or with none of
  // them reading wrong values unverified, the tally would show nothing.
  if (covered_copies == 0) {
    throw CheckFailure("no damaged copy is changed only in checksummed bytes");
  }
  if (!verify && covered.values_wrong == 0) {
    throw CheckFailure(
        "no copy changed only in checksummed bytes reads wrong values "
        "unverified: the damage would show nothing the checksums catch");
  }
  const std::string message =
      std::string(verify ? "verified: " : "not verified: ") +
      std::to_string(covered_copies) + " of " + std::to_string(kDamagedCopies) +
      " copies changed only in checksummed bytes, " +
      (verify ? "each refused by its checksum"
              : std::to_string(covered.values_wrong) +
                    " of them read wrong values");
  std::vector<std::pair<std::string, std::string>> details = {
      {"damaged", std::to_string(kDamagedCopies)},
      {"checksum_errors", std::to_string(all.checksum_errors)},
      {"other_errors", std::to_string(all.other_errors)},
      {"values_intact", std::to_string(all.values_intact)},
      {"values_wrong", std::to_string(all.values_wrong)},
      {"covered_copies", std::to_string(covered_copies)},
      {"covered_other_errors", std::to_string(covered.other_errors)},
      {"covered_values_intact", std::to_string(covered.values_intact)},
      {"covered_values_wrong", std::to_string(covered.values_wrong)}};
  if (verify) {
    details.emplace_back("checksum_message",
                         tool_support::JsonString(checksum_message));
  }
  if (!first_wrong.empty()) {
    details.emplace_back("first_values_wrong",
                         tool_support::JsonString(first_wrong));
  }
  return {Outcome::kRoundTrip, message, {}, details};
}

#else

Result NotOffered(const FeatureContext&) {
  return {Outcome::kNotOffered,
          "Arrow " CAPABILITIES_ARROW_RELEASE
          " has no page checksums: WriterProperties::Builder::"
          "enable_page_checksum() and ReaderProperties::"
          "set_page_checksum_verification() come in Arrow 12.0.0",
          {},
          {}};
}

Result Verified(const FeatureContext& context) { return NotOffered(context); }
Result NoChecksums(const FeatureContext& context) {
  return NotOffered(context);
}
Result Damaged(const FeatureContext& context, bool) {
  return NotOffered(context);
}

#endif

}  // namespace

std::vector<FeatureCase> PageChecksumCases() {
  return {
      {"page-checksums", "verified", &Verified},
      {"page-checksums", "no-checksums", &NoChecksums},
      {"page-checksums", "damaged-verified",
       [](const FeatureContext& c) { return Damaged(c, true); }},
      {"page-checksums", "damaged-unverified",
       [](const FeatureContext& c) { return Damaged(c, false); }},
  };
}

}  // namespace capabilities
