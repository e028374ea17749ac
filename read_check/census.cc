/*
 * Tallies the kinds of metadata a file's column chunks carry and turns the tally into report text,
 * JSON or tab-separated lines that can be parsed back. CensusOf fills a Census from the raw footer
 * where that was read, and otherwise through FromLibrary, which leaves four of the counts unset.
 * An unset count means "not known", which differs from zero, and each output keeps the two apart:
 * "unknown" in text, null in JSON, -1 in the lines. WriteLines and ReadCensus share one line
 * format, so a change to a field or its position must be made in both.
 */
#include "census.h"

#include <arrow/util/key_value_metadata.h>

#include <memory>

#include "child_process.h"
#include "leaf_columns.h"
#include "report_text.h"

namespace read_check {
namespace {

using tool_support::JsonString;
using tool_support::OneLine;

std::string Count(const std::optional<int>& count) {
  return count ? std::to_string(*count) : "unknown";
}

std::string JsonCount(const std::optional<int>& count) {
  return count ? std::to_string(*count) : "null";
}

// Where the footer's bytes were not read: the kinds the library tells of in
// every release.
void FromLibrary(const parquet::FileMetaData& metadata, Census& census) {
  // Counts run over the chunks of all row groups together: 2 row groups of 4 columns give 8
  // chunks. The optional counts are not touched here and so stay nullopt.
  for (int r = 0; r < metadata.num_row_groups(); ++r) {
    const std::unique_ptr<parquet::RowGroupMetaData> row_group =
        metadata.RowGroup(r);
    for (int c = 0; c < row_group->num_columns(); ++c) {
      const std::unique_ptr<parquet::ColumnChunkMetaData> chunk =
          row_group->ColumnChunk(c);
      ++census.chunks;
      census.statistics += chunk->is_stats_set() ? 1 : 0;
      census.dictionary_page += chunk->has_dictionary_page() ? 1 : 0;
    }
  }
  // The pointer is null when the footer has no key-value metadata; an empty set counts as none
  // too.
  const auto key_values = metadata.key_value_metadata();
  census.key_value_metadata = key_values && key_values->size() > 0;
}

}  // namespace

// The writer's name and the leaf columns come from the library's metadata on both paths; `raw`
// decides just where the counts and the key-value flag come from.
Census CensusOf(const parquet::FileMetaData& metadata, const RawFooter& raw) {
  Census census;
  census.created_by = metadata.created_by();
  const parquet::SchemaDescriptor& schema = *metadata.schema();
  for (int c = 0; c < schema.num_columns(); ++c) {
    census.schema.emplace_back(PathText(*schema.Column(c)),
                               TypeText(*schema.Column(c)));
  }
  if (!raw.read) {
    FromLibrary(metadata, census);
    return census;
  }
  // From here on these counts are known, so they start at 0 and a file without row groups reports
  // 0, not "unknown". The loop below also relies on it: it dereferences the optionals, which must
  // hold a value by then.
  census.column_index = census.offset_index = census.bloom_filter =
      census.size_statistics = 0;
  for (const std::vector<RawChunk>& row_group : raw.row_groups) {
    for (const RawChunk& chunk : row_group) {
      ++census.chunks;
      census.statistics += chunk.statistics ? 1 : 0;
      *census.column_index += chunk.column_index ? 1 : 0;
      *census.offset_index += chunk.offset_index ? 1 : 0;
      *census.bloom_filter += chunk.bloom_filter ? 1 : 0;
      *census.size_statistics += chunk.size_statistics ? 1 : 0;
      census.dictionary_page += chunk.dictionary_page ? 1 : 0;
    }
  }
  census.key_value_metadata = raw.key_value_metadata > 0;
  return census;
}

std::string CensusText(const Census& census) {
  return "created by " + census.created_by + "; " +
         std::to_string(census.chunks) +
         (census.chunks == 1 ? " chunk" : " chunks") + ": statistics " +
         std::to_string(census.statistics) + ", column index " +
         Count(census.column_index) + ", offset index " +
         Count(census.offset_index) + ", bloom filter " +
         Count(census.bloom_filter) + ", size statistics " +
         Count(census.size_statistics) + ", dictionary page " +
         std::to_string(census.dictionary_page) +
         (census.key_value_metadata ? "; key-value metadata"
                                    : "; no key-value metadata");
}

// The row group and row totals are passed in because a Census does not hold them. Strings go
// through JsonString, while counts are written as bare numbers or null.
std::string CensusJson(const Census& census, const int row_groups,
                       const int64_t rows) {
  std::string json =
      "{\"created_by\": " + JsonString(census.created_by) + ", \"schema\": [";
  for (size_t c = 0; c < census.schema.size(); ++c) {
    // The separator goes before each element but the first, so an empty schema gives "[]". The
    // std::string wrapper is needed because two character pointers cannot be joined with +.
    json += std::string(c == 0 ? "" : ", ") +
            "{\"path\": " + JsonString(census.schema[c].first) +
            ", \"type\": " + JsonString(census.schema[c].second) + "}";
  }
  return json + "], \"row_groups\": " + std::to_string(row_groups) +
         ", \"rows\": " + std::to_string(rows) +
         ", \"kinds\": {\"chunks\": " + std::to_string(census.chunks) +
         ", \"statistics\": " + std::to_string(census.statistics) +
         ", \"column_index\": " + JsonCount(census.column_index) +
         ", \"offset_index\": " + JsonCount(census.offset_index) +
         ", \"bloom_filter\": " + JsonCount(census.bloom_filter) +
         ", \"size_statistics\": " + JsonCount(census.size_statistics) +
         ", \"dictionary_page\": " + std::to_string(census.dictionary_page) +
         ", \"key_value_metadata\": " +
         (census.key_value_metadata ? "true" : "false") + "}}";
}

// Tabs separate the fields and a newline ends the record, so either one inside a name or path
// would break the format; the strings pass through OneLine before they are printed.
void WriteLines(const Census& census, std::FILE* out) {
  std::fprintf(out, "created_by\t%s\n", OneLine(census.created_by).c_str());
  for (const auto& [path, type] : census.schema) {
    std::fprintf(out, "leaf\t%s\t%s\n", OneLine(path).c_str(),
                 OneLine(type).c_str());
  }
  // A real count is never negative, so -1 is free to stand for "not known".
  const auto count = [](const std::optional<int>& n) { return n ? *n : -1; };
  // ReadCensus takes these by position. With 8 chunks that all have statistics, the four optional
  // counts unset, no dictionary pages and no key-value metadata, the numbers are 8, 8, -1, -1, -1,
  // -1, 0, 0.
  std::fprintf(out, "kinds\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", census.chunks,
               census.statistics, count(census.column_index),
               count(census.offset_index), count(census.bloom_filter),
               count(census.size_statistics), census.dictionary_page,
               census.key_value_metadata ? 1 : 0);
}

// Lines are matched by their first field and their number of fields, and others are skipped, so
// they may be mixed with other output. Leaf lines keep their order, which is the column order of
// the schema.
std::optional<Census> ReadCensus(const std::vector<std::string>& lines) {
  Census census;
  bool kinds = false;
  // Undoes the -1 of WriteLines: "-1" becomes nullopt, while "0" stays a known zero. std::stoi
  // throws if the field does not start with a number.
  const auto count = [](const std::string& n) -> std::optional<int> {
    const int value = std::stoi(n);
    return value < 0 ? std::nullopt : std::optional<int>(value);
  };
  for (const std::string& line : lines) {
    // Nine is the size of the longest record, "kinds" and its eight numbers.
    const std::vector<std::string> fields = tool_support::Fields(line, 9);
    if (fields[0] == "created_by" && fields.size() == 2) {
      census.created_by = fields[1];
    } else if (fields[0] == "leaf" && fields.size() == 3) {
      census.schema.emplace_back(fields[1], fields[2]);
    } else if (fields[0] == "kinds" && fields.size() == 9) {
      kinds = true;
      census.chunks = std::stoi(fields[1]);
      census.statistics = std::stoi(fields[2]);
      census.column_index = count(fields[3]);
      census.offset_index = count(fields[4]);
      census.bloom_filter = count(fields[5]);
      census.size_statistics = count(fields[6]);
      census.dictionary_page = std::stoi(fields[7]);
      census.key_value_metadata = fields[8] == "1";
    }
  }
  // The kinds line decides whether there is a census at all: without it the counts would be mere
  // defaults, even if the writer and leaves were read.
  if (!kinds) return std::nullopt;
  return census;
}

}  // namespace read_check
