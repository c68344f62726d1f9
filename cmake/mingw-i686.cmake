# Cross-building the 32-bit Windows program on Debian with mingw-w64.
# The -posix compilers carry std::thread and std::mutex; the -win32 ones do not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VND_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VND_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VND_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VND_MINGW_TRIPLE}-windres)

# The C runtime's 64-bit time_t: without it libevent and the program disagree
# on time_t and the first HTTP date aborts in _gmtime64_s.
set(CMAKE_C_FLAGS_INIT "-D__MINGW_USE_VC2005_COMPAT")
set(CMAKE_CXX_FLAGS_INIT "-D__MINGW_USE_VC2005_COMPAT")
# No runtime DLL beside the programs: libgcc, libstdc++ and winpthread go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries come from the dependency prefix (VND_WIN32_PREFIX), never the host.
if(DEFINED ENV{VND_WIN32_PREFIX} AND NOT VND_WIN32_PREFIX)
  set(VND_WIN32_PREFIX $ENV{VND_WIN32_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VND_MINGW_TRIPLE} ${VND_WIN32_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine (WINEPREFIX and the rest come from the environment).
find_program(VND_WINE wine)
if(VND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VND_WINE})
endif()
