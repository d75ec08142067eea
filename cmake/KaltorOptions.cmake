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

# Shared libraries must resolve every symbol at link time, so a missing
# definition fails the build instead of the first dlopen.
set(KALTOR_NO_UNDEFINED "-Wl,--no-undefined")
