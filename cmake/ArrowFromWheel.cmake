# Imported targets for libarrow and libparquet taken from a pyarrow wheel,
# installed in a Python environment or only unpacked, which ships the C++ headers and shared libraries next to its Python
# modules. They carry the names that Arrow's and Parquet's own CMake package
# configs give, so the rest of the build does not care where they came from.

if(READER_WRITER_WHEEL_DIR)
  # An unpacked wheel: its pyarrow/ folder and the dist-info that names the
  # release.
  set(_wheel_library_dir "${READER_WRITER_WHEEL_DIR}/pyarrow")
  set(_wheel_include_dir "${_wheel_library_dir}/include")
  file(GLOB _dist_info "${READER_WRITER_WHEEL_DIR}/pyarrow-*.dist-info")
  if(NOT EXISTS "${_wheel_include_dir}/parquet/api/reader.h" OR NOT _dist_info)
    message(FATAL_ERROR
      "READER_WRITER_WHEEL_DIR=${READER_WRITER_WHEEL_DIR} is not an unpacked "
      "pyarrow wheel: it needs pyarrow/include/parquet and a pyarrow-*.dist-info.")
  endif()
  list(GET _dist_info 0 _dist_info)
  get_filename_component(_dist_info "${_dist_info}" NAME)
  string(REGEX REPLACE "^pyarrow-(.*)\\.dist-info$" "\\1" ARROW_WHEEL_VERSION "${_dist_info}")
else()
  # Located without importing pyarrow, whose Python module may need another
  # numpy than the environment has; only its C++ files are used.
  execute_process(
    COMMAND "${READER_WRITER_PYTHON}" -c
            "import importlib.metadata as m, importlib.util as u; d = u.find_spec('pyarrow').submodule_search_locations[0]; print(m.version('pyarrow')); print(d + '/include'); print(d)"
    OUTPUT_VARIABLE _wheel_info
    ERROR_VARIABLE _wheel_error
    RESULT_VARIABLE _wheel_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _wheel_result EQUAL 0)
    message(FATAL_ERROR
      "No pyarrow wheel was found under ${READER_WRITER_PYTHON}. Run `make venv`, point READER_WRITER_PYTHON "
      "at a Python that has pyarrow, or READER_WRITER_WHEEL_DIR at an "
      "unpacked wheel.\n${_wheel_error}")
  endif()
  string(REPLACE "\n" ";" _wheel_info "${_wheel_info}")
  list(GET _wheel_info 0 ARROW_WHEEL_VERSION)
  list(GET _wheel_info 1 _wheel_include_dir)
  list(GET _wheel_info 2 _wheel_library_dir)
endif()

# Recent wheels ship only the versioned shared objects (libarrow.so.2600 and
# the like), without the unversioned development links.
function(_reader_writer_wheel_library target name)
  file(GLOB _candidates "${_wheel_library_dir}/lib${name}.so*")
  list(SORT _candidates)
  if(NOT _candidates)
    message(FATAL_ERROR "lib${name}.so not found in ${_wheel_library_dir}")
  endif()
  list(GET _candidates 0 _library)
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${_wheel_include_dir}")
endfunction()

_reader_writer_wheel_library(Arrow::arrow_shared arrow)
_reader_writer_wheel_library(Parquet::parquet_shared parquet)
set_property(TARGET Parquet::parquet_shared
  PROPERTY INTERFACE_LINK_LIBRARIES Arrow::arrow_shared)
