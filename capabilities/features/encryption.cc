#include <vector>

#include "feature_cases.h"

namespace capabilities {

std::vector<FeatureCase> EncryptionCases() { return {}; }

}  // namespace capabilities
