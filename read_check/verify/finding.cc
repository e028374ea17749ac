/*
 * Gathers what the checks find into a Verification and renders it as a verdict with a sentence, as
 * JSON fields, or as tab-separated lines. The checks write through Findings, which appends
 * findings and rates and keeps the tallies. WriteLines and ReadLines are two halves of one format,
 * so a change to a field's place or number in one must be made in the other. Both rely on the kind
 * words from KindName, which KindNamed turns back into kinds.
 */
#include "verify/finding.h"

#include <array>
#include <utility>

#include "child_process.h"
#include "report_text.h"

namespace read_check {

using tool_support::JsonString;
using tool_support::OneLine;

std::string_view KindName(const FindingKind kind) {
  switch (kind) {
    case FindingKind::kLie:
      return "lie";
    case FindingKind::kNotice:
      return "notice";
    case FindingKind::kNotCheckable:
      return "not checkable";
  }
  // Reached only by a value outside the enumeration. As the switch has no default, a compiler can
  // warn when a new kind is not handled.
  return "lie";
}

// Tries each kind against KindName, so the words are spelled in one place. A new kind must join
// this list too, or ReadLines will drop its findings.
std::optional<FindingKind> KindNamed(const std::string_view name) {
  for (const FindingKind kind :
       {FindingKind::kLie, FindingKind::kNotice, FindingKind::kNotCheckable}) {
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

// Raises the total and the check's own tally by the same amount, so that the total stays the sum
// of the tallies. Looking up a string_view among string keys needs a map with a transparent
// comparator.
void Findings::Made(const std::string_view check, const int64_t count) {
  out_.checks += count;
  // Found without a key made: this runs for every page of every chunk.
  const auto made = out_.made.find(check);
  if (made != out_.made.end()) {
    made->second += count;
  } else {
    out_.made.emplace(check, count);
  }
}

void Findings::Add(const FindingKind kind, const std::string_view check,
                   const Where& where, std::string says, std::string holds,
                   const bool library_uses) {
  // The check's name and the column are copied into strings, so the finding does not depend on the
  // caller's. The values follow Finding's member order.
  out_.findings.push_back({kind, std::string(check), std::string(where.column),
                           where.row_group, where.page, std::move(says),
                           std::move(holds), library_uses});
}

void Findings::Lie(const std::string_view check, const Where& where,
                   std::string says, std::string holds,
                   const bool library_uses) {
  Add(FindingKind::kLie, check, where, std::move(says), std::move(holds),
      library_uses);
}

void Findings::Notice(const std::string_view check, const Where& where,
                      std::string says, std::string holds,
                      const bool library_uses) {
  Add(FindingKind::kNotice, check, where, std::move(says), std::move(holds),
      library_uses);
}

void Findings::NotCheckable(const std::string_view check, const Where& where,
                            std::string why, const bool library_uses) {
  // The page is replaced by -1 even when the caller gave one, so the finding stands for the chunk
  // or something larger. The empty says makes Describe leave out that part and its comma.
  Add(FindingKind::kNotCheckable, check, {where.column, where.row_group, -1},
      "", std::move(why), library_uses);
}

void Findings::Measured(BloomFilterRate rate) {
  // Rates are kept apart from the findings, so they have no part in VerdictOf.
  out_.bloom_filters.push_back(std::move(rate));
}

// Leaves out an empty column and a negative row group or page, while 0 is a real index. A finding
// in column a, row group 0, page 2 reads as the check's name, then "in a row group 0 page 2:",
// then what is said and what holds.
std::string Describe(const Finding& finding) {
  std::string text = finding.check;
  if (!finding.column.empty()) text += " in " + finding.column;
  if (finding.row_group >= 0) {
    text += " row group " + std::to_string(finding.row_group);
  }
  if (finding.page >= 0) text += " page " + std::to_string(finding.page);
  text += ": ";
  if (!finding.says.empty()) text += finding.says + ", ";
  text += finding.holds;
  if (finding.kind == FindingKind::kLie && !finding.library_uses) {
    text += " (this libparquet ignores it; other readers may not)";
  }
  return text;
}

namespace {

// The first finding of a kind and how many more there are, or empty.
std::string FirstOf(const Verification& verification, const FindingKind kind,
                    const char* more) {
  std::string first;
  int64_t rest = 0;
  for (const Finding& finding : verification.findings) {
    if (finding.kind != kind) continue;
    // An empty string can mean "none yet", because Describe puts in at least a colon and a space.
    // Three lies give the first one's text and "(and 2 more lies)".
    if (first.empty()) {
      first = Describe(finding);
    } else {
      ++rest;
    }
  }
  if (rest > 0) first += " (and " + std::to_string(rest) + " " + more + ")";
  return first;
}

}  // namespace

// One lie outranks any number of notices, wherever it stands in the list. Findings that are not
// checkable leave the verdict at "verified"; ChecksText is where they are counted.
Verdict VerdictOf(const Verification& verification) {
  std::string lies = FirstOf(verification, FindingKind::kLie, "more lies");
  if (!lies.empty()) return {"metadata lies", std::move(lies)};
  std::string notices =
      FirstOf(verification, FindingKind::kNotice, "more notices");
  if (!notices.empty()) return {"verified with notices", std::move(notices)};
  return {"verified", ""};
}

std::string ChecksText(const Verification& verification) {
  int64_t not_checkable = 0;
  for (const Finding& finding : verification.findings) {
    if (finding.kind == FindingKind::kNotCheckable) ++not_checkable;
  }
  std::string text = std::to_string(verification.checks) + " checks";
  if (not_checkable > 0) {
    text += ", " + std::to_string(not_checkable) + " not checkable";
  }
  return text;
}

// Returns members without the enclosing braces, so the caller must place them inside an object.
std::string JsonFields(const Verification& verification) {
  std::string json = "\"checks\": " + std::to_string(verification.checks) +
                     ", \"checks_made\": {";
  for (auto made = verification.made.begin(); made != verification.made.end();
       ++made) {
    json += std::string(made == verification.made.begin() ? "" : ", ") +
            JsonString(made->first) + ": " + std::to_string(made->second);
  }
  json += "}, \"bloom_filters\": [";
  for (size_t i = 0; i < verification.bloom_filters.size(); ++i) {
    const BloomFilterRate& b = verification.bloom_filters[i];
    std::array<char, 32> rate{};
    // The buffer is ample for a rate from 0 to 1, and snprintf cuts a longer text instead of
    // writing past the end. A rate of 0.01234 becomes 0.0123.
    std::snprintf(rate.data(), rate.size(), "%.4f", b.false_positive_rate);
    json += std::string(i == 0 ? "" : ", ") +
            "{\"column\": " + JsonString(b.column) +
            ", \"row_group\": " + std::to_string(b.row_group) +
            ", \"false_positive_rate\": " + rate.data() + "}";
  }
  json += "], \"findings\": [";
  for (size_t i = 0; i < verification.findings.size(); ++i) {
    const Finding& f = verification.findings[i];
    // A negative row group or page becomes null here, whereas WriteLines keeps the number so that
    // ReadLines can restore it.
    json += std::string(i == 0 ? "" : ", ") +
            "{\"kind\": " + JsonString(std::string(KindName(f.kind))) +
            ", \"check\": " + JsonString(f.check) +
            ", \"column\": " + JsonString(f.column) + ", \"row_group\": " +
            (f.row_group >= 0 ? std::to_string(f.row_group) : "null") +
            ", \"page\": " + (f.page >= 0 ? std::to_string(f.page) : "null") +
            ", \"says\": " + JsonString(f.says) +
            ", \"holds\": " + JsonString(f.holds) +
            ", \"library_uses\": " + (f.library_uses ? "true" : "false") +
            "}";
  }
  return json + "]";
}

// Each line starts with the word that tells ReadLines its shape. Columns and free text go through
// OneLine because a line break would split a record; check names are written as they are, so they
// must hold no tab or line break.
void WriteLines(const Verification& verification, std::FILE* const out) {
  std::fprintf(out, "checks\t%lld\n",
               static_cast<long long>(verification.checks));
  for (const auto& [check, count] : verification.made) {
    std::fprintf(out, "made\t%s\t%lld\n", check.c_str(),
                 static_cast<long long>(count));
  }
  for (const BloomFilterRate& b : verification.bloom_filters) {
    std::fprintf(out, "bloom\t%s\t%d\t%.6f\n", OneLine(b.column).c_str(),
                 b.row_group, b.false_positive_rate);
  }
  // Written only when true: a missing line leaves the flag as the reader's Verification had it.
  if (verification.whole) std::fprintf(out, "whole\n");
  for (const Finding& f : verification.findings) {
    std::fprintf(out, "finding\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\n",
                 std::string(KindName(f.kind)).c_str(), f.check.c_str(),
                 OneLine(f.column).c_str(), f.row_group, f.page,
                 f.library_uses ? 1 : 0, OneLine(f.says).c_str(),
                 OneLine(f.holds).c_str());
  }
}

// Adds to the Verification it is given: findings and rates are appended, tallies of the same name
// replaced. Start from an empty one to get back what was written. Lines with an unfamiliar first
// word or another number of fields are skipped.
void ReadLines(const std::vector<std::string>& lines,
               Verification& verification) {
  for (const std::string& line : lines) {
    // A finding's nine fields; the other lines have fewer, and no tab in
    // any of theirs.
    const std::vector<std::string> fields = tool_support::Fields(line, 9);
    if (fields[0] == "checks" && fields.size() == 2) {
      // The number conversions here and below throw on text that is no number or is out of range,
      // and the exception passes to the caller.
      verification.checks = std::stoll(fields[1]);
    } else if (fields[0] == "made" && fields.size() == 3) {
      verification.made[fields[1]] = std::stoll(fields[2]);
    } else if (fields[0] == "whole" && fields.size() == 1) {
      verification.whole = true;
    } else if (fields[0] == "bloom" && fields.size() == 4) {
      verification.bloom_filters.push_back(
          {fields[1], std::stoi(fields[2]), std::stod(fields[3])});
    } else if (fields[0] == "finding" && fields.size() == 9) {
      if (const std::optional<FindingKind> kind = KindNamed(fields[1])) {
        // The line has library_uses in field 6, before the two texts, while Finding takes it last,
        // hence the order 7, 8, 6.
        verification.findings.push_back(
            {*kind, fields[2], fields[3], std::stoi(fields[4]),
             std::stoi(fields[5]), fields[7], fields[8], fields[6] != "0"});
      }
    }
  }
}

}  // namespace read_check
