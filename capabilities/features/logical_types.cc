#include <vector>

#include "feature_cases.h"

namespace capabilities {

std::vector<FeatureCase> LogicalTypeCases() { return {}; }

}  // namespace capabilities
