// What read-check --verify finds, in one model: each finding's kind, the
// check that made it, where it is, what the metadata says and what the data
// holds; the sink the checks put their findings into; and the forms a file's
// verification takes: its one line, its --json fields, and the lines a
// child sends its parent.
#ifndef READER_WRITER_READ_CHECK_VERIFY_FINDING_H_
#define READER_WRITER_READ_CHECK_VERIFY_FINDING_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace read_check {

// A lie contradicts the data: a reader trusting it would skip or miscount
// data. A notice is allowed by the format but unhelpful, or forbidden by it
// but harmless to this library's reader. Not checkable says why the check
// could not be made.
enum class FindingKind { kLie, kNotice, kNotCheckable };

// "lie", "notice", "not checkable"; and back, nullopt for any other text.
std::string_view KindName(FindingKind kind);
std::optional<FindingKind> KindNamed(std::string_view name);

// The checks by the names findings and checks_made give them, each made in
// the file under read_check/verify/ named beside it.
namespace check {
inline constexpr std::string_view kChunkStatistics = "chunk statistics";
inline constexpr std::string_view kPageStatistics = "page statistics";
inline constexpr std::string_view kColumnIndex = "column index";  // page_index
inline constexpr std::string_view kOffsetIndex = "offset index";  // page_index
inline constexpr std::string_view kBloomFilter = "bloom filter";
inline constexpr std::string_view kPageChecksum = "page checksum";
inline constexpr std::string_view kSizeStatistics = "size statistics";
inline constexpr std::string_view kCounts = "counts";
inline constexpr std::string_view kDictionaryPage =
    "dictionary page";                                       // counts
inline constexpr std::string_view kEncodings = "encodings";  // counts
inline constexpr std::string_view kPadding = "padding";      // counts
}  // namespace check

// Where a finding is: a data page of a column chunk (from 0), the chunk
// (page -1), or the file (no column, row group -1).
struct Where {
  std::string_view column;
  int row_group = -1;
  int page = -1;
};

struct Finding {
  FindingKind kind = FindingKind::kLie;
  std::string check;  // one of check::
  std::string column;
  int row_group = -1;
  int page = -1;
  std::string says;   // what the metadata says
  std::string holds;  // what the data holds; for not checkable, why not
  // Whether the user's libparquet reads this metadata: a lie it ignores is
  // still a lie, for other readers trust it.
  bool library_uses = true;
};

// A chunk's bloom filter's false-positive rate, measured on hashes of
// values not in it.
struct BloomFilterRate {
  std::string column;
  int row_group = 0;
  double false_positive_rate = 0;
};

// A file's verification: the checks made, what they found, and each bloom
// filter's rate.
struct Verification {
  int64_t checks = 0;
  std::map<std::string, int64_t, std::less<>> made;  // checks made, by check
  std::vector<Finding> findings;
  std::vector<BloomFilterRate> bloom_filters;
  // Every chunk checked: so even where the read then fails (entries the
  // library's reader lost), the findings are the file's.
  bool whole = false;
};

// Where the checks put what they make and find, in the order they find it.
class Findings {
 public:
  explicit Findings(Verification& out) : out_(out) {}

  // `count` more checks made of `check`'s kind.
  void Made(std::string_view check, int64_t count = 1);
  // `library_uses`: whether this libparquet reads the metadata found.
  void Lie(std::string_view check, const Where& where, std::string says,
           std::string holds, bool library_uses = true);
  void Notice(std::string_view check, const Where& where, std::string says,
              std::string holds, bool library_uses = true);
  // The chunk's (where.page is not kept): a reason holds for all its pages.
  void NotCheckable(std::string_view check, const Where& where,
                    std::string why, bool library_uses = true);
  void Measured(BloomFilterRate rate);
  void Whole() { out_.whole = true; }

 private:
  void Add(FindingKind kind, std::string_view check, const Where& where,
           std::string says, std::string holds, bool library_uses);
  Verification& out_;
};

// "page statistics in int32_field row group 0 page 3: min and max are ...,
// the data's are ..."; a lie this libparquet ignores ends "(this libparquet
// ignores it; other readers may not)".
std::string Describe(const Finding& finding);

// A file read whole and verified: "metadata lies" with the first lie and
// how many more, else "verified with notices" with the first notice, else
// "verified" with no message.
struct Verdict {
  std::string outcome;
  std::string message;
};
Verdict VerdictOf(const Verification& verification);

// What the file's line gives in parentheses: "N checks", and ", K not
// checkable" where there are such.
std::string ChecksText(const Verification& verification);

// The --json fields, from "checks" to "findings" with their values, no
// braces around them.
std::string JsonFields(const Verification& verification);

// The lines a child writes its parent ("checks", "made", "bloom",
// "finding", "whole", tab-separated; a finding's library_uses as 1 or 0), and the parent's reading of every such line
// among a child's lines (others are left alone).
void WriteLines(const Verification& verification, std::FILE* out);
void ReadLines(const std::vector<std::string>& lines,
               Verification& verification);

}  // namespace read_check

#endif  // READER_WRITER_READ_CHECK_VERIFY_FINDING_H_
