# Command-block transport, device command log and 8830 commands (library lvcmdblock).
# Paths are absolute so that the file works wherever it is included from.
set(_lv_cmdblock_dir ${CMAKE_CURRENT_LIST_DIR})

lv_add_library(lvcmdblock
    SOURCES
        ${_lv_cmdblock_dir}/src/CommandBlock.cpp
        ${_lv_cmdblock_dir}/src/DeviceLog.cpp
        ${_lv_cmdblock_dir}/src/Lv8830Commands.cpp
    DEPS lvcore lvusb lvplat)
target_include_directories(lvcmdblock
    PUBLIC ${_lv_cmdblock_dir}/include
    PRIVATE ${_lv_cmdblock_dir}/src)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcmdblock_tests
        SOURCES
            ${_lv_cmdblock_dir}/tests/CommandBlockTest.cpp
            ${_lv_cmdblock_dir}/tests/DeviceLogTest.cpp
        DEPS lvcmdblock lvplat_usbsim lvsim
        LABELS sim)
endif()
