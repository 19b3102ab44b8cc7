# LvMonitor/app.cmake: the application (library lvapp): start-up and shut-down, the scan
# controller and device factory, scan job start, requests of other applications, the
# headless user interface; and the executable lumivane-manager.
# Paths are absolute so that the file works wherever it is included from.
set(_lv_app_dir ${CMAKE_CURRENT_LIST_DIR}/app)

lv_add_library(lvapp
    SOURCES
        ${_lv_app_dir}/src/ApplicationEvents.cpp
        ${_lv_app_dir}/src/DeviceFactory.cpp
        ${_lv_app_dir}/src/ExtAppRequest.cpp
        ${_lv_app_dir}/src/ExtAppRequests.cpp
        ${_lv_app_dir}/src/HeadlessUIController.cpp
        ${_lv_app_dir}/src/LvMainController.cpp
        ${_lv_app_dir}/src/LvScanController.cpp
        ${_lv_app_dir}/src/ScanJobStart.cpp
        ${_lv_app_dir}/src/ScanJobSteps.cpp
    DEPS lvcore lvkmodels lvcmdblock lvdevctl lvusb lvplat_usb lvplat_usbsim lvplat_dbus lvpageproc)
target_include_directories(lvapp
    PUBLIC ${_lv_app_dir}/include
    PRIVATE ${_lv_app_dir}/src)

add_executable(lumivane-manager ${_lv_app_dir}/src/main.cpp)
target_link_libraries(lumivane-manager PRIVATE lvapp Qt6::Gui lv_warnings)
install(TARGETS lumivane-manager RUNTIME DESTINATION bin)

if(LV_BUILD_TESTS)
    lv_add_tests(lvapp_tests
        SOURCES ${_lv_app_dir}/tests/AppTest.cpp ${_lv_app_dir}/tests/ApplicationEventsTest.cpp
        DEPS lvapp lvsim Qt6::Core
        LABELS threads)
    # A stand-in OCR control library for the start-up's OCR branches, in a folder of its own.
    lv_add_module(lvapp_fake_ocrhub
        SOURCES ${_lv_app_dir}/tests/FakeOcrHub.cpp
        OUTPUT_NAME libOCRHub)
    set_target_properties(lvapp_fake_ocrhub PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_ocr_lib)
    add_dependencies(lvapp_tests lv_icc_profiles lvapp_fake_ocrhub)
    target_compile_definitions(lvapp_tests PRIVATE
        LV_ICC_DIR="${CMAKE_BINARY_DIR}/resources/icc"
        LV_FAKE_OCR_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake_ocr_lib")

    # The manager and the simulator as their own processes on a private session bus.
    lv_add_tests(lvapp_process_tests
        SOURCES ${_lv_app_dir}/tests/ManagerProcessTest.cpp
        DEPS lvapp Qt6::Core
        LABELS sim)
    add_dependencies(lvapp_process_tests lumivane-manager lumivane-scanner-sim lv_icc_profiles)
    target_compile_definitions(lvapp_process_tests PRIVATE
        LV_ICC_DIR="${CMAKE_BINARY_DIR}/resources/icc"
        LV_MANAGER_BIN="$<TARGET_FILE:lumivane-manager>"
        LV_SIM_BIN="$<TARGET_FILE:lumivane-scanner-sim>")
endif()
