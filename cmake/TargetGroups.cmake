# The program needs only a C++ compiler, CMake, libarrow and libparquet;
# each group of targets beside it needs more, and is built only when that is
# there. reader_writer_group() decides one group.
#
# reader_writer_group(VARIABLE WHAT [NEEDS NAME... PACKAGES PACKAGE...])
#   Sets VARIABLE to ON or OFF: whether WHAT (a text such as "the tests")
#   is built. NEEDS names what is missing for it and PACKAGES the Debian
#   packages that bring it (if any); none missing means that all WHAT needs is there.
#   Given on the command line or in the cache (-DVARIABLE=ON or OFF),
#   VARIABLE is obeyed, and ON with something missing stops the configure
#   with one line that names it and its packages. Not given, the group is
#   built when nothing is missing and otherwise left out with one line
#   saying why; it is asked again at every configure, so that installing
#   the packages is all a later build needs.
function(reader_writer_group variable what)
  cmake_parse_arguments(PARSE_ARGV 2 _group "" "" "NEEDS;PACKAGES")
  set(_missing "")
  if(_group_NEEDS)
    list(JOIN _group_NEEDS ", " _missing)
    if(_group_PACKAGES)
      list(JOIN _group_PACKAGES " " _packages)
      string(APPEND _missing " (Debian: apt-get install ${_packages})")
    endif()
  endif()
  if(DEFINED CACHE{${variable}})
    if($CACHE{${variable}} AND _missing)
      message(FATAL_ERROR
        "${variable} is ON, but ${what} need ${_missing}; or configure with -D${variable}=OFF.")
    endif()
    if($CACHE{${variable}})
      set(_build ON)
    else()
      set(_build OFF)
    endif()
  elseif(_missing)
    message(STATUS "Not building ${what}: they need ${_missing}")
    set(_build OFF)
  else()
    set(_build ON)
  endif()
  # A plain variable, not a cache entry, when not given: options of the same
  # name (CTest's BUILD_TESTING) then leave it as it is (policy CMP0077).
  set(${variable} ${_build} PARENT_SCOPE)
endfunction()
