# LvMonitor/pagefiles.cmake: page image record, image services, thumbnails, JPEG and PDF
# page files.
target_sources(lvcore PRIVATE
    src/JpegFiles.cpp
    src/LVIMG.cpp
    src/PdfPage.cpp)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcore_pagefiles_tests
        SOURCES
            tests/JpegFilesTest.cpp
            tests/LVIMGTest.cpp
            tests/PdfPageTest.cpp
        DEPS lvcore)
endif()
