# LvMonitor/app.cmake: the application (library lvapp): start-up and shut-down, the scan
# controller and device factory, scan job start, requests of other applications, the
# headless user interface; and the executable lumivane-manager.
# Paths are absolute so that the file works wherever it is included from.
set(_lv_app_dir ${CMAKE_CURRENT_LIST_DIR}/app)

lv_add_library(lvapp
    SOURCES
        ${_lv_app_dir}/src/DeviceFactory.cpp
        ${_lv_app_dir}/src/ExtAppRequest.cpp
        ${_lv_app_dir}/src/ExtAppRequests.cpp
        ${_lv_app_dir}/src/HeadlessUIController.cpp
        ${_lv_app_dir}/src/LvMainController.cpp
        ${_lv_app_dir}/src/LvScanController.cpp
        ${_lv_app_dir}/src/ScanJobStart.cpp
        ${_lv_app_dir}/src/ScanJobSteps.cpp
    DEPS lvcore lvcmdblock lvdevctl lvusb lvplat_usb lvplat_usbsim lvplat_dbus lvpageproc)
target_include_directories(lvapp
    PUBLIC ${_lv_app_dir}/include
    PRIVATE ${_lv_app_dir}/src)

add_executable(lumivane-manager ${_lv_app_dir}/src/main.cpp)
target_link_libraries(lumivane-manager PRIVATE lvapp Qt6::Gui lv_warnings)
install(TARGETS lumivane-manager RUNTIME DESTINATION bin)
