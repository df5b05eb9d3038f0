# Build helpers shared by every folder.
#
# zx_library(<name> [DEPS <targets...>] [TEST_DEPS <targets...>] [HEAVY_TESTS <gtest filter>])
#   Builds the folder's *.cpp files (not its subfolders) into the static library <name>.
#   Includes are written from the repository root. When the folder has tests/*.cpp, they
#   become the gtest executable <name>_tests, registered with CTest. The tests HEAVY_TESTS
#   names run whole programs with threads of their own: each counts as two processors, so a
#   parallel run does not starve them. With ZX_BUILD_FUZZ, each
#   fuzz/*.cpp becomes a libFuzzer executable named after its file (scripts/fuzz.sh builds them).

set(ZX_WARNINGS -Wall -Wextra)

function(zx_library name)
    cmake_parse_arguments(ZX "" "HEAVY_TESTS" "DEPS;TEST_DEPS" ${ARGN})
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
        target_compile_options(${name}_tests PRIVATE ${ZX_WARNINGS})
        target_link_libraries(${name}_tests PRIVATE ${name} ${ZX_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
        # Under ThreadSanitizer the tests that draw through Mesa (the end-to-end run among them) leave its threads,
        # which it cannot see into, out of its reports.
        set(zx_test_environment
            "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=ignore_noninstrumented_modules=1")
        if(ZX_HEAVY_TESTS)
            gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_FILTER "-${ZX_HEAVY_TESTS}"
                PROPERTIES ENVIRONMENT "${zx_test_environment}")
            # The whole-program runs end themselves at their own limit (up to 10 minutes), naming the step they
            # waited for: the test runner's own limit comes after theirs.
            gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_FILTER "${ZX_HEAVY_TESTS}"
                PROPERTIES ENVIRONMENT "${zx_test_environment}" PROCESSORS 2 TIMEOUT 660)
        else()
            gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                PROPERTIES ENVIRONMENT "${zx_test_environment}")
        endif()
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
