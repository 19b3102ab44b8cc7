# ImgFrmwk/cropdetect.cmake: document detection (main and fallback, side reconstruction) in
# the image library; cropping, free rotation and the page crop entry over page images in
# lvcrop_page; the scanned-page generator of the tests.
set(LV_CROPDETECT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/P2IFrmwk/P2iCrppr)
target_sources(lvimg PRIVATE
    ${LV_CROPDETECT_DIR}/src/DocPos.cpp
    ${LV_CROPDETECT_DIR}/src/SideRebuild.cpp
    ${LV_CROPDETECT_DIR}/src/Fallback.cpp)

# Cropping, free rotation and the page crop entry work on page images of the application
# core, which the image library must not depend on.
lv_add_library(lvcrop_page
    SOURCES
        ${LV_CROPDETECT_DIR}/src/CropDeskew.cpp
        ${LV_CROPDETECT_DIR}/src/FreeRotate.cpp
        ${LV_CROPDETECT_DIR}/src/PaperCrop.cpp
    DEPS lvimg lvcore)
target_include_directories(lvcrop_page PRIVATE ${LV_CROPDETECT_DIR}/src)

# Scanned-looking pages with their true corners, size and skew, for tests and benchmarks.
add_library(lvcrop_testpages STATIC
    ${LV_CROPDETECT_DIR}/testsupport/src/ScannedPageGen.cpp)
target_include_directories(lvcrop_testpages PUBLIC ${LV_CROPDETECT_DIR}/testsupport/include)
target_link_libraries(lvcrop_testpages PUBLIC lvimg_testpages PRIVATE lv_warnings)
# rendering pages pixel by pixel is slow unoptimised; keep test runs short in debug builds
target_compile_options(lvcrop_testpages PRIVATE -O2)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcrop_detect_tests
        SOURCES
            ${LV_CROPDETECT_DIR}/tests/PaperCropTest.cpp
            ${LV_CROPDETECT_DIR}/tests/CropDeskewTest.cpp
            ${LV_CROPDETECT_DIR}/tests/FreeRotateTest.cpp
            ${LV_CROPDETECT_DIR}/tests/FallbackTest.cpp
        DEPS lvcrop_page lvcrop_testpages)
endif()
