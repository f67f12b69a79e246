# tallymor_quick(<target>): with TALLYMOR_QUICK_TESTS, compile the target without optimisation.
function(tallymor_quick target)
  if(TALLYMOR_QUICK_TESTS)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# tallymor_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
# Builds libs/<name>: sources in src/ (recursively), public headers in include/<name>/,
# and one GoogleTest executable from tests/*.cpp registered with CTest.
function(tallymor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(TALLYMOR_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      # Case tables leave trailing fields at their defaults on purpose.
      target_compile_options(${name}_tests PRIVATE -Wno-missing-field-initializers)
      tallymor_quick(${name}_tests)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      # Shards let ctest -j spread one library's tests over every core.
      foreach(shard RANGE 0 3)
        add_test(NAME ${name}.${shard} COMMAND ${name}_tests --gtest_brief=1)
        set_tests_properties(${name}.${shard} PROPERTIES TIMEOUT 1800
          ENVIRONMENT "GTEST_TOTAL_SHARDS=4;GTEST_SHARD_INDEX=${shard}")
      endforeach()
    endif()
  endif()
endfunction()
