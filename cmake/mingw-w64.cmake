# Cross build for 64-bit Windows with Debian's mingw-w64 compiler (posix threads), against the
# libraries scripts/install-windows-deps builds into its cached prefix. Test programs run under
# Wine (tests/windows/wine-run) as the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_host}-g++-posix)
set(CMAKE_ASM_COMPILER ${_host}-gcc-posix)
set(CMAKE_RC_COMPILER ${_host}-windres)

# The prefix: the environment's LAUNCHER_WINDOWS_DEPS, else the one the script last reported
# (a changed script makes a new one), else the one this build directory was configured with.
set(_deps "$ENV{LAUNCHER_WINDOWS_DEPS}")
if(NOT _deps AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps-prefix")
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps-prefix" _deps LIMIT_COUNT 1)
endif()
if(NOT _deps)
  set(_deps "${LAUNCHER_WINDOWS_DEPS}")
endif()
if(NOT _deps OR NOT EXISTS "${_deps}/.complete")
  message(FATAL_ERROR "no Windows dependencies: run scripts/install-windows-deps first")
endif()
set(LAUNCHER_WINDOWS_DEPS "${_deps}" CACHE PATH "prefix of the Windows libraries" FORCE)

set(CMAKE_FIND_ROOT_PATH ${LAUNCHER_WINDOWS_DEPS} /usr/${_host})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${LAUNCHER_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Static libraries: their own dependencies come from Libs.private.
set(PKG_CONFIG_ARGN --static)
set(OPENSSL_ROOT_DIR ${LAUNCHER_WINDOWS_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)

# Wide-character Windows API throughout; executables carry the C and C++ runtimes (no DLLs to
# ship beside them).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# std::atomic wait through WaitOnAddress (see the header).
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-atomic-wait.hpp")
link_libraries(synchronization)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run)
