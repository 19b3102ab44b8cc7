# The K250/K260 and K270 device classes over the 8830 class (library lvkmodels). Paths are
# absolute so that the file works wherever it is included from.
set(_lv_kmodels_dir ${CMAKE_CURRENT_LIST_DIR})

lv_add_library(lvkmodels
    SOURCES
        ${_lv_kmodels_dir}/src/LvK250DevCtl.cpp
        ${_lv_kmodels_dir}/src/LvK270DevCtl.cpp
        ${_lv_kmodels_dir}/src/LvK270ImageData.cpp
    DEPS lvcmdblock lvcrop_page lvimg lvcore)
target_include_directories(lvkmodels
    PUBLIC ${_lv_kmodels_dir}/include
    PRIVATE ${_lv_kmodels_dir}/src)

if(LV_BUILD_TESTS)
    lv_add_tests(lvkmodels_tests
        SOURCES ${_lv_kmodels_dir}/tests/LvK250K270DevCtlTest.cpp
        DEPS lvkmodels lvplat_usbsim lvsim
        LABELS sim threads)
    add_dependencies(lvkmodels_tests lv_icc_profiles)
    target_compile_definitions(lvkmodels_tests PRIVATE
        LV_ICC_DIR="${CMAKE_BINARY_DIR}/resources/icc")
endif()
