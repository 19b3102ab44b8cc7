# platform/media.cmake: JPEG codec, PDF page writer, colour matching, image files, volumes.
find_package(PNG REQUIRED)
target_sources(lvplat PRIVATE
    src/ColorMatch.cpp
    src/ImageFile.cpp
    src/Jpeg.cpp
    src/PdfWriter.cpp
    src/Volume.cpp)
target_link_libraries(lvplat PRIVATE JPEG::JPEG PkgConfig::LCMS2 PNG::PNG)

if(LV_BUILD_TESTS)
    lv_add_tests(lvplat_media_tests
        SOURCES
            tests/ColorMatchTest.cpp
            tests/JpegTest.cpp
            tests/PdfWriterTest.cpp
        DEPS lvplat PkgConfig::LCMS2)
endif()
