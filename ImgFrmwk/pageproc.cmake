# ImgFrmwk/pageproc.cmake: page judgements (colour, gray-or-mono, blank page) in the image
# library, and the page-processing library lvpageproc (sharpening, gray adjustment, gamma
# tables, error diffusion, shadow erasing, distortion correction) over the application
# core's page image record.
target_sources(lvimg PRIVATE
    src/ColorJudge.cpp
    src/MonoGrayJudge.cpp
    src/BlankJudge.cpp)

set(LV_PAGEPROC_DIR ${CMAKE_CURRENT_SOURCE_DIR}/P2IFrmwk/PageProc)
add_library(lvpageproc STATIC
    ${LV_PAGEPROC_DIR}/src/Unsharp.cpp
    ${LV_PAGEPROC_DIR}/src/GrayAdjust.cpp
    ${LV_PAGEPROC_DIR}/src/Gamma.cpp
    ${LV_PAGEPROC_DIR}/src/ErrorDiffusion.cpp
    ${LV_PAGEPROC_DIR}/src/ShadowErase.cpp
    ${LV_PAGEPROC_DIR}/src/DistortionCorrection.cpp)
target_include_directories(lvpageproc PUBLIC ${LV_PAGEPROC_DIR}/include
                                      PRIVATE ${LV_PAGEPROC_DIR}/src)
# lvcore (page image record, trace) is defined later, in LvMonitor/: linked by name
target_link_libraries(lvpageproc PUBLIC lvimg lvcore PRIVATE lv_warnings)
set_target_properties(lvpageproc PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The colour pages' tone tables, generated at build time into the build tree's resources and
# installed with the main bundle's resources.
add_executable(lv_gammagen ${LV_PAGEPROC_DIR}/tools/MakeGammaTables.cpp)
target_link_libraries(lv_gammagen PRIVATE lv_warnings)
set(LV_GAMMA_DIR ${CMAKE_BINARY_DIR}/resources)
set(LV_GAMMA_TABLES
    "${LV_GAMMA_DIR}/Docmode.gmm"
    "${LV_GAMMA_DIR}/Bizmode.gmm"
    "${LV_GAMMA_DIR}/CSNmlMode.gmm"
    "${LV_GAMMA_DIR}/CSDocMode.gmm")
add_custom_command(
    OUTPUT ${LV_GAMMA_TABLES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LV_GAMMA_DIR}
    COMMAND lv_gammagen ${LV_GAMMA_DIR}
    DEPENDS lv_gammagen
    COMMENT "Generating the colour pages' tone tables")
add_custom_target(lv_gamma_tables ALL DEPENDS ${LV_GAMMA_TABLES})
install(FILES ${LV_GAMMA_TABLES} DESTINATION "Lumivane Manager.app/Contents/Resources")

# Scanned-page generator (background, soft edges, show-through, tints, photos, stamps) for the
# tests and benchmarks of the judgements and page processing.
target_sources(lvimg_testpages PRIVATE testsupport/src/ScannedPage.cpp)

if(LV_BUILD_TESTS)
    lv_add_tests(lvimg_judge_tests
        SOURCES ${LV_PAGEPROC_DIR}/tests/JudgeTest.cpp
        DEPS lvimg lvimg_testpages)
endif()

if(LV_BUILD_TESTS)
    lv_add_tests(lvpageproc_tests
        SOURCES ${LV_PAGEPROC_DIR}/tests/PageProcTest.cpp
                ${LV_PAGEPROC_DIR}/tests/ShadowDistortionTest.cpp
                ${LV_PAGEPROC_DIR}/tests/UnsharpEqualityTest.cpp
                ${LV_PAGEPROC_DIR}/tests/DistortionEqualityTest.cpp
        DEPS lvpageproc lvimg_testpages)
endif()
