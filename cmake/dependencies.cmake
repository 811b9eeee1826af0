# Debian 12 packages; tools/setup.sh installs them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
# UI snapshots (PNG, SVG).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(fmt REQUIRED)
find_package(RapidJSON REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Threads REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(conch_asio INTERFACE)
target_include_directories(conch_asio INTERFACE ${ASIO_INCLUDE_DIR})
# ASIO_DISABLE_STD_ALIGNED_ALLOC: asio picks aligned_alloc or operator new for its handler memory by
# whether a standard header came before its own, so two files could allocate one way and free the
# other (AddressSanitizer's alloc-dealloc mismatch); one choice for every file.
target_compile_definitions(conch_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(conch_asio INTERFACE Threads::Threads)
add_library(conch_rapidjson INTERFACE)
target_include_directories(conch_rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
# cpp-httplib: loopback servers in tests and the demo's content server.
# Debian builds it as a shared library (the header is only the interface).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(conch_httplib INTERFACE)
target_link_libraries(conch_httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)
if(CONCH_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(CONCH_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
