# ImgFrmwk/routines.cmake: the procedural image routines: colour and black-and-white image
# routines, Otsu threshold, skew measurement, text-line direction, gray scaling and
# binarisation with its local methods; plus the synthetic test pages other tests reuse.
target_sources(lvimg PRIVATE
    src/ColorRoutines.cpp
    src/MonoRoutines.cpp
    src/Otsu.cpp
    src/Skew.cpp
    src/LineDirection.cpp
    src/Gray2Mono.cpp
    src/LocalBinarize.cpp)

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
            tests/MonoRoutinesTest.cpp
        DEPS lvimg lvimg_testpages)
endif()
