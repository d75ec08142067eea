# Helpers for test programs and the test-only libraries they share with the
# benchmarks.
include(GoogleTest)

# Test programs are compiled in unity batches like every target
# (cmake/KaltorUnity.cmake), so the test framework's templates and the scene
# graph's are compiled once per batch instead of once per file.

# kaltor_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [INCLUDES dirs] [TIMEOUT seconds])
# Builds one GoogleTest program and registers each of its tests with CTest,
# every test with a timeout so that a hang fails instead of stalling CI.
function(kaltor_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${T_INCLUDES})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# kaltor_add_test_objects(name SOURCES ... [LIBS ...] [INCLUDES ...])
# Test helper code shared by several test or benchmark programs, compiled once
# as an OBJECT library; a program takes it by naming it among its LIBS, and
# gets its include folders and libraries with it.
function(kaltor_add_test_objects name)
  cmake_parse_arguments(O "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} OBJECT ${O_SOURCES})
  target_link_libraries(${name} PUBLIC ${O_LIBS})
  target_include_directories(${name} PUBLIC ${O_INCLUDES})
endfunction()
