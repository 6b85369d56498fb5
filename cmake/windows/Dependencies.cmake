# The libraries of the Windows build, under the names the Linux build finds them by:
# libcurl, c-ares, Brotli and Boost.Program_options from scripts/build-windows-deps (ORVIX_WIN_PREFIX),
# zlib from Debian's mingw-w64 package, Boost and nlohmann/json headers and GoogleTest's
# sources from Debian's own packages (all header-only or built here).
if(NOT ORVIX_WIN_PREFIX OR NOT EXISTS ${ORVIX_WIN_PREFIX}/lib/libcurl.a)
  message(FATAL_ERROR "ORVIX_WIN_PREFIX must name the libraries built by scripts/build-windows-deps")
endif()
list(PREPEND CMAKE_PREFIX_PATH ${ORVIX_WIN_PREFIX})
# gmtime_r and friends, as the service uses them on POSIX.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
find_package(Threads REQUIRED)
# Debian ships mingw-w64 zlib as a DLL and as an archive: the archive, so no zlib1.dll must lie
# beside the programs.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(c-ares CONFIG REQUIRED)
find_package(CURL CONFIG REQUIRED)

# Only Debian's header directories for these, never /usr/include as a whole.
set(orvix_headers ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${orvix_headers})
foreach(dir boost nlohmann)
  file(CREATE_LINK /usr/include/${dir} ${orvix_headers}/${dir} SYMBOLIC)
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${orvix_headers}
  INTERFACE_COMPILE_DEFINITIONS "BOOST_ALL_NO_LIB;BOOST_ASIO_DISABLE_IOCP;_WIN32_WINNT=0x0A00;WIN32_LEAN_AND_MEAN;NOMINMAX"
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
add_library(Boost::program_options STATIC IMPORTED)
set_target_properties(Boost::program_options PROPERTIES IMPORTED_LOCATION ${ORVIX_WIN_PREFIX}/lib/libboost_program_options.a
  INTERFACE_LINK_LIBRARIES Boost::headers)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${orvix_headers})

if(TARGET c-ares::cares_static)
  set(orvix_cares c-ares::cares_static)
else()
  set(orvix_cares c-ares::cares)
endif()
# curl names the static c-ares by path, so its system libraries go at the end of every link line.
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES} -liphlpapi -lws2_32")
add_library(PkgConfig::CARES INTERFACE IMPORTED)
set_target_properties(PkgConfig::CARES PROPERTIES INTERFACE_LINK_LIBRARIES "${orvix_cares};iphlpapi;ws2_32"
  INTERFACE_COMPILE_DEFINITIONS CARES_STATICLIB)
# curl's exported target names Brotli's parts common-first; static archives need them after it.
add_library(PkgConfig::CURL INTERFACE IMPORTED)
set_target_properties(PkgConfig::CURL PROPERTIES INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES
    "CURL::libcurl;${ORVIX_WIN_PREFIX}/lib/libbrotlidec-static.a;${ORVIX_WIN_PREFIX}/lib/libbrotlicommon-static.a;iphlpapi;ws2_32;normaliz")
foreach(part enc dec)
  string(TOUPPER ${part} PART)
  add_library(PkgConfig::BROTLI${PART} INTERFACE IMPORTED)
  set_target_properties(PkgConfig::BROTLI${PART} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ORVIX_WIN_PREFIX}/include
    INTERFACE_LINK_LIBRARIES "${ORVIX_WIN_PREFIX}/lib/libbrotli${part}-static.a;${ORVIX_WIN_PREFIX}/lib/libbrotlicommon-static.a")
endforeach()
add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
set_target_properties(PkgConfig::BROTLI PROPERTIES INTERFACE_LINK_LIBRARIES "PkgConfig::BROTLIENC;PkgConfig::BROTLIDEC")
add_library(PkgConfig::ZLIB_PC INTERFACE IMPORTED)
set_target_properties(PkgConfig::ZLIB_PC PROPERTIES INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

# GoogleTest from Debian's source copy, built with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
