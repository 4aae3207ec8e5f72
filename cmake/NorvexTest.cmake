# norvex_test(NAME SOURCES ... LIBS ... [LABELS ...] [COST N])
# One test executable per test folder (or per kind of peer it needs),
# registered with CTest once per test suite (TEST/TEST_F/TEST_P first
# argument found in its sources), so that `ctest -j` can balance the suites
# and start the expensive ones first; a last entry NAME.rest runs whatever
# test the suites' filters miss, so nothing is ever left out. LABELS (unit,
# peer, window, e2e, slow) select with `ctest -L`; COST orders the start.
function(norvex_test name)
  cmake_parse_arguments(ARG "" "COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    NORVEX_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    NORVEX_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")

  set(suites)
  foreach(src IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${src}")
    file(STRINGS "${src}" lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)[ \t]*\\([ \t]*[A-Za-z0-9_]+")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z0-9_]+).*$" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)

  if(NOT ARG_COST)
    set(ARG_COST 1)
  endif()
  set(tests)
  set(covered)
  foreach(suite IN LISTS suites)
    # Plain and fixture suites, and the instances of parameterised ones.
    set(filter "${suite}.*:*/${suite}.*")
    add_test(NAME ${name}.${suite} COMMAND ${name} --gtest_filter=${filter})
    list(APPEND tests ${name}.${suite})
    string(APPEND covered ":${filter}")
  endforeach()
  add_test(NAME ${name}.rest COMMAND ${name} --gtest_filter=-${covered})
  list(APPEND tests ${name}.rest)
  set_tests_properties(${tests} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
    LABELS "${ARG_LABELS}"
    COST ${ARG_COST})
  set_property(TARGET ${name} PROPERTY NORVEX_CTEST_NAMES "${tests}")
endfunction()

# The CTest entries of a test executable made by norvex_test.
function(norvex_test_names name out)
  get_property(tests TARGET ${name} PROPERTY NORVEX_CTEST_NAMES)
  set(${out} "${tests}" PARENT_SCOPE)
endfunction()

# Tests that go through the ODBC driver manager: under the sanitizers, leak
# stacks are taken with the full unwinder, so that the manager's frames are
# seen below the driver's (which has no frame pointers and is unloaded by
# the time of the report) and its caches are matched by the suppressions.
function(norvex_odbc_test name)
  if(NORVEX_SANITIZE)
    norvex_test_names(${name} tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0")
  endif()
endfunction()
