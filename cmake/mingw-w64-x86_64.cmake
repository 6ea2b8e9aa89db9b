# Cross-builds the Windows x64 programs with Debian's mingw-w64 (the POSIX-threads variant, which
# std::thread and GoogleTest need). Every program is linked statically: it runs with no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVARO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVARO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVARO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVARO_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELVARO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run through Wine; a wrapper gives every run the prepared prefix and a time limit.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
