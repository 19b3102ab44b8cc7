# Target helpers: one static library per subsystem, thin MODULEs for what is dlopen'ed,
# and one GoogleTest executable per library.
include_guard(GLOBAL)

add_library(lv_warnings INTERFACE)
target_compile_options(lv_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(LV_WERROR)
    target_compile_options(lv_warnings INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports std::string copies as overlapping at -O3, std::function inside
    # std::regex as uninitialized and vector inserts as out of bounds under the sanitizers
    # (known false positives of its inliner); they stay visible as warnings but do not fail
    # the build
    target_compile_options(lv_warnings INTERFACE -Wno-restrict -Wno-error=maybe-uninitialized
                                                 -Wno-error=array-bounds
                                                 -Wno-error=stringop-overflow)
endif()

# LV_UNITY_BATCH > 0 compiles each library's sources that many at a time as one unit (in the
# sanitizer presets, where the standard, Qt and platform headers then are read and
# instrumented once per unit, not once per file); 0 compiles every file alone. Helpers in
# anonymous namespaces of one library's files share a unit there, so they need names of their
# own.
set(LV_UNITY_BATCH "0" CACHE STRING "Library sources per compiled unit (0: one file per unit)")

function(lv_add_library target)  # one per subsystem
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC include PRIVATE src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE lv_warnings ${ARG_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON  # the same objects go into MODULEs
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    if(LV_UNITY_BATCH GREATER 0)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LV_UNITY_BATCH})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            # a unit includes the library's .cpp files, so GCC takes their classes for a
            # header's and warns of members of file-local types
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
endfunction()

# Modules are linked with no unresolved symbols, except in a clang sanitizer build: there the
# sanitizer's runtime is part of each program, not a library a module could link with.
set(LV_MODULE_NO_UNDEFINED "LINKER:-z,defs")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    set(LV_MODULE_NO_UNDEFINED "")
endif()

function(lv_add_module target)  # opened with dlopen
    cmake_parse_arguments(ARG "" "CORE;OUTPUT_NAME" "SOURCES" ${ARGN})
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES src/Exports.cpp)
    endif()
    add_library(${target} MODULE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_CORE} lv_warnings)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${ARG_OUTPUT_NAME} PREFIX "" CXX_VISIBILITY_PRESET hidden)
    # no unresolved symbols; the static core stays hidden
    target_link_options(${target} PRIVATE ${LV_MODULE_NO_UNDEFINED} "LINKER:--exclude-libs,ALL")
endfunction()

# lv_add_bundle(<target> CORE <core> NAME <Name> [KIND plugin] [LINK <libraries>...]): a
# bundle the programs open with dlopen: the module <Name> over its core (lv_add_module), no
# file-name suffix, installed as Bundles/<Name>.<bundle or KIND>/Contents/MacOS/<Name> with
# the folder's resources/Info.plist in Contents and its resources/English.lproj, when it has
# one, in Contents/Resources. LINK: what the module links besides its core.
function(lv_add_bundle target)
    cmake_parse_arguments(ARG "" "CORE;NAME;KIND" "LINK" ${ARGN})
    if(NOT ARG_KIND)
        set(ARG_KIND bundle)
    endif()
    lv_add_module(${target} CORE ${ARG_CORE} OUTPUT_NAME ${ARG_NAME})
    set_target_properties(${target} PROPERTIES SUFFIX "")
    if(ARG_LINK)
        target_link_libraries(${target} PRIVATE ${ARG_LINK})
    endif()
    set(contents "Bundles/${ARG_NAME}.${ARG_KIND}/Contents")
    install(TARGETS ${target} LIBRARY DESTINATION "${contents}/MacOS")
    install(FILES resources/Info.plist DESTINATION "${contents}")
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/resources/English.lproj")
        install(DIRECTORY resources/English.lproj DESTINATION "${contents}/Resources")
    endif()
endfunction()

# Test programs may be compiled with their own options (LV_TEST_COMPILE_OPTIONS, such as -O0
# in the thread-sanitizer preset: the code under test keeps its optimisation, the tests' own
# code compiles in a third of the time). LV_TEST_LABELS (a list) limits the build's "all" and the
# registered tests to programs carrying one of those labels; the others stay buildable by
# name.
set(LV_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of the test programs")
set(LV_TEST_LABELS "" CACHE STRING "Only test programs with one of these labels (empty: all)")
set(LV_TEST_EXCLUDE_LABELS "" CACHE STRING "No test programs with one of these labels")
# LV_TEST_UNITY_BATCH > 0 compiles each test program's sources that many at a time as one
# unit (the gtest, gmock and Qt headers are then read once per unit, not once per file); 0
# compiles every file alone.
set(LV_TEST_UNITY_BATCH "0" CACHE STRING "Test sources per compiled unit (0: one file per unit)")

# LV_TEST_PCH compiles the headers every test program reads (GoogleTest and the standard
# library's common ones) once per build into a precompiled header that every test program
# uses: a test unit then no longer parses them. The test programs share their compile options,
# so one header serves them all.
option(LV_TEST_PCH "One precompiled header of the test framework for every test program" ON)
# A header is only read with the code model it was made with; the programs that use Qt
# compile position-independent (Qt asks for -fPIC), so every test program and the header do.
set(LV_TEST_PCH_OPTIONS -fPIC)

# lv_tests: every test program this build registers, and what they need to run; a build of
# only this target leaves out the parts of the product no registered test uses.
add_custom_target(lv_tests)

# lv_test_labels_wanted(<labels> <out>): whether a program with these labels is built here.
function(lv_test_labels_wanted labels out)
    set(wanted TRUE)
    if(LV_TEST_LABELS)
        set(wanted FALSE)
        foreach(label IN LISTS labels)
            if(label IN_LIST LV_TEST_LABELS)
                set(wanted TRUE)
            endif()
        endforeach()
    endif()
    foreach(label IN LISTS labels)
        if(label IN_LIST LV_TEST_EXCLUDE_LABELS)
            set(wanted FALSE)
        endif()
    endforeach()
    set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# lv_test_pch_target(): the test programs' precompiled header, made once (as a test program's
# compile options, without its sources) for the test programs to reuse.
function(lv_test_pch_target)
    if(TARGET lv_test_pch)
        return()
    endif()
    set(source "${CMAKE_BINARY_DIR}/lv_test_pch.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// the test programs' precompiled header\n")
    add_library(lv_test_pch OBJECT "${source}")
    target_link_libraries(lv_test_pch PRIVATE GTest::gtest lv_warnings)
    target_compile_options(lv_test_pch PRIVATE ${LV_TEST_COMPILE_OPTIONS} ${LV_TEST_PCH_OPTIONS})
    target_precompile_headers(lv_test_pch PRIVATE
        <gtest/gtest.h>
        <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
        <filesystem> <fstream> <functional> <iterator> <map> <memory> <mutex> <optional>
        <random> <set> <sstream> <string> <thread> <utility> <vector>)
    lv_ccache_pch_launcher(lv_test_pch)
endfunction()

# lv_ccache_pch_launcher(target): the compiler cache keeps the compiles of a target that makes or
# reads a precompiled header (it leaves them uncached unless told that the header's
# definitions and the time macros may be ignored in its key).
function(lv_ccache_pch_launcher target)
    get_filename_component(launcher "${CMAKE_CXX_COMPILER_LAUNCHER}" NAME)
    if(launcher STREQUAL "ccache")
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
            "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
    endif()
endfunction()

# lv_add_tests(name SOURCES a.cpp b.cpp DEPS libs... LABELS unit|sim|plugin|gui|threads|process
#              [COST n])
# Label "process" marks programs that run the installed programs as processes. COST (seconds
# of an idle run) lets ctest start the long programs first.
function(lv_add_tests target)
    cmake_parse_arguments(ARG "" "COST" "SOURCES;DEPS;LABELS" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} lvtest lvtest_main GTest::gmock GTest::gtest
                                            lv_warnings)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${LV_TEST_COMPILE_OPTIONS})
    if(LV_TEST_PCH)
        lv_test_pch_target()
        target_precompile_headers(${target} REUSE_FROM lv_test_pch)
        target_compile_options(${target} PRIVATE ${LV_TEST_PCH_OPTIONS})
        lv_ccache_pch_launcher(${target})
    endif()
    if(LV_TEST_UNITY_BATCH GREATER 0)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LV_TEST_UNITY_BATCH})
    endif()
    lv_test_labels_wanted("${ARG_LABELS}" wanted)
    if(NOT wanted)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
        return()
    endif()
    add_dependencies(lv_tests ${target})
    set(properties "")
    if(ARG_COST)
        list(APPEND properties COST ${ARG_COST})
    endif()
    # the tests are listed when ctest runs, not at build time: a build under a sanitizer then
    # runs none of its programs
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST
        TEST_LIST ${target}_TESTS
        PROPERTIES ${properties})
    # The labels are set by a file ctest reads after the listed tests: passed as PROPERTIES,
    # a list of labels is split up on its way into the generated file, and a program labelled
    # "unit threads" would carry only "unit" (and be left out of a run by label "threads").
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    set(tests_var ${target}_TESTS)
    file(CONFIGURE OUTPUT "${labels_file}" @ONLY CONTENT
        "if(@tests_var@)\n  set_tests_properties(\${@tests_var@} PROPERTIES LABELS \"@ARG_LABELS@\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()

# lv_uses_staged_install(target): a test program that installs this build into a staged tree
# (lvtest/StagedInstall.h) and runs the installed manager. Everything the install copies is
# built before it, and it learns where the build, the sources and cmake are.
function(lv_uses_staged_install target)
    add_dependencies(${target} lumivane-manager lumivane-scanner-sim
                     lv_icc_profiles lv_pictures lv_firmware_files hopdeck p2ipairset
                     ocrhub lumivane-ocr-worker fineshim fineengine kanjishim glyphmgr)
    target_compile_definitions(${target} PRIVATE
        LV_CMAKE_COMMAND="${CMAKE_COMMAND}"
        LV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        LV_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# lv_build_tool(target): a program the build runs to make its own files. It is compiled
# optimised and without the build's sanitizers, so a sanitized build does not spend its time
# running it; it links nothing compiled with them.
function(lv_build_tool target)
    target_compile_options(${target} PRIVATE -fno-sanitize=all -O2)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
endfunction()

# lv_add_bench(name SOURCES ... DEPS ...)
function(lv_add_bench target)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT TARGET benchmark::benchmark)
        return()
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark lv_warnings)
endfunction()

# lv_forbid_links(TARGETS t... FORBIDDEN lib...): fails the configure step when a forbidden
# library is anywhere in a target's link closure (page processing without Qt, the product
# without the simulator).
function(lv_forbid_links)
    cmake_parse_arguments(ARG "" "" "TARGETS;FORBIDDEN" ${ARGN})
    foreach(target IN LISTS ARG_TARGETS)
        set(seen "")
        set(queue ${target})
        while(queue)
            list(POP_FRONT queue item)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
            if(item IN_LIST seen OR NOT TARGET ${item})
                continue()
            endif()
            list(APPEND seen ${item})
            if(item IN_LIST ARG_FORBIDDEN)
                message(FATAL_ERROR "${target} links ${item}, which it must not")
            endif()
            get_target_property(aliased ${item} ALIASED_TARGET)
            if(aliased)
                list(APPEND queue ${aliased})
            endif()
            get_target_property(type ${item} TYPE)
            get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
            if(links)
                list(APPEND queue ${links})
            endif()
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                get_target_property(links ${item} LINK_LIBRARIES)
                if(links)
                    list(APPEND queue ${links})
                endif()
            endif()
        endwhile()
    endforeach()
endfunction()
