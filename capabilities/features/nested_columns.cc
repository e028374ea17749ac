#include <vector>

#include "feature_cases.h"

namespace capabilities {

std::vector<FeatureCase> NestedColumnCases() { return {}; }

}  // namespace capabilities
