# Language level and warnings of our own code. Linked by each of our targets
# rather than set globally, so code we do not write (generated sources, other
# projects' targets) is not held to our warnings.
add_library(orvex_flags INTERFACE)
target_compile_features(orvex_flags INTERFACE cxx_std_20)
target_compile_options(orvex_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers
                                             $<$<BOOL:${ORVEX_WERROR}>:-Werror>)
# GCC 12 at -O3 (Release) reports -Wrestrict inside libstdc++'s
# basic_string::_M_replace for plain assignments, inserts and "x" + s of
# std::string: a known false positive of that compiler, not a fault of ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(orvex_flags INTERFACE -Wno-restrict)
endif()
# The sanitizers' instrumentation makes GCC 12 see libstdc++'s std::regex and
# std::function members as maybe-uninitialized: also a false positive.
if(ORVEX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(orvex_flags INTERFACE -Wno-maybe-uninitialized)
endif()

# One library per source folder. Sources are the folder's .cpp files; the
# dependency list is the only place a folder says what it may include
# (scripts/check-layering holds the same order for headers).
function(orvex_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE orvex_flags)
    target_compile_features(${name} PUBLIC cxx_std_20)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    target_compile_features(${name} INTERFACE cxx_std_20)
  endif()
endfunction()

# A program of the installed folder: built with our flags and installed at
# the top of the prefix, beside the shipped data, as it sits in build/bin.
function(orvex_program name)
  target_link_libraries(${name} PRIVATE orvex_flags)
  add_dependencies(${name} orvex_data)
  install(TARGETS ${name} RUNTIME DESTINATION .)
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
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} orvex_test_support orvex_flags GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ORVEX_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
                                             ORVEX_BIN_DIR="${ORVEX_BIN_DIR}")
  add_dependencies(${name} orvex_data)
  # Each suite runs in a scratch folder of its own so files it writes never collide.
  set(_work ${CMAKE_BINARY_DIR}/testwork/${name})
  file(MAKE_DIRECTORY ${_work})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${_work})
endfunction()
