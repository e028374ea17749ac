#include <vector>

#include "feature_cases.h"

namespace capabilities {

std::vector<FeatureCase> LargeFileCases() { return {}; }

}  // namespace capabilities
