#include <vector>

#include "feature_cases.h"

namespace capabilities {

std::vector<FeatureCase> PageChecksumCases() { return {}; }

}  // namespace capabilities
