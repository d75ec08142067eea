# Paths of the checkout and of the build tree reach test and benchmark
# programs at run time, not in their objects. A program's compile definition
# naming such a path as a string, NAME="${PROJECT_SOURCE_DIR}/..." or
# NAME="$<TARGET_FILE:lib>", is rewritten to
#   NAME=KALTOR_PROGRAM_PATH("<the path relative to the program's folder>")
# which tests/fixtures/programpath/ProgramPath.h (included ahead of every C++
# file of the program) turns back into the absolute path, from the
# program's own place (/proc/self/exe). The compile commands then hold only
# paths relative to the build tree, so the compiler cache, whose base folder
# is the checkout, serves the objects to a clone at another path as well.
#
# The macro gives a `const char*` that lives as long as the process; code
# that joins such a name to a literal by juxtaposition (NAME "/x") must build
# a std::string instead. Definitions naming paths outside the checkout and
# the build tree (system programs, the user's kernel cache) stay as they are.


# True (in ${out}) when ${value} is ${root} or a path below it.
function(kaltor_path_below value root out)
  string(LENGTH "${root}" n)
  string(SUBSTRING "${value}" 0 ${n} head)
  set(below OFF)
  if(head STREQUAL root)
    string(SUBSTRING "${value}" ${n} 1 next)
    if(next STREQUAL "" OR next STREQUAL "/")
      set(below ON)
    endif()
  endif()
  set(${out} ${below} PARENT_SCOPE)
endfunction()

function(kaltor_program_paths_target target binary_root)
  get_filename_component(source_root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  if(NOT definitions)
    return()
  endif()
  set(rewritten "")
  set(changed OFF)
  foreach(definition IN LISTS definitions)
    if(definition MATCHES "^([A-Za-z_][A-Za-z_0-9]*)=\"([^\" ]+)\"$")
      set(name "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      kaltor_path_below("${value}" "${source_root}" in_source)
      kaltor_path_below("${value}" "${binary_root}" in_binary)
      if(in_source OR in_binary OR value MATCHES "^\\$<TARGET_FILE:[^>]+>$")
        list(APPEND rewritten
          "${name}=KALTOR_PROGRAM_PATH(\"$<PATH:RELATIVE_PATH,${value},$<TARGET_FILE_DIR:${target}>>\")")
        set(changed ON)
        continue()
      endif()
    endif()
    list(APPEND rewritten "${definition}")
  endforeach()
  if(changed)
    set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${rewritten}")
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${source_root}/tests/fixtures/programpath/ProgramPath.h>")
  endif()
endfunction()

# Called once, after every folder of the build is in (see kaltor_finish in
# the top-level CMakeLists.txt), for the programs of the given folder and its
# subfolders; binary_root is the kit's build tree.
function(kaltor_program_paths_finish dir binary_root)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      kaltor_program_paths_target(${target} "${binary_root}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kaltor_program_paths_finish(${sub} "${binary_root}")
  endforeach()
endfunction()
