# Test fixture: a prefix that holds Parquet's package config and not Arrow's.
# Like the real config, it first looks for Arrow, and reports Parquet as not
# found without it; the library it names does not exist.
include(CMakeFindDependencyMacro)
find_dependency(Arrow CONFIG)
set(Parquet_VERSION 25.0.0)
if(NOT TARGET Parquet::parquet_shared)
  add_library(Parquet::parquet_shared SHARED IMPORTED)
  set_target_properties(Parquet::parquet_shared PROPERTIES
    IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/../../libparquet.so.2500"
    INTERFACE_LINK_LIBRARIES Arrow::arrow_shared)
endif()
