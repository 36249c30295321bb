# 64-bit Windows with Debian's MinGW-w64 GCC, for the Windows desk and the libraries it is built on.
# The posix-thread compilers: the desk's readers and grid use std::mutex, which the win32-thread ones
# lack; libwinpthread-1.dll then ships beside the program.
#   DESK_WIN_PREFIXES  the folders the cross-built libraries are installed in (a list), searched for
#                      packages, libraries and headers instead of this machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DESK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DESK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DESK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DESK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${DESK_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${DESK_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DESK_WIN_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${DESK_MINGW_TRIPLE} ${DESK_WIN_PREFIXES})
# Programs are this machine's (moc, windres); everything linked into the program is Windows'.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
