/*
 * Holds the counts, page placement, encodings and padding that a footer and its page headers
 * declare against what the pages and the reader gave, and puts disagreements into Findings. Made
 * tallies the comparisons, while Lie and Notice add a finding where one fails. ReadStopsAt has to
 * run before CheckEmptyDataPages, which takes its result. RowCounts and Padding keep state between
 * calls: the first sums rows over the row groups until File, the second remembers unmeasurable
 * pages until Finish.
 */
#include "verify/counts.h"

#include <algorithm>

namespace read_check {
namespace {

// The format's words that a notice quotes, so that a reader of the report
// knows which notices the format forbids and which it only allows.
constexpr char kNoPadding[] =
    "the format: \"No padding is allowed in the data page\"";

// The readers of the project's downstream table (docs/downstream-readers.md,
// docs/data/readers-*.json) that refuse the capability check's
// page-index.page-per-entry file for its data page of no entries; parquet-java
// records the same of its readers as PARQUET-1531.
constexpr char kReadersFailing[] =
    "parquet-java 1.18.1's and the Rust crate 60.2.0's record readers refuse "
    "such a page";

// A version 2 data page, as parquet::format::PageType numbers it.
constexpr int32_t kDataPageV2 = 3;

// The encodings a footer may list for a page's: the dictionary's two names
// stand for each other, and a dictionary page may be PLAIN either way.
bool Listed(const std::vector<parquet::Encoding::type>& listed,
            const parquet::Encoding::type used, const bool dictionary) {
  const auto has = [&](const parquet::Encoding::type e) {
    return std::find(listed.begin(), listed.end(), e) != listed.end();
  };
  if (has(used)) return true;
  using E = parquet::Encoding;
  // A list with only RLE_DICTIONARY covers a page marked PLAIN_DICTIONARY, and the reverse. A
  // PLAIN dictionary page passes when either name is listed, even if PLAIN is not; a PLAIN data
  // page gets no such allowance and falls through to false.
  if (used == E::PLAIN_DICTIONARY || used == E::RLE_DICTIONARY ||
      (dictionary && used == E::PLAIN)) {
    return has(E::PLAIN_DICTIONARY) || has(E::RLE_DICTIONARY);
  }
  return false;
}

}  // namespace

// Runs for each column but adds to the file's total at c == 0 alone, because the columns of a row
// group hold the same rows: two columns of 100 rows add 100, not 200. A row group whose column 0
// is not passed in would be missing from the total.
void RowCounts::RowGroup(const int row_group, const int64_t rows_said,
                         const int64_t rows_read, const std::string& column,
                         const int c, const bool read_stopped) {
  if (read_stopped) {
    // The file's count is held against the row group's, as said.
    if (c == 0) rows_read_ += rows_said;
    return;
  }
  findings_.Made(check::kCounts);
  // One lie per row group: a forged num_rows disagrees with every column.
  if (rows_said != rows_read && lying_row_group_ != row_group) {
    // Only the last row group reported is remembered, so the chunks of one row group must be
    // passed in together. The starting value of -1 equals no row group's index, so row group 0 can
    // still be reported.
    lying_row_group_ = row_group;
    findings_.Lie(check::kCounts, {column, row_group},
                  "the row group's num_rows is " + std::to_string(rows_said),
                  "its columns hold " + std::to_string(rows_read) + " rows");
  }
  // The rows read go into the total, not those said. If a row group says 90 and holds 100 while
  // the file says 100, the row group is the one lie and the file's count still agrees.
  if (c == 0) rows_read_ += rows_read;
}

// Compares against the sum that RowGroup built, so it must follow the last row group. With no row
// groups the sum is 0, and any other num_rows is a lie.
void RowCounts::File(const int64_t rows_said) {
  findings_.Made(check::kCounts);
  if (rows_said != rows_read_) {
    findings_.Lie(
        check::kCounts, {},
        "the file's num_rows is " + std::to_string(rows_said),
        "its row groups hold " + std::to_string(rows_read_) + " rows");
  }
}

void CheckPageHeaders(const ChunkUnderCheck& chunk, const PageHeaders& headers,
                      Findings& findings) {
  findings.Made(check::kCounts);
  if (headers.error) {
    findings.Lie(check::kCounts, chunk.At(),
                 "the chunk's pages fill bytes " +
                     std::to_string(headers.begin) + " to " +
                     std::to_string(headers.end),
                 "its page headers do not: " + *headers.error);
  }
}

void CheckDictionaryPage(const ChunkUnderCheck& chunk, Findings& findings) {
  constexpr std::string_view kCheck = check::kDictionaryPage;
  const std::vector<tool_support::PageSpan>& spans = chunk.spans;
  int dictionaries = 0;
  for (size_t s = 0; s < spans.size(); ++s) {
    // Each dictionary page is one placement check. A chunk without one makes none here, but still
    // has its footer offset checked below.
    if (!spans[s].dictionary_page()) continue;
    ++dictionaries;
    findings.Made(kCheck);
    // The index doubles as the number of pages in front: a dictionary page at s = 2 is reported as
    // having 2 pages before it.
    if (s != 0) {
      findings.Lie(
          kCheck, chunk.At(),
          "a dictionary page at byte " + std::to_string(spans[s].offset),
          "the format puts it first in the chunk, before " +
              Count(static_cast<int64_t>(s), "page", "pages"));
    }
  }
  // Without spans there is no page to hold the footer against, so the two checks below are not
  // counted as made. The return also keeps spans[0] in range further down.
  if (spans.empty()) return;
  // Two checks: the number of dictionary pages, and the footer's offset.
  findings.Made(kCheck, 2);
  if (dictionaries > 1) {
    findings.Lie(kCheck, chunk.At(),
                 Count(dictionaries, "dictionary page", "dictionary pages"),
                 "the format allows one per chunk");
  }
  const parquet::ColumnChunkMetaData& metadata = *chunk.metadata;
  // An offset of 0 is taken as none given, even when the field is set: a Parquet file starts with
  // its magic bytes, so no page can lie there.
  const bool declared =
      metadata.has_dictionary_page() && metadata.dictionary_page_offset() > 0;
  if (declared && (dictionaries == 0 || !spans[0].dictionary_page() ||
                   spans[0].offset != metadata.dictionary_page_offset())) {
    findings.Lie(kCheck, chunk.At(),
                 "dictionary_page_offset is " +
                     std::to_string(metadata.dictionary_page_offset()),
                 dictionaries == 0
                     ? std::string("the chunk has no dictionary page")
                     : "its dictionary page is at byte " +
                           std::to_string(spans[0].offset));
  } else if (!declared && dictionaries > 0) {
    findings.Lie(kCheck, chunk.At(), "no dictionary_page_offset",
                 "the chunk begins with a dictionary page at byte " +
                     std::to_string(spans[0].offset));
  }
}

// Walks the pages with a running sum of entries. For pages of 10, 0 and 5 entries with 10
// delivered, the sum is 10 on reaching page 1, which is empty, so the result is 1. With 12
// delivered no empty page sits at that sum, and the result is nullopt.
std::optional<size_t> ReadStopsAt(const ChunkUnderCheck& chunk,
                                  const int64_t delivered) {
  const std::vector<int64_t>& entries = chunk.page_entries;
  int64_t total = 0;
  for (const int64_t n : entries) total += n;
  // A reader that delivered everything did not stop. If the pages' total differs from num_values,
  // the shortfall cannot be laid on the reader alone, so nullopt leaves it to the count checks.
  if (delivered >= total || total != chunk.metadata->num_values()) {
    return std::nullopt;
  }
  int64_t before = 0;
  for (size_t p = 0; p < entries.size(); ++p) {
    // Of several empty pages in a row, the first is returned. Since delivered is below the total,
    // entries are certain to remain after it.
    if (entries[p] == 0 && before == delivered) return p;
    before += entries[p];
    if (before > delivered) break;
  }
  return std::nullopt;
}

void CheckEmptyDataPages(const ChunkUnderCheck& chunk,
                         const std::optional<size_t> stopped,
                         Findings& findings) {
  int64_t after = 0;  // the entries past where the reader stopped
  // Without a stop the loop starts at the end and the sum stays 0. With pages of 10, 0 and 5
  // entries and a stop at page 1, it is 5.
  for (size_t p = stopped ? *stopped + 1 : chunk.page_entries.size();
       p < chunk.page_entries.size(); ++p) {
    after += chunk.page_entries[p];
  }
  for (size_t p = 0; p < chunk.page_entries.size(); ++p) {
    findings.Made(check::kCounts);
    if (chunk.page_entries[p] != 0) continue;
    std::string holds =
        std::string("the format allows it, but ") + kReadersFailing;
    if (stopped && *stopped == p) {
      holds += ", and this libparquet's reader stops at it: it reads none of "
               "the " +
               Count(after, "entry", "entries") + " after it";
    }
    // page_entries and data_spans must run in step, one element for each data page, since p
    // indexes both.
    const tool_support::PageSpan& span = *chunk.data_spans[p];
    const Where where = chunk.At(static_cast<int>(p));
    findings.Notice(check::kCounts, where,
                    "a data page of no entries at byte " +
                        std::to_string(span.offset),
                    std::move(holds));
    // Where the read stopped, no page's facts hold a version 2 header's
    // counts (CheckDataPageRows): a page of no entries has no row or null.
    if (!stopped || span.type != kDataPageV2) continue;
    // One check each for num_rows and num_nulls. Zero is the right count for an empty page, and a
    // negative one is passed over, as in CheckDataPageRows.
    findings.Made(check::kCounts, 2);
    if (span.num_rows > 0) {
      findings.Lie(
          check::kCounts, where,
          "the page header's num_rows is " + std::to_string(span.num_rows),
          "the page holds no entries");
    }
    if (span.num_nulls > 0) {
      findings.Lie(
          check::kCounts, where,
          "the page header's num_nulls is " + std::to_string(span.num_nulls),
          "the page holds no entries");
    }
  }
}

// The footer and the page headers are compared with the reader separately, so that the finding
// names the source that is off. With num_values 100, headers giving 90 and 90 delivered, only the
// first comparison is a lie.
void CheckChunkEntries(const ChunkUnderCheck& chunk, const Facts& all,
                       Findings& findings) {
  const int64_t num_values = chunk.metadata->num_values();
  findings.Made(check::kCounts);
  if (num_values != all.entries) {
    findings.Lie(
        check::kCounts, chunk.At(),
        "num_values is " + std::to_string(num_values),
        "the reader delivered " + Count(all.entries, "entry", "entries"));
  }
  // With no spans there are no page headers to sum, and a total of 0 would be held against the
  // reader for nothing.
  if (chunk.spans.empty()) return;
  int64_t page_total = 0;
  for (const int64_t n : chunk.page_entries) page_total += n;
  findings.Made(check::kCounts);
  if (page_total != all.entries) {
    findings.Lie(
        check::kCounts, chunk.At(),
        "the data pages' headers give " + Count(page_total, "entry", "entries"),
        "the reader delivered " + Count(all.entries, "entry", "entries"));
  }
}

// Needs the facts in data page order, starting from the first, because pages[p] is matched with
// data_spans[p]. Version 1 pages are skipped: their headers carry no row or null count.
void CheckDataPageRows(const ChunkUnderCheck& chunk,
                       const std::vector<Facts>& pages, Findings& findings) {
  for (size_t p = 0; p < pages.size(); ++p) {
    const tool_support::PageSpan& span = *chunk.data_spans[p];
    if (span.type != kDataPageV2) continue;
    const Where where = chunk.At(static_cast<int>(p));
    // A repetition level of 0 starts a new row, so a first entry above 0 belongs to a row begun on
    // an earlier page.
    if (pages[p].first_repetition > 0) {
      findings.Made(check::kCounts);
      findings.Lie(check::kCounts, where,
                   "a version 2 data page, which begins at a row",
                   "its first entry continues a row (repetition level " +
                       std::to_string(pages[p].first_repetition) + ")");
    }
    findings.Made(check::kCounts, 2);
    // A negative count in the span is not compared. Zero is a real count, and disagrees with a
    // page that holds rows.
    if (span.num_rows >= 0 && span.num_rows != pages[p].rows) {
      findings.Lie(
          check::kCounts, where,
          "the page header's num_rows is " + std::to_string(span.num_rows),
          "the page holds " + Count(pages[p].rows, "row", "rows"));
    }
    if (span.num_nulls >= 0 && span.num_nulls != pages[p].nulls) {
      findings.Lie(
          check::kCounts, where,
          "the page header's num_nulls is " + std::to_string(span.num_nulls),
          "the page holds " + Count(pages[p].nulls, "null", "nulls"));
    }
  }
}

void CheckPageReader(const ChunkUnderCheck& chunk, const PagesSeen& seen,
                     Findings& findings) {
  // The checksum error is tested first, so that a page failing its checksum is not reported a
  // second time as a count finding.
  if (seen.checksum_error || !seen.reader_error) return;
  findings.Lie(check::kCounts, chunk.At(seen.stopped_at), "the chunk's pages",
               "the library's page reader stops: " + *seen.reader_error);
}

void CheckEncodings(const ChunkUnderCheck& chunk, const PagesSeen& seen,
                    Findings& findings) {
  constexpr std::string_view kCheck = check::kEncodings;
  const std::vector<parquet::Encoding::type>& listed =
      chunk.metadata->encodings();
  std::vector<parquet::Encoding::type> used;
  for (const PageSeen& page : seen.data) used.push_back(page.encoding);
  // Sorting brings equal encodings together, which std::unique needs to remove them all. Each
  // encoding is then checked once for the chunk, however many data pages use it.
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  const size_t data_encodings = used.size();
  // Appended after the sort, so that data_encodings marks the border between the two groups. Three
  // RLE_DICTIONARY data pages and a PLAIN dictionary page give two elements with the border at 1,
  // and only the second gets the dictionary page's allowance in Listed.
  used.insert(used.end(), seen.dictionaries.begin(), seen.dictionaries.end());
  for (size_t u = 0; u < used.size(); ++u) {
    const parquet::Encoding::type encoding = used[u];
    findings.Made(kCheck);
    if (!Listed(listed, encoding, u >= data_encodings)) {
      std::string list;
      for (const auto e : listed) {
        list += (list.empty() ? "" : ", ") + parquet::EncodingToString(e);
      }
      findings.Lie(kCheck, chunk.At(), "the chunk's encodings are " + list,
                   std::string(u >= data_encodings ? "the dictionary page"
                                                   : "a data page") +
                       " is " + parquet::EncodingToString(encoding));
    }
  }
}

void Padding::Check(const int page, const PageSeen& seen) {
  // A page with no known length of values is not counted as checked; the flag carries it to
  // Finish.
  if (!seen.value_bytes) {
    unknown_ = true;
    return;
  }
  findings_.Made(check::kPadding);
  // What is left after the levels and the values: a page of 1000 bytes whose values start at 20
  // and take 960 has 20 extra.
  const int64_t extra = seen.size - seen.at - *seen.value_bytes;
  if (extra > 0) {
    findings_.Notice(
        check::kPadding, chunk_.At(page),
        std::to_string(seen.size) + " bytes of data page",
        std::to_string(extra) + " past its levels and values; " + kNoPadding);
  }
}

// Belongs after the last page's Check. The flag is not cleared, so one Padding serves one chunk.
void Padding::Finish() {
  if (unknown_) {
    findings_.NotCheckable(
        check::kPadding, chunk_.At(),
        "the length of some pages' values follows from no count");
  }
}

}  // namespace read_check
