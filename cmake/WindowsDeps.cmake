# Libraries of the Windows cross-build, all linked static:
#   zlib, libgcrypt, libgpg-error  Debian's mingw packages (the sysroot)
#   libarchive, liblzma, libbz2,   GORVIK_WINDOWS_DEPS (scripts/windows-deps.sh)
#   utf8proc
#   nlohmann-json, toml++          the host's header-only packages
#   cpp-httplib (tests only)       its single header, GORVIK_WINDOWS_DEPS/include/httplib
#   GoogleTest                     built from the host's sources (/usr/src/googletest)
if(NOT GORVIK_WINDOWS_DEPS OR NOT EXISTS "${GORVIK_WINDOWS_DEPS}/include/archive.h")
  message(FATAL_ERROR "GORVIK_WINDOWS_DEPS must name the prefix built by scripts/windows-deps.sh")
endif()
find_package(Threads REQUIRED)
# gmtime_r and the other thread-safe POSIX time functions of mingw-w64's headers.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# Header-only libraries of the host, through a directory of their own so that
# the host's system headers stay out of the Windows build.
set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
foreach(dir IN ITEMS nlohmann toml++)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing (scripts/install-deps.sh installs it)")
  endif()
  file(MAKE_DIRECTORY "${host_headers}")
  file(CREATE_LINK "/usr/include/${dir}" "${host_headers}/${dir}" SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${host_headers}")
include_directories(SYSTEM "${host_headers}")

function(gorvik_static_lib var name)
  find_library(${var} NAMES lib${name}.a REQUIRED)
endfunction()
gorvik_static_lib(GORVIK_WIN_ZLIB z)
gorvik_static_lib(GORVIK_WIN_LZMA lzma)
gorvik_static_lib(GORVIK_WIN_BZ2 bz2)
gorvik_static_lib(GORVIK_WIN_ARCHIVE archive)
gorvik_static_lib(GORVIK_WIN_GCRYPT gcrypt)
gorvik_static_lib(GORVIK_WIN_GPG_ERROR gpg-error)

add_library(LibArchive::LibArchive INTERFACE IMPORTED)
target_include_directories(LibArchive::LibArchive SYSTEM INTERFACE "${GORVIK_WINDOWS_DEPS}/include")
target_compile_definitions(LibArchive::LibArchive INTERFACE LIBARCHIVE_STATIC LZMA_API_STATIC)
target_link_libraries(LibArchive::LibArchive INTERFACE ${GORVIK_WIN_ARCHIVE} ${GORVIK_WIN_LZMA} ${GORVIK_WIN_BZ2} ${GORVIK_WIN_ZLIB}
                                                       bcrypt)

add_library(Gcrypt::Gcrypt INTERFACE IMPORTED)
target_link_libraries(Gcrypt::Gcrypt INTERFACE ${GORVIK_WIN_GCRYPT} ${GORVIK_WIN_GPG_ERROR} ws2_32)

# shared/base links utf8proc's static archive when it finds one here.
set(UTF8PROC_INCLUDE_DIRS "${GORVIK_WINDOWS_DEPS}/include")
set(UTF8PROC_LIBRARY_DIRS "${GORVIK_WINDOWS_DEPS}/lib")

if(GORVIK_TESTS)
  # The loopback servers of the tests; named as the Linux build's pkg-config target.
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
  set(GORVIK_WINDOWS_HTTPLIB "${GORVIK_WINDOWS_DEPS}/include/httplib" CACHE PATH "Directory of cpp-httplib's single header")
  target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE "${GORVIK_WINDOWS_HTTPLIB}")
  target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)

  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(t IN ITEMS gtest gmock gtest_main)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
endif()
include(cmake/WindowsTestSkips.cmake)
