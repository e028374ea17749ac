# Test fixture: a prefix that holds Arrow's package config and not Parquet's,
# as Debian's libarrow-dev without libparquet-dev leaves it. Only enough for
# find_package(Arrow) to succeed and define the target the real config does;
# the library it names does not exist and is never built against.
set(Arrow_VERSION 25.0.0)
if(NOT TARGET Arrow::arrow_shared)
  add_library(Arrow::arrow_shared SHARED IMPORTED)
  set_target_properties(Arrow::arrow_shared PROPERTIES
    IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/../../libarrow.so.2500")
endif()
