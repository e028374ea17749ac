#include <vector>

#include "feature_cases.h"

namespace capabilities {

std::vector<FeatureCase> BloomFilterCases() { return {}; }

}  // namespace capabilities
