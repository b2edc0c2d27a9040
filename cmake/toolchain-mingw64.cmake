# Cross-build for Windows x86-64 with mingw-w64 (the -posix variant: the
# -win32 one has no std::thread or std::mutex). Programs are linked static,
# so one .exe runs without DLLs beside it; CTest runs them under Wine.
#
# GORVIK_WINDOWS_DEPS names the prefix built by scripts/windows-deps.sh
# (libarchive, liblzma, utf8proc); it is searched after the mingw sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GORVIK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${GORVIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GORVIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GORVIK_MINGW_TRIPLE}-windres)

set(GORVIK_MINGW_SYSROOT /usr/${GORVIK_MINGW_TRIPLE})
set(GORVIK_WINDOWS_DEPS "$ENV{GORVIK_WINDOWS_DEPS}" CACHE PATH "Windows dependency prefix (scripts/windows-deps.sh)")
set(CMAKE_FIND_ROOT_PATH ${GORVIK_MINGW_SYSROOT} ${GORVIK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Wine runs the test programs headless; its own chatter is silenced.
find_program(GORVIK_WINE NAMES wine wine64)
if(GORVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${GORVIK_WINE})
endif()
