# LvMonitor/pagefiles.cmake: page image record, image services, thumbnails, JPEG and PDF
# page files.
target_sources(lvcore PRIVATE
    src/BandJpeg.cpp
    src/JpegFiles.cpp
    src/LVIMG.cpp
    src/PageImageServices.cpp
    src/PageRotation.cpp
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
            tests/PageRotationTest.cpp
            tests/PdfPageTest.cpp
            tests/ReadImageTest.cpp
            tests/ThumbnailTest.cpp
        DEPS lvcore)
endif()

# The scanners' ICC profiles, generated at build time into the build tree's resources and
# installed with the main bundle's resources.
add_executable(lv_iccgen ${PROJECT_SOURCE_DIR}/resources/iccgen/IccGen.cpp)
target_link_libraries(lv_iccgen PRIVATE PkgConfig::LCMS2 lv_warnings)
set(LV_ICC_DIR ${CMAKE_BINARY_DIR}/resources/icc)
set(LV_ICC_PROFILES
    "${LV_ICC_DIR}/vx-8830QZT3.icm"
    "${LV_ICC_DIR}/Lumivane K250.icm"
    "${LV_ICC_DIR}/Lumivane K6600.icm"
    "${LV_ICC_DIR}/Lumivane K230.icm"
    "${LV_ICC_DIR}/Lumivane K6400.icm"
    "${LV_ICC_DIR}/Lumivane K6200.icm")
add_custom_command(
    OUTPUT ${LV_ICC_PROFILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LV_ICC_DIR}
    COMMAND lv_iccgen ${LV_ICC_DIR}
    DEPENDS lv_iccgen
    COMMENT "Generating the scanners' ICC profiles")
add_custom_target(lv_icc_profiles ALL DEPENDS ${LV_ICC_PROFILES})
install(FILES ${LV_ICC_PROFILES} DESTINATION "Lumivane Manager.app/Contents/Resources")
