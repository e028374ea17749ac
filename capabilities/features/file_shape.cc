// The shape of a file: several row groups, begun by row count or buffered.
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>

#include <memory>
#include <string>
#include <vector>

#include "example_file.h"
#include "feature_cases.h"

namespace capabilities {
namespace {

constexpr int64_t kRowsPerRowGroup = 128;

// The example's columns in row groups of kRowsPerRowGroup rows, read back
// whole; the footer must count the row groups and their rows.
Result RowGroups(const FeatureContext& context, const bool buffered) {
  ExampleWrite write;
  write.rows_per_row_group = kRowsPerRowGroup;
  write.buffered = buffered;
  write.batch = 50;
  write.wrong_entry = context.wrong_entry();
  const std::shared_ptr<arrow::Buffer> file =
      WriteExampleFile(parquet::WriterProperties::Builder().build(), write);
  context.Keep(*file);
  const auto reader = OpenInMemory(file);
  const std::shared_ptr<parquet::FileMetaData> metadata = reader->metadata();
  const int expected_groups = 4;  // 128, 128, 128 and 116 rows of 500
  if (metadata->num_row_groups() != expected_groups) {
    throw CheckFailure("the footer has " +
                       Count(metadata->num_row_groups(), "row group") +
                       ", not " + std::to_string(expected_groups));
  }
  for (int g = 0; g < expected_groups; ++g) {
    const int64_t rows = metadata->RowGroup(g)->num_rows();
    const int64_t wanted = g + 1 < expected_groups ? kRowsPerRowGroup : 116;
    if (rows != wanted) {
      throw CheckFailure("row group " + std::to_string(g) + " has " +
                         Count(rows, "row") + ", not " +
                         std::to_string(wanted));
    }
  }
  CompareExampleFile(*reader);
  return {Outcome::kRoundTrip,
          Count(metadata->num_row_groups(), "row group"),
          {},
          {{"row_groups", std::to_string(metadata->num_row_groups())}}};
}

}  // namespace

std::vector<FeatureCase> FileShapeCases() {
  return {
      {"file-shape", "row-groups",
       [](const FeatureContext& c) { return RowGroups(c, false); }},
      {"file-shape", "buffered-row-groups",
       [](const FeatureContext& c) { return RowGroups(c, true); }},
  };
}

}  // namespace capabilities
