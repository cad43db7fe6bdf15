# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix
# variant, whose C++ library has threads). Libraries, headers and CMake
# packages are looked for only under MinGW's own folder and the folders of
# the libraries built for Windows (NORAVEL_WINDOWS_PREFIXES, a list, given
# by the build scripts); programs (moc, rcc, the host's sqlite3) are the
# build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NORAVEL_WINDOWS_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORAVEL_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORAVEL_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NORAVEL_WINDOWS_TRIPLET}-windres)
set(CMAKE_AR ${NORAVEL_WINDOWS_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${NORAVEL_WINDOWS_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT NORAVEL_WINDOWS_PREFIXES AND DEFINED ENV{NORAVEL_WINDOWS_PREFIXES})
  string(REPLACE ":" ";" NORAVEL_WINDOWS_PREFIXES "$ENV{NORAVEL_WINDOWS_PREFIXES}")
endif()
# try_compile runs see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORAVEL_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${NORAVEL_WINDOWS_TRIPLET} ${NORAVEL_WINDOWS_PREFIXES})
list(APPEND CMAKE_PREFIX_PATH ${NORAVEL_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the Windows libraries' files only.
set(pkgconfig_dirs /usr/${NORAVEL_WINDOWS_TRIPLET}/lib/pkgconfig)
foreach(prefix ${NORAVEL_WINDOWS_PREFIXES})
  list(PREPEND pkgconfig_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pkgconfig_dirs "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
