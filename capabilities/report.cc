#include "report.h"

#include <parquet/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "example_columns.h"
#include "report_text.h"

namespace capabilities {
namespace {

using example_columns::kColumns;
using tool_support::JsonString;

constexpr int kColumnCount = static_cast<int>(kColumns.size());

std::string TypeName(const int column) {
  return parquet::TypeToString(kColumns[column].physical_type);
}

// Round trips out of the combinations tried, "12/12"; failures are named,
// since they are what a reader must not miss.
struct Tally {
  int tried = 0;
  int round_trips = 0;
  int failures = 0;

  void Add(const Outcome outcome) {
    ++tried;
    round_trips += outcome == Outcome::kRoundTrip ? 1 : 0;
    failures += outcome == Outcome::kFailure ? 1 : 0;
  }
  std::string Cell() const {
    if (tried == 0) return "";
    std::string cell =
        std::to_string(round_trips) + "/" + std::to_string(tried);
    if (failures > 0) {
      cell += ", **" + std::to_string(failures) +
              (failures == 1 ? " failure**" : " failures**");
    }
    return cell;
  }
};

std::string Row(const std::vector<std::string>& cells) {
  std::string row = "|";
  for (const std::string& cell : cells) row += " " + cell + " |";
  return row + "\n";
}

std::string Rule(const size_t columns) {
  std::string rule = "|";
  for (size_t i = 0; i < columns; ++i) rule += "---|";
  return rule + "\n";
}

template <typename Key, size_t kCount>
std::string Table(const std::vector<Finding>& findings,
                  const std::array<Key, kCount>& keys, const char* (*name)(Key),
                  Key (*key_of)(const Combination&)) {
  std::vector<std::string> header = {"Column", "Type"};
  for (const Key key : keys) header.push_back(name(key));
  std::string table = Row(header) + Rule(header.size());
  for (int column = 0; column < kColumnCount; ++column) {
    std::array<Tally, kCount> tallies{};
    for (const Finding& finding : findings) {
      if (finding.combination.column != column) continue;
      for (size_t k = 0; k < kCount; ++k) {
        if (keys[k] == key_of(finding.combination)) {
          tallies[k].Add(finding.result.outcome);
        }
      }
    }
    std::vector<std::string> cells = {
        std::string("`") + kColumns[column].name + "`", TypeName(column)};
    for (const Tally& tally : tallies) cells.push_back(tally.Cell());
    table += Row(cells);
  }
  return table;
}

Codec CodecOf(const Combination& combination) { return combination.codec; }
EncodingChoice EncodingOf(const Combination& combination) {
  return combination.encoding;
}

// A set of values as a cell: "all" when it holds every value the group
// could have had.
template <typename T, typename Show>
std::string Values(const std::set<T>& values, const size_t possible,
                   Show show) {
  if (values.size() == possible && possible > 1) return "all";
  std::string text;
  for (const T& value : values) {
    if (!text.empty()) text += ", ";
    text += show(value);
  }
  return text;
}

// Every outcome but a round trip, one row per outcome and message, with
// the columns and encodings, codecs, page versions and layouts it had.
std::string Others(const std::vector<Finding>& findings) {
  using Pair = std::pair<int, EncodingChoice>;
  struct Group {
    std::set<Pair> pairs;
    std::set<Codec> codecs;
    std::set<int> page_versions;
    std::set<Layout> layouts;
  };
  std::map<std::pair<Outcome, std::string>, Group> groups;
  std::set<Pair> all_pairs;
  for (const Finding& finding : findings) {
    const Combination& c = finding.combination;
    all_pairs.insert({c.column, c.encoding});
    if (finding.result.outcome == Outcome::kRoundTrip) continue;
    Group& group = groups[{finding.result.outcome, finding.result.message}];
    group.pairs.insert({c.column, c.encoding});
    group.codecs.insert(c.codec);
    group.page_versions.insert(c.page_version);
    group.layouts.insert(c.layout);
  }
  if (groups.empty()) return "";
  const std::vector<std::string> header = {"Outcome", "Columns and encodings",
                                           "Codecs",  "Pages",
                                           "Layouts", "Message"};
  std::string table = Row(header) + Rule(header.size());
  for (const auto& [key, group] : groups) {
    // The layouts that the group's columns and encodings have at all.
    std::set<Layout> layouts;
    for (const Finding& finding : findings) {
      const Combination& c = finding.combination;
      if (group.pairs.count({c.column, c.encoding}) > 0) {
        layouts.insert(c.layout);
      }
    }
    table +=
        Row({OutcomeName(key.first),
             Values(group.pairs, all_pairs.size(),
                    [](const Pair& pair) {
                      return std::string("`") + kColumns[pair.first].name +
                             "` " + EncodingName(pair.second);
                    }),
             Values(group.codecs, kCodecs.size(),
                    [](Codec c) { return std::string(CodecName(c)); }),
             Values(group.page_versions, 2,
                    [](int v) { return std::string(v == 1 ? "v1" : "v2"); }),
             Values(group.layouts, layouts.size(),
                    [](Layout l) { return std::string(LayoutName(l)); }),
             key.second});
  }
  return table;
}

std::string DamageTable(const std::vector<Finding>& findings) {
  std::vector<std::string> header = {"Encoding",      "Combinations",
                                     "Damaged reads", "Values",
                                     "One error",     "Failures"};
  std::string table = Row(header) + Rule(header.size());
  for (const EncodingChoice encoding : kEncodingChoices) {
    uint64_t combinations = 0;
    uint64_t values = 0;
    uint64_t errors = 0;
    uint64_t failures = 0;
    for (const Finding& finding : findings) {
      if (finding.combination.encoding != encoding) continue;
      ++combinations;
      values += finding.result.damage.values;
      errors += finding.result.damage.errors;
      failures += finding.result.outcome == Outcome::kFailure ? 1 : 0;
    }
    table += Row({EncodingName(encoding), std::to_string(combinations),
                  std::to_string(values + errors), std::to_string(values),
                  std::to_string(errors), std::to_string(failures)});
  }
  return table;
}

// Outcomes by feature, in the order the features were tried.
std::string FeatureTable(const std::vector<FeatureFinding>& findings) {
  std::vector<std::string> header = {"Feature", "Cases"};
  for (const Outcome outcome : kOutcomes)
    header.push_back(OutcomeName(outcome));
  std::string table = Row(header) + Rule(header.size());
  std::vector<std::string> features;
  for (const FeatureFinding& finding : findings) {
    if (std::find(features.begin(), features.end(),
                  finding.feature_case.feature) == features.end()) {
      features.push_back(finding.feature_case.feature);
    }
  }
  for (const std::string& feature : features) {
    std::map<Outcome, int> counts;
    int cases = 0;
    for (const FeatureFinding& finding : findings) {
      if (finding.feature_case.feature != feature) continue;
      ++cases;
      ++counts[finding.result.outcome];
    }
    std::vector<std::string> cells = {feature, std::to_string(cases)};
    for (const Outcome outcome : kOutcomes) {
      const int n = counts[outcome];
      std::string cell = n == 0 ? std::string() : std::to_string(n);
      if (n > 0 && outcome == Outcome::kFailure) cell = "**" + cell + "**";
      cells.push_back(cell);
    }
    table += Row(cells);
  }
  return table;
}

// A name in code type. (Built by appending: GCC 12 warns wrongly of
// overlapping copies in "`" + std::string.)
std::string Code(const std::string& name) {
  std::string code = "`";
  code.append(name).append("`");
  return code;
}

// A cell may hold no bar, which would start a new cell.
std::string Cell(const std::string& text) {
  std::string cell;
  for (const char c : text) {
    if (c == '|') cell += '\\';
    cell += c;
  }
  return cell;
}

std::string FeatureOthers(const std::vector<FeatureFinding>& findings) {
  std::string table;
  for (const FeatureFinding& finding : findings) {
    if (finding.result.outcome == Outcome::kRoundTrip) continue;
    table += Row({Code(FeatureCaseName(finding.feature_case)),
                  OutcomeName(finding.result.outcome),
                  Cell(finding.result.message)});
  }
  if (table.empty()) return "";
  return Row({"Case", "Outcome", "Message"}) + Rule(3) + table;
}

// What each case that read back measured or used.
std::string FeatureDetails(const std::vector<FeatureFinding>& findings) {
  std::string table;
  for (const FeatureFinding& finding : findings) {
    if (finding.result.outcome != Outcome::kRoundTrip) continue;
    std::string details = finding.result.message;
    for (const auto& [name, value] : finding.result.details) {
      if (!details.empty()) details += "; ";
      details += name + " " + value;
    }
    if (!details.empty()) {
      table +=
          Row({Code(FeatureCaseName(finding.feature_case)), Cell(details)});
    }
  }
  if (table.empty()) return "";
  return Row({"Case", "Read back"}) + Rule(2) + table;
}

std::string DamagedReads(const Result& result) {
  return ", \"damaged_reads\": {\"values\": " +
         std::to_string(result.damage.values) +
         ", \"errors\": " + std::to_string(result.damage.errors) + "}";
}

}  // namespace

std::string Summary(const std::vector<Finding>& findings) {
  std::map<Outcome, int> counts;
  for (const Finding& finding : findings) ++counts[finding.result.outcome];
  std::string summary = std::to_string(findings.size()) + " combinations:";
  for (const Outcome outcome : kOutcomes) {
    summary += std::string(outcome == Outcome::kRoundTrip ? " " : ", ") +
               std::to_string(counts[outcome]) + " " + OutcomeName(outcome);
  }
  return summary + ".";
}

namespace {

std::string CombinationMarkdown(const std::vector<Finding>& findings,
                                const bool damage) {
  std::string text =
      Summary(findings) +
      "\n\nRound trips by codec, out of the encodings, page "
      "versions and layouts tried:\n\n" +
      Table(findings, kCodecs, &CodecName, &CodecOf) +
      "\nRound trips by encoding, out of the codecs, page "
      "versions and layouts tried (blank: the format has no "
      "such encoding for the type):\n\n" +
      Table(findings, kEncodingChoices, &EncodingName, &EncodingOf);
  const std::string others = Others(findings);
  if (!others.empty()) text += "\nEverything but a round trip:\n\n" + others;
  if (damage) {
    text += "\nDamaged copies of the round-trip files, read back:\n\n" +
            DamageTable(findings);
  }
  return text;
}

}  // namespace

std::string Markdown(const Library& library,
                     const std::vector<Finding>& findings,
                     const std::vector<FeatureFinding>& feature_findings,
                     const bool damage) {
  std::string text = "## What libparquet " + library.release + " (" +
                     library.source + ") can do\n\n";
  if (!findings.empty()) text += CombinationMarkdown(findings, damage);
  if (!feature_findings.empty()) {
    std::map<Outcome, int> counts;
    for (const FeatureFinding& f : feature_findings) ++counts[f.result.outcome];
    std::string summary =
        std::to_string(feature_findings.size()) + " feature cases:";
    for (const Outcome outcome : kOutcomes) {
      summary += std::string(outcome == Outcome::kRoundTrip ? " " : ", ") +
                 std::to_string(counts[outcome]) + " " + OutcomeName(outcome);
    }
    text += (findings.empty() ? "" : "\n") + summary +
            ".\n\nFeatures of the format, by outcome:\n\n" +
            FeatureTable(feature_findings);
    const std::string others = FeatureOthers(feature_findings);
    if (!others.empty()) {
      text += "\nEvery feature case but a round trip:\n\n" + others;
    }
    const std::string details = FeatureDetails(feature_findings);
    if (!details.empty()) {
      text += "\nWhat the feature cases read back:\n\n" + details;
    }
  }
  return text;
}

std::string Json(const Library& library, const std::vector<Finding>& findings,
                 const std::vector<FeatureFinding>& feature_findings,
                 const std::filesystem::path& keep, const bool damage) {
  std::string json = "{\n  \"release\": " + JsonString(library.release) +
                     ",\n  \"source\": " + JsonString(library.source) +
                     ",\n  \"results\": [";
  for (size_t i = 0; i < findings.size(); ++i) {
    const Combination& c = findings[i].combination;
    const Result& result = findings[i].result;
    json += std::string(i == 0 ? "\n" : ",\n") +
            "    {\"column\": " + JsonString(kColumns[c.column].name) +
            ", \"physical_type\": " + JsonString(TypeName(c.column)) +
            ", \"codec\": " + JsonString(CodecName(c.codec)) +
            ", \"encoding\": " + JsonString(EncodingName(c.encoding)) +
            ", \"page_version\": " + std::to_string(c.page_version) +
            ", \"layout\": " + JsonString(LayoutName(c.layout)) +
            ", \"outcome\": " + JsonString(OutcomeName(result.outcome)) +
            ", \"message\": " + JsonString(result.message);
    const std::string file = CombinationName(c) + ".parquet";
    if (!keep.empty() && std::filesystem::exists(keep / file)) {
      json += ", \"file\": " + JsonString(file);
    }
    if (damage) json += DamagedReads(result);
    json += "}";
  }
  json += "\n  ],\n  \"features\": [";
  for (size_t i = 0; i < feature_findings.size(); ++i) {
    const FeatureCase& feature_case = feature_findings[i].feature_case;
    const Result& result = feature_findings[i].result;
    json += std::string(i == 0 ? "\n" : ",\n") +
            "    {\"feature\": " + JsonString(feature_case.feature) +
            ", \"case\": " + JsonString(feature_case.name) +
            ", \"outcome\": " + JsonString(OutcomeName(result.outcome)) +
            ", \"message\": " + JsonString(result.message);
    // A case may keep more than one file: NAME.parquet and NAME.*.parquet.
    std::string files;
    const std::string name = FeatureCaseName(feature_case);
    if (!keep.empty() && std::filesystem::is_directory(keep)) {
      std::vector<std::string> kept;
      for (const auto& entry : std::filesystem::directory_iterator(keep)) {
        const std::string file = entry.path().filename().string();
        if (file == name + ".parquet" ||
            (file.rfind(name + ".", 0) == 0 && file.size() > name.size() + 9 &&
             file.compare(file.size() - 8, 8, ".parquet") == 0 &&
             file.find('.', name.size() + 1) != std::string::npos)) {
          kept.push_back(file);
        }
      }
      std::sort(kept.begin(), kept.end());
      for (const std::string& file : kept) {
        files += (files.empty() ? "" : ", ") + JsonString(file);
      }
    }
    if (!files.empty()) json += ", \"files\": [" + files + "]";
    json += ", \"details\": {";
    for (size_t d = 0; d < result.details.size(); ++d) {
      json += (d == 0 ? "" : ", ") + JsonString(result.details[d].first) +
              ": " + result.details[d].second;
    }
    json += "}";
    if (damage) json += DamagedReads(result);
    json += "}";
  }
  return json + "\n  ]\n}\n";
}

}  // namespace capabilities
