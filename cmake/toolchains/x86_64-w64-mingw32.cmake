# Windows x86-64 with Debian's MinGW-w64 (its POSIX-threads flavour, which std::thread needs);
# programs built here run under wine. The environment variable TESK_WINDOWS_PREFIX names the
# folders, separated by ':', where SDL2 and GoogleTest were installed for the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
string(REPLACE ":" ";" prefixes "$ENV{TESK_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${prefixes})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages in the target's folders first, then in CMAKE_PREFIX_PATH as given (an installed Tesk).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# The compiler's own runtime (libstdc++, libgcc, winpthreads) linked in, so that a program needs
# no DLL but the system's and, for the demo alone, SDL2's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
