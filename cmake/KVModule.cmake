# Helpers that build every library of the tree the same way.
#
# kv_library(<name> [DEPS <targets>...] [SOURCES_EXCLUDE <regex>])
#   A static library from include/ and every .cpp under src/.
# kv_tests(<lib> [DEPS <targets>...] [INCLUDES <dirs>...])
#   One GoogleTest executable per tests/test_*.cpp, the library linked whole
#   so that self-registering objects survive; INCLUDES adds folders of test
#   helpers shared with a lower library's tests.
# kv_benchmarks(<lib> [DEPS <targets>...])
#   One Google Benchmark executable per bench/bench_*.cpp.

function(kv_library name)
  cmake_parse_arguments(KV "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/include/*.h")
  if(NOT srcs)
    # A library whose code has not arrived yet still links.
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "")
    list(APPEND srcs "${stub}")
  endif()
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  set_target_properties(${name} PROPERTIES KV_LIBRARY ON)
  # Our own libraries go in whole wherever they are linked: their units register
  # themselves at start-up and nothing else refers to them.
  foreach(dep ${KV_DEPS})
    if(TARGET ${dep})
      get_target_property(ours ${dep} KV_LIBRARY)
    else()
      set(ours OFF)
    endif()
    if(ours)
      target_link_libraries(${name} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  if(KV_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${KV_PRIVATE_DEPS})
  endif()
endfunction()

function(kv_tests lib)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(KV "" "" "DEPS;INCLUDES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp")
  string(REPLACE "/" "_" prefix "${lib}")
  foreach(src ${tests})
    get_filename_component(stem "${src}" NAME_WE)
    set(exe "${prefix}_${stem}")
    add_executable(${exe} "${src}")
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}/src" ${KV_INCLUDES})
    target_link_libraries(${exe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>" ${KV_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE
      KV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      KV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

function(kv_benchmarks lib)
  if(NOT KV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(KV "" "" "DEPS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bench/bench_*.cpp")
  string(REPLACE "/" "_" prefix "${lib}")
  foreach(src ${benches})
    get_filename_component(stem "${src}" NAME_WE)
    set(exe "${prefix}_${stem}")
    add_executable(${exe} "${src}")
    # kvlib/bench holds helpers every benchmark may use (the allocation counter).
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/kvlib/bench")
    target_link_libraries(${exe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>" ${KV_DEPS} benchmark::benchmark benchmark::benchmark_main)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  endforeach()
endfunction()
