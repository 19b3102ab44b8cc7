# ImgFrmwk/crop.cmake: the crop engine (records, geometry, edge search, line finder, outline
# repair, K6200 edge images, log and dumps) and the build step of its sine/cosine table.
set(LV_CROP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/P2IFrmwk/P2iCrppr)
target_sources(lvimg PRIVATE
    ${LV_CROP_DIR}/src/CropState.cpp
    ${LV_CROP_DIR}/src/CropGeometry.cpp
    ${LV_CROP_DIR}/src/CropImage.cpp
    ${LV_CROP_DIR}/src/SinCosTable.cpp
    ${LV_CROP_DIR}/src/EdgeSearch.cpp
    ${LV_CROP_DIR}/src/OutlineRepair.cpp
    ${LV_CROP_DIR}/src/StraightLine.cpp
    ${LV_CROP_DIR}/src/K6200Edge.cpp
    ${LV_CROP_DIR}/src/CropLog.cpp
    ${LV_CROP_DIR}/src/CropDump.cpp)
target_include_directories(lvimg PUBLIC ${LV_CROP_DIR}/include)
target_include_directories(lvimg PRIVATE ${LV_CROP_DIR}/src)

# SinCos.bin: the line finder's table, written at build time from its formula.
add_executable(lv_make_sincos ${LV_CROP_DIR}/tools/MakeSinCos.cpp)
target_include_directories(lv_make_sincos PRIVATE ${LV_CROP_DIR}/src)
target_link_libraries(lv_make_sincos PRIVATE lv_warnings)
set(LV_SINCOS_BIN ${CMAKE_BINARY_DIR}/resources/SinCos.bin)
add_custom_command(
    OUTPUT ${LV_SINCOS_BIN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
    COMMAND lv_make_sincos ${LV_SINCOS_BIN}
    DEPENDS lv_make_sincos
    COMMENT "Writing SinCos.bin")
add_custom_target(lv_sincos_resource ALL DEPENDS ${LV_SINCOS_BIN})
install(FILES ${LV_SINCOS_BIN} DESTINATION "Lumivane Manager.app/Contents/Resources")

if(LV_BUILD_TESTS)
    lv_add_tests(lvimg_crop_tests
        SOURCES
            ${LV_CROP_DIR}/tests/CropGeometryTest.cpp
            ${LV_CROP_DIR}/tests/StraightLineTest.cpp
            ${LV_CROP_DIR}/tests/EdgeSearchTest.cpp
            ${LV_CROP_DIR}/tests/K6200EdgeTest.cpp
            ${LV_CROP_DIR}/tests/CropLogTest.cpp
            ${LV_CROP_DIR}/tests/OutlineRepairTest.cpp
        DEPS lvimg)
    add_dependencies(lvimg_crop_tests lv_sincos_resource)
    target_compile_definitions(lvimg_crop_tests PRIVATE
        LV_SINCOS_BIN="${LV_SINCOS_BIN}")
endif()
