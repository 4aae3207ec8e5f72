# norvex_test(NAME SOURCES... LIBS ...)
# One test executable per test folder, registered as one CTest test.
function(norvex_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    NORVEX_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    NORVEX_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()

# Tests that go through the ODBC driver manager: under the sanitizers, leak
# stacks are taken with the full unwinder, so that the manager's frames are
# seen below the driver's (which has no frame pointers and is unloaded by
# the time of the report) and its caches are matched by the suppressions.
function(norvex_odbc_test name)
  if(NORVEX_SANITIZE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0")
  endif()
endfunction()
