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
    ${LV_PAGEPROC_DIR}/src/ShadowErase.cpp)
target_include_directories(lvpageproc PUBLIC ${LV_PAGEPROC_DIR}/include
                                      PRIVATE ${LV_PAGEPROC_DIR}/src)
# lvcore (page image record, trace) is defined later, in LvMonitor/: linked by name
target_link_libraries(lvpageproc PUBLIC lvimg lvcore PRIVATE lv_warnings)
set_target_properties(lvpageproc PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
