# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix threading variant: the
# win32 one of g++ 12 has no std::thread or std::mutex). Used for Qt's own build and ours.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Libraries, headers and packages come from the MinGW tree and the Windows prefixes given in
# VKT_WINDOWS_ROOTS (Qt, GoogleTest); programs (moc, rcc, uic) from the machine doing the build.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VKT_WINDOWS_ROOTS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VKT_WINDOWS_ROOTS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
