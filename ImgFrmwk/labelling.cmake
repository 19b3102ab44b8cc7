# ImgFrmwk/labelling.cmake: sources and tests of this area.
# Connected-component labelling of 1-bit bitmaps and the run-based labeller with a region table.
target_sources(lvimg PRIVATE
    src/lbl.cpp
    src/RunLabel.cpp)

if(LV_BUILD_TESTS)
    lv_add_tests(lvimg_labelling_tests
        SOURCES
            tests/LblTest.cpp
            tests/RunLabelTest.cpp
        DEPS lvimg)
endif()
