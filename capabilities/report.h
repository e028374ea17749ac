// The capability check's results as a person reads them (Markdown) and as
// other programs read them (JSON).
#ifndef READER_WRITER_CAPABILITIES_REPORT_H_
#define READER_WRITER_CAPABILITIES_REPORT_H_

#include <filesystem>
#include <string>
#include <vector>

#include "combinations.h"
#include "feature_cases.h"
#include "round_trip.h"

namespace capabilities {

struct Finding {
  Combination combination;
  Result result;
};

struct FeatureFinding {
  FeatureCase feature_case;
  Result result;
};

struct Library {
  std::string release;  // such as 26.0.1
  std::string source;   // installed or wheel
};

// One line: how many combinations had each outcome.
std::string Summary(const std::vector<Finding>& findings);

// Tables by codec and by encoding with a row per column, every outcome other
// than a round trip grouped by its reason, and, when damaged copies were
// read, their tally by encoding; then the features: their outcomes by
// feature, every case but a round trip with its message, and what the cases
// measured.
std::string Markdown(const Library& library,
                     const std::vector<Finding>& findings,
                     const std::vector<FeatureFinding>& feature_findings,
                     bool damage);

// {"release", "source", "results": [{"column", "physical_type", "codec",
// "encoding", "page_version", "layout", "outcome", "message", "file"}, ...]},
// "file" being the name of the file kept in `keep` (where there is one),
// and "damaged_reads" {"values", "errors"} when damaged copies were read;
// "features": [{"feature", "case", "outcome", "message", "file", "details",
// "damaged_reads"}, ...], "file" and "damaged_reads" as above.
std::string Json(const Library& library, const std::vector<Finding>& findings,
                 const std::vector<FeatureFinding>& feature_findings,
                 const std::filesystem::path& keep, bool damage);

}  // namespace capabilities

#endif  // READER_WRITER_CAPABILITIES_REPORT_H_
