# Command-block transport, device command log, 8830 commands and the 8830 device class
# (library lvcmdblock, over the device-control base lvdevctl). Paths are absolute so that the
# file works wherever it is included from.
set(_lv_cmdblock_dir ${CMAKE_CURRENT_LIST_DIR})

lv_add_library(lvcmdblock
    SOURCES
        ${_lv_cmdblock_dir}/src/CommandBlock.cpp
        ${_lv_cmdblock_dir}/src/DeviceLog.cpp
        ${_lv_cmdblock_dir}/src/Lv8830Commands.cpp
        ${_lv_cmdblock_dir}/src/Lv8830DevCtl.cpp
    DEPS lvdevctl lvpageproc lvcore lvusb lvplat)
target_include_directories(lvcmdblock
    PUBLIC ${_lv_cmdblock_dir}/include
    PRIVATE ${_lv_cmdblock_dir}/src)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcmdblock_tests
        SOURCES
            ${_lv_cmdblock_dir}/tests/CommandBlockTest.cpp
            ${_lv_cmdblock_dir}/tests/DeviceLogTest.cpp
            ${_lv_cmdblock_dir}/tests/Lv8830DevCtlTest.cpp
        DEPS lvcmdblock lvplat_usbsim lvsim
        LABELS sim threads)
    add_dependencies(lvcmdblock_tests lv_icc_profiles)
    target_compile_definitions(lvcmdblock_tests PRIVATE
        LV_ICC_DIR="${CMAKE_BINARY_DIR}/resources/icc")
endif()
