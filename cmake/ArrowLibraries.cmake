# Chooses the libarrow and libparquet that the program is built against and
# checks, gives them the imported targets Arrow::arrow_shared and
# Parquet::parquet_shared, and finds out how code that links them must be
# compiled:
#   READER_WRITER_ARROW_SOURCE   "installed" or "wheel"
#   READER_WRITER_ARROW_VERSION  the release, such as 26.0.1
#   READER_WRITER_ARROW_DIR      the directory of libparquet
#   READER_WRITER_CXX11_ABI      ON when the libraries use libstdc++'s C++11
#                                string ABI, OFF for the old one
#   READER_WRITER_CXX_STANDARD   the lowest of 17 and 20 that the libraries'
#                                headers compile with

set(READER_WRITER_ARROW auto CACHE STRING
  "Where libarrow and libparquet come from: auto (an installed Arrow/Parquet, else the pyarrow wheel), installed (only an installed one) or wheel (only the wheel)")
set_property(CACHE READER_WRITER_ARROW PROPERTY STRINGS auto installed wheel)
set(READER_WRITER_WHEEL_DIR "" CACHE PATH
  "An unpacked pyarrow wheel (the folder that holds pyarrow/), to use instead of the pyarrow of READER_WRITER_PYTHON")

if(NOT READER_WRITER_ARROW MATCHES "^(auto|installed|wheel)$")
  message(FATAL_ERROR
    "READER_WRITER_ARROW is \"${READER_WRITER_ARROW}\"; it must be auto, installed or wheel.")
endif()
if(READER_WRITER_WHEEL_DIR AND READER_WRITER_ARROW STREQUAL "installed")
  message(FATAL_ERROR
    "READER_WRITER_WHEEL_DIR is set, but READER_WRITER_ARROW is installed.")
endif()

if(READER_WRITER_ARROW STREQUAL "installed" OR
   (READER_WRITER_ARROW STREQUAL "auto" AND NOT READER_WRITER_WHEEL_DIR))
  find_package(Arrow CONFIG QUIET)
  find_package(Parquet CONFIG QUIET)
  # Half an installation stops here, in auto mode too, rather than falling
  # back to the wheel: Debian's libarrow-dev comes without libparquet-dev, a
  # user who has one means to check it, and the targets of a config already
  # read would be defined a second time. <Package>_DIR is set when the
  # package's config file was found, even if it then reported failure.
  set(_use_wheel "")
  if(READER_WRITER_ARROW STREQUAL "auto")
    set(_use_wheel ", or take the pinned pyarrow wheel with -DREADER_WRITER_ARROW=wheel")
  endif()
  if(Arrow_DIR AND NOT Parquet_DIR)
    message(FATAL_ERROR
      "Arrow's package config was found in ${Arrow_DIR}, but not Parquet's "
      "(ParquetConfig.cmake): this Arrow is installed without Parquet. "
      "Install Parquet's development files (Debian: apt-get install "
      "libparquet-dev), or point -DParquet_DIR at the folder that holds "
      "ParquetConfig.cmake${_use_wheel}.")
  elseif(Parquet_DIR AND NOT Arrow_DIR)
    message(FATAL_ERROR
      "Parquet's package config was found in ${Parquet_DIR}, but not Arrow's "
      "(ArrowConfig.cmake), which Parquet needs. Install "
      "Arrow's development files (Debian: apt-get install libarrow-dev), or "
      "point -DArrow_DIR at the folder that holds ArrowConfig.cmake${_use_wheel}.")
  endif()
  foreach(_package Arrow Parquet)
    if(${_package}_DIR AND NOT ${_package}_FOUND)
      message(FATAL_ERROR
        "${_package}'s package config in ${${_package}_DIR} cannot be used: "
        "${${_package}_NOT_FOUND_MESSAGE}")
    endif()
  endforeach()
endif()

if(Arrow_FOUND AND Parquet_FOUND)
  set(READER_WRITER_ARROW_SOURCE installed)
  set(READER_WRITER_ARROW_VERSION "${Arrow_VERSION}")
elseif(READER_WRITER_ARROW STREQUAL "installed")
  message(FATAL_ERROR
    "READER_WRITER_ARROW=installed, but no installed Arrow and Parquet were "
    "found: CMake looked for their package configs (ArrowConfig.cmake, "
    "ParquetConfig.cmake, as libarrow-dev and libparquet-dev install them) "
    "under CMAKE_PREFIX_PATH, Arrow_DIR, Parquet_DIR and the system prefixes.\n"
    "Point it at the prefix Arrow was installed to with "
    "-DCMAKE_PREFIX_PATH=/path/to/prefix, or name the folders of the configs "
    "with -DArrow_DIR=PREFIX/lib/cmake/Arrow -DParquet_DIR=PREFIX/lib/cmake/Parquet.")
else()
  include(${CMAKE_CURRENT_LIST_DIR}/ArrowFromWheel.cmake)
  set(READER_WRITER_ARROW_SOURCE wheel)
  set(READER_WRITER_ARROW_VERSION "${ARROW_WHEEL_VERSION}")
endif()

# The directories of the two shared libraries, for the RPATH and the report.
# Like CMake for a build-tree RPATH, the RPATH leaves out the directories
# that the toolchain searches by itself (an installed Arrow in /usr/lib/...).
get_target_property(_arrow_library Arrow::arrow_shared LOCATION)
get_target_property(_parquet_library Parquet::parquet_shared LOCATION)
get_filename_component(_arrow_dir "${_arrow_library}" DIRECTORY)
get_filename_component(READER_WRITER_ARROW_DIR "${_parquet_library}" DIRECTORY)
set(READER_WRITER_LIBRARY_DIRS "${_arrow_dir}" "${READER_WRITER_ARROW_DIR}")
list(REMOVE_DUPLICATES READER_WRITER_LIBRARY_DIRS)
list(REMOVE_ITEM READER_WRITER_LIBRARY_DIRS
  ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})

# Wheels before 13.0 were built with libstdc++'s old string ABI; code that
# passes a std::string to them must be too. A library built with the C++11
# ABI exports symbols tagged [abi:cxx11] (mangled B5cxx11); one built with
# the old ABI has none.
execute_process(
  COMMAND "${CMAKE_NM}" -D --defined-only "${_arrow_library}"
  OUTPUT_VARIABLE _arrow_symbols
  RESULT_VARIABLE _nm_result)
if(NOT _nm_result EQUAL 0)
  message(FATAL_ERROR "Could not list the symbols of ${_arrow_library} with ${CMAKE_NM}.")
endif()
string(FIND "${_arrow_symbols}" "B5cxx11" _cxx11_tag)
if(_cxx11_tag EQUAL -1)
  set(READER_WRITER_CXX11_ABI OFF)
else()
  set(READER_WRITER_CXX11_ABI ON)
endif()
unset(_arrow_symbols)

# Current headers need C++20, older ones are plain C++17; the program is
# built to the lowest that the headers accept, so that it keeps to what the
# release it checks offers.
set(_probe_dir "${CMAKE_BINARY_DIR}/arrow-header-probe")
file(WRITE "${_probe_dir}/probe.cc"
  "#include <arrow/io/file.h>\n#include <parquet/api/reader.h>\n#include <parquet/api/writer.h>\nint main() { return 0; }\n")
set(_abi_definition "")
if(NOT READER_WRITER_CXX11_ABI)
  set(_abi_definition COMPILE_DEFINITIONS -D_GLIBCXX_USE_CXX11_ABI=0)
endif()
unset(READER_WRITER_CXX_STANDARD)
foreach(_standard 17 20)
  try_compile(_headers_compile "${_probe_dir}/build-${_standard}"
    SOURCES "${_probe_dir}/probe.cc"
    LINK_LIBRARIES Parquet::parquet_shared Arrow::arrow_shared
    ${_abi_definition}
    CXX_STANDARD ${_standard} CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    OUTPUT_VARIABLE _probe_output)
  if(_headers_compile)
    set(READER_WRITER_CXX_STANDARD ${_standard})
    break()
  endif()
endforeach()
# try_compile caches its result; the next configure may see other headers.
unset(_headers_compile CACHE)
if(NOT DEFINED READER_WRITER_CXX_STANDARD)
  message(FATAL_ERROR
    "The Arrow/Parquet headers in use compile neither as C++17 nor as C++20 "
    "with ${CMAKE_CXX_COMPILER}:\n${_probe_output}")
endif()

if(READER_WRITER_CXX11_ABI)
  set(_abi_text "C++11 string ABI")
else()
  set(_abi_text "old string ABI")
endif()
# For the benchmark reports, which name the library they measured.
file(WRITE "${CMAKE_BINARY_DIR}/libparquet.txt"
  "version=${READER_WRITER_ARROW_VERSION}\nsource=${READER_WRITER_ARROW_SOURCE}\n"
  "dir=${READER_WRITER_ARROW_DIR}\n")
message(STATUS
  "Checking libparquet ${READER_WRITER_ARROW_VERSION} (${READER_WRITER_ARROW_SOURCE}) "
  "in ${READER_WRITER_ARROW_DIR}: ${_abi_text}, C++${READER_WRITER_CXX_STANDARD}")
