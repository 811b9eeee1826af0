# Build helpers shared by every layer.

add_library(conch_warnings INTERFACE)
target_compile_options(conch_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

# Sanitizer builds compile with line tables only (placed after the build type's -O2 -g, so they
# win): the reports need no more than file and line. The address build is the one the test
# command runs by default, at -O0: instrumented -O1 took half as long again to compile, for
# tests that run a minute either way. The thread build keeps -O1, without which its runs crawl.
if(CONCH_SANITIZE STREQUAL "address")
  add_compile_options(-O0 -g1)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # For every test (and the programs they start): leaks of system libraries' caches are not ours.
  set(CONCH_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
elseif(CONCH_SANITIZE STREQUAL "thread")
  add_compile_options(-O1 -g1)
  # -Wno-tsan: asio's fences, which ThreadSanitizer does not model, warn in every file using it.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(NOT CONCH_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CONCH_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Test programs: GoogleTest and GoogleMock are precompiled once for all of them (their headers took
# half of a test file's compile time), and in the plain optimised build a test file is compiled at
# -O1 with line tables (the code under test keeps the build's own flags).
function(conch_test_options target)
  target_link_libraries(${target} PRIVATE GTest::gmock conch_warnings)
  if(CONCH_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1 -g1>)
  endif()
endfunction()
function(conch_test_program target)
  if(NOT TARGET conch_test_headers)
    file(WRITE ${CMAKE_BINARY_DIR}/conch_test_headers.cpp "")
    add_library(conch_test_headers OBJECT ${CMAKE_BINARY_DIR}/conch_test_headers.cpp)
    conch_test_options(conch_test_headers)
    target_precompile_headers(conch_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h> <functional> <memory>
                              <string> <vector>)
  endif()
  conch_test_options(${target})
  target_precompile_headers(${target} REUSE_FROM conch_test_headers)
endfunction()

# conch_module(NAME <target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
# A static library from every .cpp below the calling folder (tests/ folders excluded), public headers
# in its include/ folder, and one test executable from every tests/*_test.cpp below it.
function(conch_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "/include/")
  # A subfolder with a CMakeLists.txt of its own is a module of its own.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${nested})
    get_filename_component(nested_dir ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  if(NOT sources)
    # A module whose sources have not been written yet still links.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${M_NAME} STATIC ${sources})
  target_include_directories(${M_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE conch_warnings ${M_PRIVATE_DEPS})
  if(CONCH_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    list(FILTER tests INCLUDE REGEX "/tests/")
    foreach(list_file ${nested})
      get_filename_component(nested_dir ${list_file} DIRECTORY)
      list(FILTER tests EXCLUDE REGEX "^${nested_dir}/")
    endforeach()
    if(tests)
      add_executable(${M_NAME}_tests ${tests})
      target_link_libraries(${M_NAME}_tests PRIVATE ${M_NAME} ${M_TEST_DEPS} conch_testing conch_warnings
                            GTest::gmock GTest::gtest_main)
      conch_test_program(${M_NAME}_tests)
      add_test(NAME ${M_NAME} COMMAND ${M_NAME}_tests --gtest_brief=1)
      set_tests_properties(${M_NAME} PROPERTIES TIMEOUT 600)
      if(CONCH_TEST_ENVIRONMENT)
        set_tests_properties(${M_NAME} PROPERTIES ENVIRONMENT "${CONCH_TEST_ENVIRONMENT}")
      endif()
    endif()
  endif()
endfunction()
