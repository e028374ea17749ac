// The second family of the capability check: features of the format beyond
// codecs and encodings (page indexes, page checksums, bloom filters,
// modular encryption, logical types, nested columns, the shape of a file).
// Each case writes its file through the typed column writers, reads it back
// through the typed column readers with every value and level compared,
// and reads what the feature adds through the library's own reader for it.
#ifndef READER_WRITER_CAPABILITIES_FEATURE_CASES_H_
#define READER_WRITER_CAPABILITIES_FEATURE_CASES_H_

#include <arrow/buffer.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "round_trip.h"

namespace capabilities {

// What a case is given: the check's options, and where its file is kept.
class FeatureContext {
 public:
  FeatureContext(const CheckOptions& options, std::string name)
      : options_(options), name_(std::move(name)) {}

  const CheckOptions& options() const { return options_; }
  // FEATURE.CASE, such as page-index.many-pages.
  const std::string& name() const { return name_; }
  // For the checks' own tests: the entry to write wrong, or negative.
  int64_t wrong_entry() const { return options_.wrong_entry; }

  // Keeps the case's file as NAME.parquet (or NAME.SUFFIX.parquet, for a
  // case that writes more than one) in the folder --keep names, if any;
  // throws when it cannot.
  void Keep(const arrow::Buffer& file, const std::string& suffix = "") const;
  // The name of a kept file, for the JSON.
  std::string FileName(const std::string& suffix = "") const;

 private:
  const CheckOptions& options_;
  std::string name_;
};

// A case: round trip with what it measured as details (the bloom filter's
// false-positive rate, the keys of an encrypted file), not offered with the
// library's message, not built, or failure with what was wrong. A case
// throws CheckFailure for a failure; any other exception thrown while
// writing is taken as the release not offering the feature only where the
// case says so by returning kNotOffered itself.
using FeatureCheck = Result (*)(const FeatureContext& context);

struct FeatureCase {
  std::string feature;  // such as page-index
  std::string name;     // such as many-pages
  FeatureCheck check;
};

// FEATURE.CASE.
std::string FeatureCaseName(const FeatureCase& feature_case);

// Every case, feature by feature. The large files only with `large`.
std::vector<FeatureCase> AllFeatureCases(bool large);

// Each feature's cases, one file each under features/.
std::vector<FeatureCase> PageIndexCases();
std::vector<FeatureCase> PageChecksumCases();
std::vector<FeatureCase> BloomFilterCases();
std::vector<FeatureCase> EncryptionCases();
std::vector<FeatureCase> LogicalTypeCases();
std::vector<FeatureCase> NestedColumnCases();
std::vector<FeatureCase> FileShapeCases();
std::vector<FeatureCase> LargeFileCases();

// Runs a case: its outcome, message and details, with any exception that
// escapes it as a failure.
Result CheckFeature(const FeatureCase& feature_case,
                    const CheckOptions& options);

}  // namespace capabilities

#endif  // READER_WRITER_CAPABILITIES_FEATURE_CASES_H_
