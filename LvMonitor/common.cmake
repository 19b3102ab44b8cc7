# LvMonitor/common.cmake: common routines, scan temporary files, OCR library state.
target_sources(lvcore PRIVATE
    src/Common.cpp
    src/CommonApps.cpp
    src/CommonFiles.cpp
    src/OcrLibraryState.cpp
    src/TempFiles.cpp)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcore_common_tests
        SOURCES
            tests/CommonTest.cpp
            tests/TempFilesTest.cpp
        DEPS lvcore)
    # The tests stand in for the OCR control library with functions of their own, found
    # through the program's handle.
    set_target_properties(lvcore_common_tests PROPERTIES ENABLE_EXPORTS ON)
    # The fixture applications, also when the test runs without LV_TESTDATA set.
    target_compile_definitions(lvcore_common_tests PRIVATE
        LV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
endif()
