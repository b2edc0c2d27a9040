# The catalog server (server/) is a Linux program: the Windows cross-build
# leaves it out.
#
# gorvik_server_component(NAME <name> [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Like gorvik_component: the .cpp files of the calling directory form the
# static library gorvik_server_<name>, <x>_test.cpp files the test program
# server_<name>_test. The tests need the throwaway PostgreSQL server of
# scripts/postgres-test-server.sh (the CTest fixture "server_postgres"); they
# find its address in ${GORVIK_SERVER_PG_STATE}/url (server/testdb).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(ZLIB REQUIRED)
if(NOT GORVIK_TESTS)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
set(GORVIK_SERVER_PG_STATE "${CMAKE_BINARY_DIR}/server-postgres")

function(gorvik_server_component)
  cmake_parse_arguments(C "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(base "${src}" NAME_WE)
    if(base MATCHES "_test$")
      list(APPEND test_sources "${src}")
    elseif(base MATCHES "_bench$" OR base STREQUAL "main")
    else()
      list(APPEND lib_sources "${src}")
    endif()
  endforeach()
  if(lib_sources)
    add_library(gorvik_server_${C_NAME} STATIC ${lib_sources})
    target_include_directories(gorvik_server_${C_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(gorvik_server_${C_NAME} PUBLIC ${C_DEPS})
  else()
    add_library(gorvik_server_${C_NAME} INTERFACE)
    target_include_directories(gorvik_server_${C_NAME} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(gorvik_server_${C_NAME} INTERFACE ${C_DEPS})
  endif()
  if(GORVIK_TESTS AND test_sources)
    add_executable(server_${C_NAME}_test ${test_sources})
    target_link_libraries(server_${C_NAME}_test PRIVATE gorvik_server_${C_NAME} gorvik_server_testdb gorvik_testsupport
                          ${C_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(server_${C_NAME}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS server TIMEOUT 300 FIXTURES_REQUIRED server_postgres
                         ENVIRONMENT "GORVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

if(GORVIK_TESTS)
  add_test(NAME server_postgres_start
           COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/postgres-test-server.sh" start "${GORVIK_SERVER_PG_STATE}")
  set_tests_properties(server_postgres_start PROPERTIES FIXTURES_SETUP server_postgres LABELS server TIMEOUT 120)
  add_test(NAME server_postgres_stop
           COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/postgres-test-server.sh" stop "${GORVIK_SERVER_PG_STATE}")
  set_tests_properties(server_postgres_stop PROPERTIES FIXTURES_CLEANUP server_postgres LABELS server TIMEOUT 120)
endif()
