# One name, one type, checked by the linker. A test program links the desk's libraries, the test support
# and the devserver's library; when two of them define a type or an inline function under one name, an
# ordinary link keeps one of the two copies without a word, and code compiled against the other runs on
# it. Here every library is linked whole into one program with link-time optimisation, which compares the
# definitions of every object, and -Werror=odr stops the build on any two that differ. The libraries keep
# their machine code beside the optimiser's reading of them (fat objects), so every other program links
# exactly as without the check.
option(DESK_ODR_CHECK "Link every library into one program that fails on two definitions under one name" OFF)

function(desk_add_odr_check)
  set(archives "")
  foreach(lib ${ARGN})
    target_compile_options(${lib} PRIVATE -flto -ffat-lto-objects)
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  # The program's main() is the test support's.
  file(WRITE "${CMAKE_BINARY_DIR}/odr_check.cpp" "// Empty: the program is its libraries, linked whole.\n")
  add_executable(desk_odr_check "${CMAKE_BINARY_DIR}/odr_check.cpp")
  target_link_libraries(desk_odr_check PRIVATE ${ARGN})
  target_link_options(desk_odr_check PRIVATE -flto=auto -Werror=odr -Werror=lto-type-mismatch
    -Wl,--whole-archive ${archives} -Wl,--no-whole-archive)
endfunction()
