# One place for the language standard, the warnings and the Qt strictness that every target shares.
add_library(desk_common_cfg INTERFACE)
target_compile_features(desk_common_cfg INTERFACE cxx_std_20)
target_compile_options(desk_common_cfg INTERFACE -Wall -Wextra -Wno-unused-parameter)
# The Windows build is made only by ./desk windows, with one compiler: there a new warning stops it, so
# that code that only Windows compiles stays as clean as the rest.
if(WIN32)
  target_compile_options(desk_common_cfg INTERFACE -Werror)
endif()
target_compile_definitions(desk_common_cfg INTERFACE
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING)

option(DESK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(DESK_SANITIZE)
  target_compile_options(desk_common_cfg INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(desk_common_cfg INTERFACE -fsanitize=address,undefined)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# The fuzz build instruments every library for libFuzzer's coverage feedback (clang only). UBSan stays
# out of it: clang 14 cannot emit coroutines with coverage, ASan and UBSan all at once.
option(DESK_BUILD_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(DESK_BUILD_FUZZ)
  target_compile_options(desk_common_cfg INTERFACE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  target_link_options(desk_common_cfg INTERFACE -fsanitize=address)
endif()
