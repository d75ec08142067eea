include(GoogleTest)

# kaltor_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT seconds])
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
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
