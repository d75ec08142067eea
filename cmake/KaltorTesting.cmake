# Helpers for test programs and the test-only libraries they share with the
# benchmarks.

# Test programs are compiled in unity batches like every target
# (cmake/KaltorUnity.cmake), so the test framework's templates and the scene
# graph's are compiled once per batch instead of once per file.

# The OpenCL tests' compiled programs: the device layer's binary cache and
# PoCL's own (its pocl/ subfolder), shared by every test program. By default
# it lives in the build tree; scripts/test.sh points it at a folder of the
# user's cache that outlives the tree, so that a fresh clone does not compile
# every kernel again. Both caches key each program by its source texts, its
# build options and the device and driver, so a changed kernel is compiled
# afresh.
set(KALTOR_TEST_KERNEL_CACHE "${PROJECT_BINARY_DIR}/kernel-cache" CACHE PATH
  "Folder of the compiled OpenCL programs the tests share")

# In a sanitizer build the test programs' own files (test bodies, the test
# framework's templates and what they instantiate) compile at -Og: they are
# most of that build's compile time, which -Og halves against -O1, and little
# of the tests' run time, which the libraries' code (kept at -O1) takes. The
# sanitizers check code at -Og as they check it at -O1.
option(KALTOR_SANITIZE_TESTS_OG "Compile the test programs of sanitizer builds at -Og" ON)
function(kaltor_test_compile_level name)
  if(KALTOR_SANITIZE AND KALTOR_SANITIZE_FAST_BUILD AND KALTOR_SANITIZE_TESTS_OG)
    target_compile_options(${name} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-Og>")
  endif()
endfunction()

# Tests per CTest test: a program's tests run together in one process, in
# groups of up to this many (a suite's tests side by side, small suites of a
# program sharing a group; 1: each test in a process of its own). A test
# process costs a few tenths of a CPU second before its test starts (more
# when it opens the OpenCL runtime), and most tests take less than that.
set(KALTOR_TEST_GROUP_SIZE 16 CACHE STRING "Tests of one program that share one test process")
set(KALTOR_TEST_RESULTS_DIR "${PROJECT_BINARY_DIR}/test-results" CACHE PATH
  "Folder where every test process writes its results (XML)")

# kaltor_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [INCLUDES dirs] [TIMEOUT seconds]
#                 [SUITES_APART] [ALONE])
# Builds one GoogleTest program and registers its tests with CTest after each
# link (cmake/KaltorTestGroups.cmake), every test with a time limit of its own
# (TIMEOUT, default 120 s) so that a hang fails instead of stalling CI.
# SUITES_APART keeps every suite in groups of its own, for programs whose
# suites are long renders: packed together they would run one after another
# in one process while other cores wait. ALONE runs every test in a process
# of its own, for programs whose tests feed hostile input that could end the
# process (one crash then fails that test alone).
function(kaltor_add_test name)
  cmake_parse_arguments(T "SUITES_APART;ALONE" "TIMEOUT" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(pack ON)
  if(T_SUITES_APART)
    set(pack OFF)
  endif()
  set(group_size ${KALTOR_TEST_GROUP_SIZE})
  if(T_ALONE)
    set(group_size 1)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} KaltorTestTimeLimit GTest::gtest GTest::gmock
    GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${T_INCLUDES})
  kaltor_test_compile_level(${name})
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=${name} -D EXECUTABLE=$<TARGET_FILE:${name}>
      -D OUTPUT=${tests_file} -D WORKING_DIRECTORY=${PROJECT_BINARY_DIR}
      -D GROUP_SIZE=${group_size} -D PACK=${pack} -D TIME_LIMIT=${T_TIMEOUT}
      -D RESULTS_DIR=${KALTOR_TEST_RESULTS_DIR}
      -D ENVIRONMENT=POCL_CACHE_DIR=${KALTOR_TEST_KERNEL_CACHE}/pocl
      -P ${PROJECT_SOURCE_DIR}/cmake/KaltorTestGroups.cmake
    BYPRODUCTS ${tests_file}
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE ${include_file}
    "if(EXISTS \"${tests_file}\")\n  include(\"${tests_file}\")\nelse()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
  kaltor_test_compile_level(${name})
endfunction()

# kaltor_test_kernel_sources(out_var FILES a.cl b.cl ...)
# For a library that compiles OpenCL programs from .cl files of the
# checkout: the device layer's binary cache names such a program by the
# file's path and keeps it only while it is newer than the file, so every
# fresh clone (a new path, new file times) would compile the programs again.
# A test tree whose kernel cache lies outside the build tree therefore reads
# the files from a copy in that cache, in a folder named by the files' names
# and contents: a later clone with the same files finds the same folder, its
# old files and the programs compiled from them. A folder, once complete, is
# never written again (a changed file gives another folder), so test runs of
# other checkouts may read it meanwhile; a file that went missing (the test
# script removes what no run read for two weeks) is copied back. Editing a
# file configures the tree again, which moves to the new folder. Sets out_var
# to the folder (trailing "/"), or to nothing when the tree reads the files
# where they are.
function(kaltor_test_kernel_sources out_var)
  cmake_parse_arguments(K "" "" "FILES" ${ARGN})
  set(${out_var} "" PARENT_SCOPE)
  if(NOT KALTOR_BUILD_TESTS OR NOT K_FILES)
    return()
  endif()
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${KALTOR_TEST_KERNEL_CACHE}" NORMALIZE inside_tree)
  if(inside_tree)
    return()
  endif()
  list(SORT K_FILES)
  set(listing "")
  foreach(f IN LISTS K_FILES)
    get_filename_component(name "${f}" NAME)
    file(SHA256 "${f}" digest)
    string(APPEND listing "${name} ${digest}\n")
  endforeach()
  string(SHA256 key "${listing}")
  string(SUBSTRING "${key}" 0 20 key)
  set(folder "${KALTOR_TEST_KERNEL_CACHE}/sources/${key}")
  string(RANDOM LENGTH 12 unique)
  foreach(f IN LISTS K_FILES)
    get_filename_component(name "${f}" NAME)
    if(NOT EXISTS "${folder}/${name}")
      # Written beside its place and renamed into it, so that a reader sees
      # either no file or the whole one.
      file(MAKE_DIRECTORY "${folder}/.incoming-${unique}")
      file(COPY_FILE "${f}" "${folder}/.incoming-${unique}/${name}")
      file(RENAME "${folder}/.incoming-${unique}/${name}" "${folder}/${name}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${folder}/.incoming-${unique}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${K_FILES})
  set(${out_var} "${folder}/" PARENT_SCOPE)
endfunction()
