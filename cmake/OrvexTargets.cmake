# One library per source folder. Sources are the folder's .cpp files; the
# dependency list is the only place a folder says what it may include.
function(orvex_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# One test executable per library, from tests/<folder>/*.cpp, with the shared
# helpers of tests/support.
function(orvex_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} orvex_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ORVEX_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
                                             ORVEX_BIN_DIR="${ORVEX_BIN_DIR}")
  add_dependencies(${name} orvex_data)
  # Each suite runs in a scratch folder of its own so files it writes never collide.
  set(_work ${CMAKE_BINARY_DIR}/testwork/${name})
  file(MAKE_DIRECTORY ${_work})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${_work})
endfunction()
