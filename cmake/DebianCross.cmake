# Toolchain for building on x86-64 Debian for another Debian architecture,
# with Debian's cross compiler (g++-TRIPLET) against that architecture's
# packages installed beside the host's through multiarch (dpkg
# --add-architecture): CMake then finds their package configs under
# /usr/lib/TRIPLET/cmake. The binaries run here through qemu's user-mode
# emulation registered with binfmt_misc, so no emulator is named.
#
#   cmake --preset cross -DREADER_WRITER_CROSS_TRIPLET=aarch64-linux-gnu
if(NOT READER_WRITER_CROSS_TRIPLET)
  message(FATAL_ERROR
    "The cross preset needs -DREADER_WRITER_CROSS_TRIPLET=TRIPLET (aarch64-linux-gnu, ...).")
endif()
# try_compile's projects read this file again and need the triplet too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES READER_WRITER_CROSS_TRIPLET)
string(REGEX REPLACE "-.*" "" _cross_processor "${READER_WRITER_CROSS_TRIPLET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${_cross_processor}")
set(CMAKE_C_COMPILER "${READER_WRITER_CROSS_TRIPLET}-gcc")
set(CMAKE_CXX_COMPILER "${READER_WRITER_CROSS_TRIPLET}-g++")
set(CMAKE_LIBRARY_ARCHITECTURE "${READER_WRITER_CROSS_TRIPLET}")
# Arrow's package config finds its dependencies through pkg-config, which
# must see the target's, not the host's.
set(ENV{PKG_CONFIG_LIBDIR}
  "/usr/lib/${READER_WRITER_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
