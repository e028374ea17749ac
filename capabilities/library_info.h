// What the loaded libarrow and libparquet say of their own build: the files
// they were loaded from, their shared-object version, compiler and SIMD
// level, and whether Parquet's encryption was built. For the report of what
// a libparquet can do; the codecs it lacks are the capability check's own
// "not built" outcomes.
#ifndef READER_WRITER_CAPABILITIES_LIBRARY_INFO_H_
#define READER_WRITER_CAPABILITIES_LIBRARY_INFO_H_

#include <string>

namespace capabilities {

// One JSON object: {"release", "source", "folder", "libarrow", "libparquet",
// "cxx11_abi", "encryption", ...} and, where the release says them,
// "so_version", "full_so_version", "compiler", "build_type",
// "package_kind", "git_id", "simd_level", "detected_simd_level".
std::string LibraryInfoJson();

}  // namespace capabilities

#endif  // READER_WRITER_CAPABILITIES_LIBRARY_INFO_H_
