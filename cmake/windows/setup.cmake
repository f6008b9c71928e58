# What the Windows cross build needs besides the toolchain file: libsodium from the build folder,
# GoogleTest from Debian's sources, and nlohmann-json without the build machine's /usr/include.
set(ORVEL_BUILD_UI OFF CACHE BOOL "" FORCE)
set(ORVEL_BUILD_BENCH OFF CACHE BOOL "" FORCE)

# libsodium, built for mingw from Debian's source package by scripts/windows-sodium.sh.
set(ORVEL_SODIUM_PREFIX "${CMAKE_BINARY_DIR}/sodium" CACHE PATH "mingw build of libsodium")
if(NOT EXISTS ${ORVEL_SODIUM_PREFIX}/lib/libsodium.a)
  message(FATAL_ERROR "no mingw libsodium in ${ORVEL_SODIUM_PREFIX}: run scripts/windows-sodium.sh")
endif()
# A root of its own, so that the library is found where pkg-config says it is.
list(APPEND CMAKE_FIND_ROOT_PATH ${ORVEL_SODIUM_PREFIX})
set(ENV{PKG_CONFIG_LIBDIR} ${ORVEL_SODIUM_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# The static library: its headers must not declare the functions as DLL imports.
add_compile_definitions(SODIUM_STATIC=1)
# Every Windows call and macro in its UTF-16 form.
add_compile_definitions(UNICODE _UNICODE)
# gmtime_r and the other POSIX thread-safe time functions, which mingw-w64 provides on request.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)

# nlohmann-json is header-only, but its package points at /usr/include, whose C library headers
# would shadow mingw's; a folder holding only its headers stands in.
set(ORVEL_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${ORVEL_WINDOWS_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${ORVEL_WINDOWS_INCLUDE}/nlohmann SYMBOLIC)
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/nlohmann_json CACHE PATH "" FORCE)

# GoogleTest, compiled for Windows from Debian's source package.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# (It names its targets GTest::gtest and GTest::gtest_main itself.)
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/gtest CACHE PATH "" FORCE)
# Its own GoogleTest module: one test per executable, since every start of Wine costs a second.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/modules)

# Test executables run under Wine, which sees the build machine's root as drive Z:.
set(ORVEL_TESTDATA "Z:${CMAKE_SOURCE_DIR}/testdata")

# The WebView2 SDK's native folder (scripts/windows-webview2.sh restores it); without it the
# window program is not built, and everything else is.
set(ORVEL_WEBVIEW2_SDK "" CACHE PATH "build/native folder of the WebView2 SDK package")
if(ORVEL_WEBVIEW2_SDK AND EXISTS ${ORVEL_WEBVIEW2_SDK}/include/WebView2.h)
  set(ORVEL_WEBVIEW2_LOADER ${ORVEL_WEBVIEW2_SDK}/x64/WebView2Loader.dll)
  get_filename_component(ORVEL_WEBVIEW2_LICENCE ${ORVEL_WEBVIEW2_SDK}/../../LICENSE.txt ABSOLUTE)
else()
  set(ORVEL_WEBVIEW2_SDK "")
  message(STATUS "the WebView2 shell (orvel.exe) is not built: no WebView2 SDK")
endif()
# The native build beside this one: its page build is embedded, its tool is the other side of the
# tests that carry vaults between the two.
set(ORVEL_NATIVE_BUILD "" CACHE PATH "the native build folder")
