# gorvik_component(NAME <name> [DEPS <targets>...] [TEST_DEPS <targets>...]
#                  [POSIX_ONLY <files>...])
#
# Builds the .cpp files of the calling directory into the static library
# gorvik_<name>. Files ending in _posix/_linux/_windows.cpp are taken only on
# their platform, and the POSIX_ONLY files (portable names, POSIX libraries)
# are left out on Windows; <x>_test.cpp files form the test program
# <name>_test and <x>_bench.cpp files are left to the benchmarks.
#
# On Windows, test files that include the catalog stand-in (it signs with
# OpenSSL), the TLS certificate maker, the terminal runner or OpenSSL (OpenSSL
# and ptys have no Windows build here) are left out of the test program, as are
# the files and test cases cmake/WindowsTestSkips.cmake lists.
set(GORVIK_POSIX_TEST_INCLUDES
    "#include (\"tests/support/(fake_catalog|tls_cert|terminal_program)\\.h\"|<openssl/)")

function(gorvik_component)
  cmake_parse_arguments(C "" "NAME" "DEPS;TEST_DEPS;POSIX_ONLY" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(base "${src}" NAME_WE)
    get_filename_component(file_name "${src}" NAME)
    if(WIN32 AND file_name IN_LIST C_POSIX_ONLY)
    elseif(base MATCHES "_windows_test$" AND NOT WIN32)
    elseif(base MATCHES "_(posix|linux)_test$" AND WIN32)
    elseif(base MATCHES "_test$")
      if(WIN32)
        file(STRINGS "${src}" posix_includes REGEX "${GORVIK_POSIX_TEST_INCLUDES}")
        if(posix_includes OR file_name IN_LIST GORVIK_WINDOWS_POSIX_TEST_FILES)
          continue()
        endif()
      endif()
      list(APPEND test_sources "${src}")
    elseif(base MATCHES "_bench$" OR base STREQUAL "main")
      # benchmarks and program entry points are built elsewhere
    elseif(base MATCHES "_windows$" AND NOT WIN32)
    elseif(base MATCHES "_(posix|linux)$" AND WIN32)
    else()
      list(APPEND lib_sources "${src}")
    endif()
  endforeach()
  if(lib_sources)
    add_library(gorvik_${C_NAME} STATIC ${lib_sources})
    target_include_directories(gorvik_${C_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(gorvik_${C_NAME} PUBLIC ${C_DEPS})
  else()
    add_library(gorvik_${C_NAME} INTERFACE)
    target_include_directories(gorvik_${C_NAME} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(gorvik_${C_NAME} INTERFACE ${C_DEPS})
  endif()
  if(WIN32 AND NOT C_NAME IN_LIST GORVIK_WINDOWS_TEST_COMPONENTS)
    set(test_sources "")  # see cmake/WindowsTestSkips.cmake
  endif()
  if(GORVIK_TESTS AND test_sources)
    add_executable(${C_NAME}_test ${test_sources})
    target_link_libraries(${C_NAME}_test PRIVATE gorvik_${C_NAME} gorvik_testsupport ${C_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    set(filter "")
    if(WIN32 AND GORVIK_WINDOWS_SKIP_${C_NAME})
      set(filter TEST_FILTER "-${GORVIK_WINDOWS_SKIP_${C_NAME}}")  # see cmake/WindowsTestSkips.cmake
    endif()
    # A hung test fails after two minutes instead of ctest's default 25.
    gtest_discover_tests(${C_NAME}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${filter}
                         PROPERTIES LABELS unit TIMEOUT 120 ENVIRONMENT "GORVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# TOML reading: toml++ header-only, without exceptions.
add_library(gorvik_tomlplusplus INTERFACE)
target_compile_definitions(gorvik_tomlplusplus INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)
