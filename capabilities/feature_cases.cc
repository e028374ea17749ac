/*
 * Gathers the feature cases into one list and runs them one at a time. CheckFeature builds a
 * context from the options and the case's full name, hands it to the case's function, and turns a
 * thrown standard exception into a failure result. Inside a case, that same name becomes the name
 * of the file it keeps.
 */
#include "feature_cases.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "example_file.h"

namespace capabilities {

std::string FeatureContext::FileName(const std::string& suffix) const {
  // Case bloom-filter.row-groups gives bloom-filter.row-groups.parquet, or
  // bloom-filter.row-groups.x.parquet with suffix x.
  return name_ + (suffix.empty() ? "" : "." + suffix) + ".parquet";
}

void FeatureContext::Keep(const arrow::Buffer& file,
                          const std::string& suffix) const {
  if (options_.keep.empty()) return;
  std::ofstream out(options_.keep / FileName(suffix), std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), file.size());
  // A failed open or write leaves the stream in a failed state, so this one test covers both;
  // without the flush, an error in writing out buffered bytes would pass unseen in the destructor.
  if (!out.flush()) {
    throw CheckFailure("could not keep the file in " + options_.keep.string());
  }
}

std::string FeatureCaseName(const FeatureCase& feature_case) {
  return feature_case.feature + "." + feature_case.name;
}

std::vector<FeatureCase> AllFeatureCases(const bool large) {
  std::vector<FeatureCase> all;
  for (auto* const cases :
       {&PageIndexCases, &PageChecksumCases, &BloomFilterCases,
        &EncryptionCases, &LogicalTypeCases, &NestedColumnCases,
        &FileShapeCases}) {
    for (FeatureCase& feature_case : cases()) all.push_back(feature_case);
  }
  // Appended last, so the other cases keep their positions either way.
  if (large) {
    for (FeatureCase& feature_case : LargeFileCases()) {
      all.push_back(feature_case);
    }
  }
  return all;
}

Result CheckFeature(const FeatureCase& feature_case,
                    const CheckOptions& options) {
  // The context holds a reference to the options, so they must outlive the case's run.
  const FeatureContext context(options, FeatureCaseName(feature_case));
  try {
    return feature_case.check(context);
  } catch (const std::exception& e) {
    return {Outcome::kFailure, e.what(), {}, {}};
  }
}

}  // namespace capabilities
