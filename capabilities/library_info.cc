#include "library_info.h"

#include <arrow/util/compression.h>
#include <arrow/util/config.h>
#include <dlfcn.h>
#include <parquet/types.h>

// Releases before 2.0 have no build information to ask for.
#if __has_include(<arrow/config.h>)
#include <arrow/config.h>
#endif

#include <string>
#include <utility>
#include <vector>

#include "report_text.h"

namespace capabilities {
namespace {

using tool_support::JsonString;

// The file the dynamic loader took the function's library from: the
// library actually run, whatever the build was pointed at.
template <typename Function>
std::string LoadedFrom(Function* function) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(function), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  return info.dli_fname;
}

}  // namespace

std::string LibraryInfoJson() {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"release", JsonString(CAPABILITIES_ARROW_RELEASE)},
      {"source", JsonString(CAPABILITIES_ARROW_SOURCE)},
      {"folder", JsonString(CAPABILITIES_ARROW_DIR)},
      {"libarrow", JsonString(LoadedFrom(&arrow::util::Codec::IsAvailable))},
      {"libparquet", JsonString(LoadedFrom(&parquet::IsCodecSupported))},
      // The tools are compiled to the libraries' string ABI.
      {"cxx11_abi", _GLIBCXX_USE_CXX11_ABI ? "true" : "false"},
  };
  // Releases from 19.0 say in their headers whether Parquet's encryption was
  // built; before, the headers do not tell (null).
#if defined(PARQUET_REQUIRE_ENCRYPTION)
  fields.emplace_back("encryption", "true");
#elif ARROW_VERSION >= 19000000
  fields.emplace_back("encryption", "false");
#else
  fields.emplace_back("encryption", "null");
#endif
#if ARROW_VERSION >= 2000000
  const arrow::BuildInfo& build = arrow::GetBuildInfo();
  fields.insert(fields.end(),
                {{"so_version", JsonString(build.so_version)},
                 {"full_so_version", JsonString(build.full_so_version)},
                 {"compiler",
                  JsonString(build.compiler_id + " " + build.compiler_version)},
                 {"package_kind", JsonString(build.package_kind)},
                 {"git_id", JsonString(build.git_id)}});
#endif
#if ARROW_VERSION >= 13000000
  fields.emplace_back("build_type", JsonString(build.build_type));
  const arrow::RuntimeInfo runtime = arrow::GetRuntimeInfo();
  fields.insert(fields.end(), {{"simd_level", JsonString(runtime.simd_level)},
                               {"detected_simd_level",
                                JsonString(runtime.detected_simd_level)}});
#endif
  std::string json = "{";
  for (const auto& [name, value] : fields) {
    json += (json.size() > 1 ? ", " : "") + JsonString(name) + ": " + value;
  }
  return json + "}\n";
}

}  // namespace capabilities
