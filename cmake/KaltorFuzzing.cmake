# The libFuzzer targets of fuzz/ are described once, in fuzz/Targets.cmake,
# with the two functions below. The same file is read in two places:
#
# - by the fuzz project (fuzz/CMakeLists.txt, compiled with clang), where
#   KALTOR_FUZZ_BUILD is set: each target becomes the program fuzz-<name>,
#   and sources shared by several targets are compiled once, as a group;
# - by the test tree (tests/fuzz), where each target becomes the CTest test
#   fuzz.<name> that runs the program briefly over its seed corpus.
#
# kaltor_add_fuzz_objects(<group> SOURCES ... [INCLUDES ...] [SANITIZE ...])
#   Sources several targets share, compiled once with the fuzzer
#   instrumentation. SANITIZE names the sanitizers (default address
#   undefined) and may add options such as -fno-sanitize=enum; targets that
#   take the group must use the same.
#
# kaltor_add_fuzz_target(<name> HARNESS <file> [OBJECTS <group>...]
#     [SOURCES ...] [INCLUDES ...] [DEFINES ...] [LIBS ...] [SANITIZE ...])
#   One fuzz program: its harness (the file defining LLVMFuzzerTestOneInput),
#   the groups it takes, sources of its own and the libraries it links.

set(KALTOR_FUZZ_DEFAULT_SANITIZE address undefined)

# Splits a SANITIZE list into the sanitizer names, joined by commas, and the
# extra options among them (those starting with "-", e.g. -fno-sanitize=enum).
function(kaltor_fuzz_sanitizers items names_var flags_var)
  if(NOT items)
    set(items ${KALTOR_FUZZ_DEFAULT_SANITIZE})
  endif()
  set(names "")
  set(flags "")
  foreach(item IN LISTS items)
    if(item MATCHES "^-")
      list(APPEND flags ${item})
    else()
      list(APPEND names ${item})
    endif()
  endforeach()
  list(JOIN names "," names)
  set(${names_var} "${names}" PARENT_SCOPE)
  set(${flags_var} "${flags}" PARENT_SCOPE)
endfunction()

function(kaltor_add_fuzz_objects group)
  if(NOT KALTOR_FUZZ_BUILD)
    return()
  endif()
  cmake_parse_arguments(G "" "" "SOURCES;INCLUDES;SANITIZE" ${ARGN})
  kaltor_fuzz_sanitizers("${G_SANITIZE}" san san_flags)
  add_library(fuzzobj-${group} OBJECT ${G_SOURCES})
  target_include_directories(fuzzobj-${group} PRIVATE ${G_INCLUDES})
  target_compile_options(fuzzobj-${group} PRIVATE -fsanitize=fuzzer-no-link,${san} ${san_flags})
  set_property(TARGET fuzzobj-${group} PROPERTY KALTOR_FUZZ_SANITIZE "${san};${san_flags}")
endfunction()

function(kaltor_add_fuzz_target name)
  cmake_parse_arguments(F "" "HARNESS" "OBJECTS;SOURCES;INCLUDES;DEFINES;LIBS;SANITIZE" ${ARGN})
  if(NOT F_HARNESS)
    message(FATAL_ERROR "fuzz target ${name}: no HARNESS")
  endif()
  set_property(GLOBAL APPEND PROPERTY KALTOR_FUZZ_TARGETS ${name})
  if(NOT KALTOR_FUZZ_BUILD)
    if(COMMAND kaltor_register_fuzz_test)
      kaltor_register_fuzz_test(${name})
    endif()
    return()
  endif()
  kaltor_fuzz_sanitizers("${F_SANITIZE}" san san_flags)
  set(objects "")
  foreach(group IN LISTS F_OBJECTS)
    get_property(group_san TARGET fuzzobj-${group} PROPERTY KALTOR_FUZZ_SANITIZE)
    if(NOT group_san STREQUAL "${san};${san_flags}")
      message(FATAL_ERROR "fuzz target ${name}: group ${group} is built with ${group_san}, the target with ${san}")
    endif()
    list(APPEND objects $<TARGET_OBJECTS:fuzzobj-${group}>)
  endforeach()
  add_executable(fuzz-${name} ${F_HARNESS} ${F_SOURCES} ${objects})
  target_include_directories(fuzz-${name} PRIVATE ${F_INCLUDES})
  target_compile_definitions(fuzz-${name} PRIVATE ${F_DEFINES})
  target_compile_options(fuzz-${name} PRIVATE -fsanitize=fuzzer-no-link,${san} ${san_flags})
  target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer,${san} ${san_flags})
  target_link_libraries(fuzz-${name} PRIVATE ${F_LIBS})
endfunction()
