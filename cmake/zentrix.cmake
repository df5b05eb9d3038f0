# Build helpers shared by every folder.
#
# zx_library(<name> [DEPS <targets...>] [TEST_DEPS <targets...>] [HEAVY_TESTS <gtest filter>] [ALONE_TESTS <gtest filter>]
#            [TEST_SHARDS <n>])
#   Builds the folder's *.cpp files (not its subfolders) into the static library <name>.
#   Includes are written from the repository root. When the folder has tests/*.cpp, they
#   become the gtest executable <name>_tests, registered with CTest by zx_add_gtest. With ZX_BUILD_FUZZ, each
#   fuzz/*.cpp becomes a libFuzzer executable named after its file (scripts/fuzz.sh builds them).
#
# zx_add_gtest(<executable> [HEAVY <gtest filter>] [ALONE <gtest filter>] [SHARDS <n>])
#   Registers a gtest executable with CTest as one test that runs all its cases in one process (label "unit"), or as
#   <n> tests of one gtest shard each where one executable would otherwise dominate the run's wall time. Starting a
#   sanitized executable once per case cost more than the cases themselves. The cases HEAVY names run whole programs
#   with threads of their own and must be alone in their process: each stays a CTest test of its own (label
#   "program") and counts as two processors, so a parallel run does not starve them. With ZX_TEST_PER_CASE every
#   case is a CTest test of its own, as `ctest -R Suite.Case` wants. Each whole-executable run writes its gtest XML
#   into <build>/test-results/, which scripts/test.sh counts.

set(ZX_WARNINGS -Wall -Wextra)
# A unity build compiles each source as an included file, so GCC takes a type of a source's anonymous namespace used
# by a named class (a test fixture and its cases, a record and its private parts) for one a header shares between
# translation units, which is what its subobject-linkage warning is for. Each source is still included once.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND ZX_WARNINGS -Wno-subobject-linkage)
endif()

# Extra compile flags of the test executables' own sources (the dev preset builds them at -O0: a test file is mostly
# assertion macros, whose optimisation cost more than the rest of the build while the library code under test keeps
# its own level and every sanitizer check).
set(ZX_TEST_CXX_FLAGS "" CACHE STRING "Extra compile flags of the test executables' sources")

option(ZX_TEST_PER_CASE "Register every gtest case as a CTest test of its own (slower: one process per case)" OFF)

# Under ThreadSanitizer the tests that draw through Mesa (the end-to-end run among them) leave its threads, which it
# cannot see into, out of its reports.
set(ZX_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1" "TSAN_OPTIONS=ignore_noninstrumented_modules=1")

# Compiles a test executable's sources with the test flags.
function(zx_test_executable target)
    target_compile_options(${target} PRIVATE ${ZX_WARNINGS} ${ZX_TEST_CXX_FLAGS})
endfunction()

function(zx_add_gtest target)
    cmake_parse_arguments(ZX "" "HEAVY;ALONE;SHARDS" "" ${ARGN})
    if(ZX_HEAVY)
        # The whole-program runs end themselves at their own limit (up to 15 minutes), naming the step they waited
        # for: the test runner's own limit comes after theirs.
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_FILTER "${ZX_HEAVY}"
            PROPERTIES ENVIRONMENT "${ZX_TEST_ENVIRONMENT}" PROCESSORS 2 TIMEOUT 960 LABELS program)
    endif()
    set(separate "${ZX_HEAVY}")
    if(ZX_ALONE)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_FILTER "${ZX_ALONE}"
            PROPERTIES ENVIRONMENT "${ZX_TEST_ENVIRONMENT}" LABELS alone)
        list(APPEND separate ${ZX_ALONE})
    endif()
    list(JOIN separate ":" separate)
    if(ZX_TEST_PER_CASE)
        set(per_case_filter)
        if(separate)
            set(per_case_filter TEST_FILTER "-${separate}")
        endif()
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES ${per_case_filter}
            PROPERTIES ENVIRONMENT "${ZX_TEST_ENVIRONMENT}" LABELS unit)
        return()
    endif()
    set(filter)
    if(separate)
        set(filter "--gtest_filter=-${separate}")
    endif()
    if(NOT ZX_SHARDS)
        set(ZX_SHARDS 1)
    endif()
    math(EXPR last_shard "${ZX_SHARDS} - 1")
    foreach(shard RANGE ${last_shard})
        set(test_name ${target})
        set(environment ${ZX_TEST_ENVIRONMENT})
        if(ZX_SHARDS GREATER 1)
            set(test_name ${target}.shard${shard})
            list(APPEND environment "GTEST_TOTAL_SHARDS=${ZX_SHARDS}" "GTEST_SHARD_INDEX=${shard}")
        endif()
        add_test(NAME ${test_name}
                 COMMAND ${target} --gtest_brief=1 ${filter}
                         --gtest_output=xml:${PROJECT_BINARY_DIR}/test-results/${test_name}.xml)
        # A whole executable's limit is a bound for a slow two-core machine, not a wait.
        set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${environment}" LABELS unit TIMEOUT 1200)
    endforeach()
endfunction()

# Sources whose integer compares the fuzz build does not trace for the fuzzer: code whose compares never decide how
# an input's bytes are read (layout and message dispatch, list links, the cloud texture's arithmetic), so that a
# traced compare would only tell the fuzzer what edge coverage already does. Their edges still count. A traced
# compare is a call in that build: in the widget toolkit's message plumbing those calls were more than half of each
# window target's time, in the cloud build more than half of the weather target's. Call it in the folder whose
# library has the sources, with their names.
function(zx_untraced_compares)
    if(ZX_BUILD_FUZZ)
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
    endif()
endfunction()

function(zx_library name)
    cmake_parse_arguments(ZX "" "HEAVY_TESTS;ALONE_TESTS;TEST_SHARDS" "DEPS;TEST_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(NOT sources)
        # A folder whose code is all in headers (or not written yet).
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ZX_DEPS} Threads::Threads)
    else()
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_compile_options(${name} PRIVATE ${ZX_WARNINGS})
        target_link_libraries(${name} PUBLIC ${ZX_DEPS} Threads::Threads)
    endif()
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(ZX_BUILD_TESTS AND test_sources)
        add_executable(${name}_tests ${test_sources})
        zx_test_executable(${name}_tests)
        target_link_libraries(${name}_tests PRIVATE ${name} ${ZX_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
        zx_add_gtest(${name}_tests HEAVY "${ZX_HEAVY_TESTS}" ALONE "${ZX_ALONE_TESTS}" SHARDS "${ZX_TEST_SHARDS}")
    endif()
    file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
    if(ZX_BUILD_FUZZ)
        foreach(fuzz_source IN LISTS fuzz_sources)
            get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
            add_executable(${fuzz_name} ${fuzz_source})
            target_link_libraries(${fuzz_name} PRIVATE ${name} ${ZX_TEST_DEPS})
            target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
            set_property(GLOBAL APPEND PROPERTY ZX_FUZZ_TARGETS ${fuzz_name})
        endforeach()
    endif()
endfunction()
