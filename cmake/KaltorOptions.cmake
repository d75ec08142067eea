# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)

if(KALTOR_SANITIZE AND KALTOR_TSAN)
  message(FATAL_ERROR "KALTOR_SANITIZE and KALTOR_TSAN cannot be combined")
endif()

if(KALTOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KALTOR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# A sanitizer build exists to run the tests. At -O1 with line tables only
# (-g1) it compiles far faster than at -O2 -g, and the sanitizers still see
# every access and still report file and line; a Debug build keeps -O0 -g.
# These options come after the build type's flags, so they win.
option(KALTOR_SANITIZE_FAST_BUILD "Compile sanitizer builds at -O1 -g1" ON)
if((KALTOR_SANITIZE OR KALTOR_TSAN) AND KALTOR_SANITIZE_FAST_BUILD)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-O1;-g1>")
endif()

# Linking with lld where the toolchain has it: it links the big test programs
# and libraries in about half the CPU time of the default linker, with the
# same result (KALTOR_LLD=OFF keeps the default).
option(KALTOR_LLD "Link with lld when it is installed" ON)
if(KALTOR_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KALTOR_HAVE_LLD)
  if(KALTOR_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Shared libraries must resolve every symbol at link time, so a missing
# definition fails the build instead of the first dlopen.
set(KALTOR_NO_UNDEFINED "-Wl,--no-undefined")
