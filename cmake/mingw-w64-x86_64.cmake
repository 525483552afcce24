# Cross-builds the 64-bit Windows plug-in, tools and tests with Debian's MinGW-w64 (posix threads,
# so the C++ standard library's threads and mutexes work). Debian's JUCE serves as it is: its
# CMake support and module sources are platform-neutral, and its native juceaide runs here.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set (CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set (CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The static libpng and libjpeg built by scripts/build-windows.sh, then MinGW's own tree.
set (ORVEL_WINDOWS_LIBS "" CACHE PATH "Prefix of the static libraries built for Windows")
set (CMAKE_FIND_ROOT_PATH ${ORVEL_WINDOWS_LIBS} /usr/x86_64-w64-mingw32)
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set (JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "Debian's JUCE")

# Only Windows' own DLLs are imported: the C and C++ runtimes go into every binary.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine; gtest lists a program's tests when ctest runs, not at build time.
set (CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
set (CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
