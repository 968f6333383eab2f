# The second compiler: Debian's clang for x86_64-w64-windows-gnu, against the same mingw-w64 headers and
# libraries (libstdc++ and winpthreads of the posix-thread GCC) as the GCC build, linked by lld.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(UPDATER_MINGW_TRIPLE x86_64-w64-mingw32)
set(UPDATER_MINGW_GCC /usr/lib/gcc/${UPDATER_MINGW_TRIPLE}/12-posix)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-windows-gnu)
set(CMAKE_RC_COMPILER ${UPDATER_MINGW_TRIPLE}-windres)
# clang 14 does not find Debian's "12-posix" GCC folder by itself.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${UPDATER_MINGW_GCC}/include/c++ -isystem ${UPDATER_MINGW_GCC}/include/c++/${UPDATER_MINGW_TRIPLE} -isystem ${UPDATER_MINGW_GCC}/include/c++/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${UPDATER_MINGW_GCC}")
# std::thread of the posix-thread libstdc++ needs winpthreads, which g++-posix adds by itself.
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread")
set(CMAKE_FIND_ROOT_PATH /usr/${UPDATER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
