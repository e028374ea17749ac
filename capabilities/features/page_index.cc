#include <vector>

#include "feature_cases.h"

namespace capabilities {

std::vector<FeatureCase> PageIndexCases() { return {}; }

}  // namespace capabilities
