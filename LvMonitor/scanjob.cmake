# LvMonitor/scanjob.cmake: the scan job from page arrival to hand-over (library lvscanjob):
# page files, finishing, merge, marker keywords and searchable PDF.
set(_lv_scanjob_dir ${CMAKE_CURRENT_LIST_DIR}/scanjob)

add_library(lvscanjob STATIC
    ${_lv_scanjob_dir}/src/HeadlessScanJobWindows.cpp
    ${_lv_scanjob_dir}/src/JobSettings.cpp
    ${_lv_scanjob_dir}/src/MarkerKeywords.cpp
    ${_lv_scanjob_dir}/src/PageArrival.cpp
    ${_lv_scanjob_dir}/src/ResultMerge.cpp
    ${_lv_scanjob_dir}/src/ScanFinish.cpp
    ${_lv_scanjob_dir}/src/SearchablePdf.cpp)
target_include_directories(lvscanjob
    PUBLIC ${_lv_scanjob_dir}/include
    PRIVATE ${_lv_scanjob_dir}/src)
target_link_libraries(lvscanjob PUBLIC lvapp PRIVATE lvplat_pdf lv_warnings)
set_target_properties(lvscanjob PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

if(LV_BUILD_TESTS)
    lv_add_tests(lvscanjob_tests
        SOURCES
            ${_lv_scanjob_dir}/tests/CardMergeTest.cpp
            ${_lv_scanjob_dir}/tests/PageArrivalTest.cpp
            ${_lv_scanjob_dir}/tests/ScanFinishTest.cpp
        DEPS lvscanjob lvplat_pdf)
    target_compile_definitions(lvscanjob_tests PRIVATE
        LV_STANDIN_LIB_DIR="$<TARGET_FILE_DIR:ocrhub_standin>")
    add_dependencies(lvscanjob_tests ocrhub_standin hiliteocr_standin)
endif()

# the application's scan job steps
target_link_libraries(lumivane-manager PRIVATE lvscanjob)
