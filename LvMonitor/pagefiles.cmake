# LvMonitor/pagefiles.cmake: page image record, image services, thumbnails, JPEG and PDF
# page files.
target_sources(lvcore PRIVATE
    src/BandJpeg.cpp
    src/ImageServicesStandIn.cpp
    src/JpegFiles.cpp
    src/LVIMG.cpp
    src/PageImageServices.cpp
    src/PdfPage.cpp
    src/ReadImage.cpp
    src/Thumbnail.cpp)
# the page services turn pages through the image library's quarter turns
target_link_libraries(lvcore PUBLIC lvimg)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcore_pagefiles_tests
        SOURCES
            tests/BandJpegTest.cpp
            tests/JpegFilesTest.cpp
            tests/LVIMGTest.cpp
            tests/PageImageServicesTest.cpp
            tests/PdfPageTest.cpp
            tests/ReadImageTest.cpp
            tests/ThumbnailTest.cpp
        DEPS lvcore)
endif()
