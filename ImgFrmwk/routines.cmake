# ImgFrmwk/routines.cmake: the procedural image routines: colour and black-and-white image
# routines, Otsu threshold, skew measurement, text-line direction, gray scaling and
# binarisation with its local methods; plus the synthetic test pages other tests reuse.
target_sources(lvimg PRIVATE
    src/ColorRoutines.cpp
    src/Otsu.cpp
    src/Skew.cpp
    src/LineDirection.cpp
    src/Gray2Mono.cpp
    src/LocalBinarize.cpp)

# The P2i page record is declared by the application core in a header of its own that needs
# nothing else; the image library sees that one header through a forwarding copy, never the
# rest of the core's include folder.
set(LV_P2IIMG_FORWARD ${CMAKE_CURRENT_BINARY_DIR}/p2iimg_include)
file(WRITE ${LV_P2IIMG_FORWARD}/lvcore/P2IImage.h.in
    "#pragma once\n#include \"${PROJECT_SOURCE_DIR}/LvMonitor/include/lvcore/P2IImage.h\"\n")
configure_file(${LV_P2IIMG_FORWARD}/lvcore/P2IImage.h.in ${LV_P2IIMG_FORWARD}/lvcore/P2IImage.h
    COPYONLY)
target_include_directories(lvimg PUBLIC ${LV_P2IIMG_FORWARD})

# Seeded, deterministic synthetic pages (text-like blocks, ruled lines, known skew, uneven
# lighting) for the tests and benchmarks of the image and page-processing code.
add_library(lvimg_testpages STATIC
    testsupport/src/SyntheticPage.cpp)
target_include_directories(lvimg_testpages PUBLIC testsupport/include)
target_link_libraries(lvimg_testpages PRIVATE lv_warnings)

if(LV_BUILD_TESTS)
    lv_add_tests(lvimg_routines_tests
        SOURCES
            tests/OtsuTest.cpp
            tests/Gray2MonoTest.cpp
            tests/LocalBinarizeTest.cpp
            tests/SkewTest.cpp
            tests/LineDirectionTest.cpp
            tests/ColorRoutinesTest.cpp
        DEPS lvimg lvimg_testpages)
endif()
