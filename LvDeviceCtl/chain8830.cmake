# The 8830 family's page processing, business-card pages and the orientation entry, built
# into the command-block library in place of its page-chain stand-in. Paths are absolute so
# that the file works wherever it is included from.
set(_lv_chain8830_dir ${CMAKE_CURRENT_LIST_DIR})

target_sources(lvcmdblock PRIVATE
    ${_lv_chain8830_dir}/src/CardModePages.cpp
    ${_lv_chain8830_dir}/src/Lv8830ImageProcess.cpp
    ${_lv_chain8830_dir}/src/OrientationEntry.cpp)
target_link_libraries(lvcmdblock PUBLIC lvplat_pdf)  # joined card PDFs

if(LV_BUILD_TESTS)
    lv_add_tests(chain8830_tests
        SOURCES
            ${_lv_chain8830_dir}/tests/CardModePagesTest.cpp
            ${_lv_chain8830_dir}/tests/Lv8830ImageTest.cpp
        DEPS lvcmdblock lvplat_usbsim lvsim
        LABELS sim threads)
    add_dependencies(chain8830_tests lv_icc_profiles)
    target_compile_definitions(chain8830_tests PRIVATE
        LV_ICC_DIR="${CMAKE_BINARY_DIR}/resources/icc")
endif()
