# Helpers that build every library of the tree the same way.
#
# kv_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
#   A static library from include/ and every .cpp under src/.
# kv_layer(<name> [GROUPS <folders>...] [TOP] [PLATFORM <names>...] [REST] [PREFIX <path>] [DEPS ...]
#          [PRIVATE_DEPS ...])
#   One layer of a library split into layered targets: the sources and headers of its group
#   folders (src/<group>/, include/<lib>/<group>/, subfolders included), TOP the files directly
#   under them, PLATFORM the files under src/platform/ whose names start with one of the
#   names. REST takes whatever no earlier layer of the folder claimed, so a new group lands in
#   the top layer until it is given a place. PREFIX names the include folder when it is deeper
#   than include/<lib>/ (om/ui: include/om/ui/<group>/). Call the layers bottom first.
# kv_tests(<lib> [DEPS <targets>...] [THREADED <stems>...] [INCLUDES <dirs>...] [ALONE <stems>...]
#          [RELEASE] [RESOURCES])
#   The GoogleTest programs of tests/test_*.cpp, the library linked whole so that
#   self-registering objects survive. Each file is an object library named
#   <lib>_<stem> (for its own flags, sources and libraries); the files share one
#   program, <lib>_tests, and the threaded ones <lib>_threaded_tests, except those
#   that need one of their own (ALONE, extra sources, a replaced operator new),
#   linked as <lib>_<stem>_run. GROUP <name> <stems>... links those files into a
#   program of their own, <lib>_<name>_tests (files that change the process alike). Files of one program must not define the same
#   namespace-scope names. DEPS names, among others, the
#   test-support libraries of lower libraries whose helpers the tests use.
#   THREADED names the tests (test_async_future, ...) whose threads race on
#   purpose: they carry the label "threaded", the target kv_threaded_tests
#   builds them, and a ThreadSanitizer build (KV_TSAN) makes only them.
#   INCLUDES adds folders of helpers that are no test-support library yet.
#   RELEASE marks the library's tests as the ones that also run on an optimised build (label
#   "release", target kv_release_tests): the signal-processing code, whose results an
#   optimiser can change where the code is wrong. RESOURCES links the module resources
#   into each program.
# kv_test_support(<name> [DIRS <folders>...] [DEPS <targets>...])
#   A test-only library of shared helpers (headers), for tests and benchmarks
#   of the libraries above.
# kv_benchmarks(<lib> [DEPS <targets>...])
#   One Google Benchmark executable per bench/bench_*.cpp.

# Links a library of ours whole wherever it goes: their units register themselves at start-up
# and nothing else refers to them.
function(_kv_link_deps name)
  foreach(dep ${ARGN})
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
endfunction()

function(_kv_add_library name srcs hdrs deps private_deps)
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
  _kv_link_deps(${name} ${deps})
  if(private_deps)
    target_link_libraries(${name} PRIVATE ${private_deps})
  endif()
endfunction()

function(kv_library name)
  cmake_parse_arguments(KV "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/include/*.h")
  _kv_add_library(${name} "${srcs}" "${hdrs}" "${KV_DEPS}" "${KV_PRIVATE_DEPS}")
endfunction()

function(kv_layer name)
  cmake_parse_arguments(KV "TOP;REST" "PREFIX" "GROUPS;PLATFORM;DEPS;PRIVATE_DEPS" ${ARGN})
  set(src "${CMAKE_CURRENT_SOURCE_DIR}/src")
  if(KV_PREFIX)
    set(incroot "${CMAKE_CURRENT_SOURCE_DIR}/include/${KV_PREFIX}")
  else()
    file(GLOB incroot LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/include/*")
  endif()
  set(srcs "")
  set(hdrs "")
  if(KV_REST)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${src}/*.cpp" "${src}/*.c")
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/include/*.h" "${src}/*.h")
  else()
    foreach(group ${KV_GROUPS})
      file(GLOB_RECURSE s CONFIGURE_DEPENDS "${src}/${group}/*.cpp" "${src}/${group}/*.c")
      file(GLOB_RECURSE h CONFIGURE_DEPENDS "${incroot}/${group}/*.h" "${src}/${group}/*.h")
      list(APPEND srcs ${s})
      list(APPEND hdrs ${h})
    endforeach()
    if(KV_TOP)
      file(GLOB s CONFIGURE_DEPENDS "${src}/*.cpp")
      file(GLOB h CONFIGURE_DEPENDS "${incroot}/*.h")
      list(APPEND srcs ${s})
      list(APPEND hdrs ${h})
    endif()
    foreach(prefix ${KV_PLATFORM})
      file(GLOB_RECURSE s CONFIGURE_DEPENDS "${src}/platform/*/${prefix}*.cpp")
      list(APPEND srcs ${s})
    endforeach()
  endif()
  if(KV_LAYER_CLAIMED)
    list(REMOVE_ITEM srcs ${KV_LAYER_CLAIMED})
    list(REMOVE_ITEM hdrs ${KV_LAYER_CLAIMED})
  endif()
  set(KV_LAYER_CLAIMED ${KV_LAYER_CLAIMED} ${srcs} ${hdrs} PARENT_SCOPE)
  _kv_add_library(${name} "${srcs}" "${hdrs}" "${KV_DEPS}" "${KV_PRIVATE_DEPS}")
endfunction()

function(kv_tests lib)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(KV "RELEASE;RESOURCES" "" "DEPS;THREADED;INCLUDES;ALONE;GROUP" ${ARGN})
  set(group_stems "")
  if(KV_GROUP)
    list(POP_FRONT KV_GROUP group_name)
    set(group_stems ${KV_GROUP})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp")
  string(REPLACE "/" "_" prefix "${lib}")
  if(NOT TARGET kv_threaded_tests)
    add_custom_target(kv_threaded_tests)
  endif()
  if(NOT TARGET kv_release_tests)
    add_custom_target(kv_release_tests)
  endif()
  set(units "")
  foreach(src ${tests})
    get_filename_component(stem "${src}" NAME_WE)
    set(unit "${prefix}_${stem}")
    set(group plain)
    if(stem IN_LIST KV_THREADED)
      set(group threaded)
    elseif(KV_TSAN)
      continue()
    endif()
    # A file that replaces operator new owns its program.
    file(STRINGS "${src}" replaces REGEX "#include \"alloccount.h\"")
    if(replaces OR stem IN_LIST KV_ALONE)
      set(group "alone-${group}")
    elseif(stem IN_LIST group_stems)
      if(group STREQUAL "threaded")
        message(FATAL_ERROR "${stem}: a threaded test cannot join the group ${group_name}")
      endif()
      set(group "named-${group_name}")
    endif()
    add_library(${unit} OBJECT "${src}")
    target_include_directories(${unit} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}/src" ${KV_INCLUDES})
    target_link_libraries(${unit} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>" ${KV_DEPS} GTest::gtest GTest::gmock)
    target_compile_definitions(${unit} PRIVATE
      KV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      KV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    set_target_properties(${unit} PROPERTIES KV_TEST_GROUP "${group}")
    list(APPEND units ${unit})
  endforeach()
  # The programs are made once the directory has given its units their extra sources, flags and
  # libraries, so that those can decide which unit needs a program of its own.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _kv_tests_link [[${prefix}]] [[${units}]] [[${KV_RELEASE}]] [[${KV_RESOURCES}]])")
endfunction()

# One program per library for the tests that share one (and one for its threaded tests), one
# each for the units that cannot share: extra sources of their own (a descriptor, a fuzz entry
# point) or a replaced operator new. Linking every test file alone wrote the whole tree into
# each of some 450 programs.
function(_kv_tests_link prefix units release resources)
  set(plain "")
  set(threaded "")
  set(named "")
  set(named_group "")
  foreach(unit ${units})
    get_target_property(group ${unit} KV_TEST_GROUP)
    get_target_property(srcs ${unit} SOURCES)
    list(LENGTH srcs nsrcs)
    if(nsrcs GREATER 1 AND NOT group MATCHES "^alone-")
      set(group "alone-${group}")
    endif()
    if(group MATCHES "^alone-(.*)$")
      _kv_test_program(${unit}_run "${CMAKE_MATCH_1}" "${release}" "${resources}" ${unit})
    elseif(group MATCHES "^named-(.*)$")
      set(named_group "${CMAKE_MATCH_1}")
      list(APPEND named ${unit})
    else()
      list(APPEND ${group} ${unit})
    endif()
  endforeach()
  if(plain)
    _kv_test_program(${prefix}_tests plain "${release}" "${resources}" ${plain})
  endif()
  if(threaded)
    _kv_test_program(${prefix}_threaded_tests threaded "${release}" "${resources}" ${threaded})
  endif()
  if(named)
    _kv_test_program(${prefix}_${named_group}_tests plain "${release}" "${resources}" ${named})
  endif()
endfunction()

function(_kv_test_program exe group release resources)
  set(labels "")
  if(group STREQUAL "threaded")
    list(APPEND labels threaded)
  endif()
  if(release)
    list(APPEND labels release)
  endif()
  add_executable(${exe})
  # A profiled release links these whole, as it links the plug-ins (the top CMakeLists.txt).
  set_target_properties(${exe} PROPERTIES KV_WHOLE_LINK "${release}")
  target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest_main)
  # What a unit's tests load at run time (a test module, a stub library) is built with the program.
  foreach(unit ${ARGN})
    get_target_property(needs ${unit} MANUALLY_ADDED_DEPENDENCIES)
    if(needs)
      add_dependencies(${exe} ${needs})
    endif()
  endforeach()
  if(resources)
    # The module resources (schemas, skins) the library reads, once per program.
    target_sources(${exe} PRIVATE $<TARGET_OBJECTS:kvresources>)
  endif()
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}")
  if(group STREQUAL "threaded")
    add_dependencies(kv_threaded_tests ${exe})
  endif()
  if(release)
    add_dependencies(kv_release_tests ${exe})
  endif()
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
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    # kvlib_testsupport holds helpers every benchmark may use (the allocation counter).
    target_link_libraries(${exe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>" ${KV_DEPS} kvlib_testsupport
                          benchmark::benchmark benchmark::benchmark_main)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  endforeach()
endfunction()

function(kv_test_support name)
  cmake_parse_arguments(KV "" "" "DIRS;DEPS" ${ARGN})
  add_library(${name} INTERFACE)
  foreach(dir ${KV_DIRS})
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endforeach()
  if(KV_DEPS)
    target_link_libraries(${name} INTERFACE ${KV_DEPS})
  endif()
endfunction()
