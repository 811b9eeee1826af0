# Build helpers shared by every layer.

add_library(conch_warnings INTERFACE)
target_compile_options(conch_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

if(CONCH_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(CONCH_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT CONCH_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CONCH_SANITIZE must be empty, 'address' or 'thread'")
endif()

# conch_module(NAME <target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
# A static library from every .cpp below the calling folder (tests/ folders excluded), public headers
# in its include/ folder, and one test executable from every tests/*_test.cpp below it.
function(conch_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "/include/")
  add_library(${M_NAME} STATIC ${sources})
  target_include_directories(${M_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE conch_warnings ${M_PRIVATE_DEPS})
  if(CONCH_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    list(FILTER tests INCLUDE REGEX "/tests/")
    if(tests)
      add_executable(${M_NAME}_tests ${tests})
      target_link_libraries(${M_NAME}_tests PRIVATE ${M_NAME} ${M_TEST_DEPS} conch_testing conch_warnings
                            GTest::gmock GTest::gtest_main)
      add_test(NAME ${M_NAME} COMMAND ${M_NAME}_tests --gtest_brief=1)
      set_tests_properties(${M_NAME} PROPERTIES TIMEOUT 600)
    endif()
  endif()
endfunction()
