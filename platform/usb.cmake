# platform/usb.cmake: the USB bus (libusb-1.0 and the scanner simulator), the cross-process
# scanner lock, and the udev rules that let a normal user open the scanners.

# The scanners' USB vendor id: the one place its default is set. LUMIVANE_USB_VENDOR
# overrides it at run time.
set(LV_USB_VENDOR_DEFAULT "0xF1A7" CACHE STRING "Default USB vendor id of the scanners")
# The product ids the driver supports, for the udev rules.
set(LV_USB_PRODUCT_IDS 1096 10e6 10f2 10fe 1155 1135 116f 11a2 1156 117f 11ed 1200)

lv_add_library(lvplat_usb
    SOURCES
        src/LibusbBackend.cpp
        src/UsbBackend.cpp
        src/UsbDeviceLock.cpp
    DEPS lvplat lvplat_qt
    PRIVATE_DEPS PkgConfig::LIBUSB)
target_compile_definitions(lvplat_usb PRIVATE LV_USB_VENDOR_DEFAULT=${LV_USB_VENDOR_DEFAULT})

# The simulator's bus, in process (unit tests) and over its socket (the simulator process).
lv_add_library(lvplat_usbsim
    SOURCES
        src/SimBackend.cpp
        src/SimBackendSocket.cpp
    DEPS lvplat_usb lvsim Threads::Threads)

string(TOLOWER "${LV_USB_VENDOR_DEFAULT}" _lv_vendor)
string(REGEX REPLACE "^0x" "" _lv_vendor "${_lv_vendor}")
set(LV_UDEV_RULES "")
foreach(_lv_product IN LISTS LV_USB_PRODUCT_IDS)
    string(APPEND LV_UDEV_RULES
        "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"${_lv_vendor}\", ATTR{idProduct}==\"${_lv_product}\", TAG+=\"uaccess\", MODE=\"0660\", GROUP=\"plugdev\"\n")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/resources/udev/60-lumivane-scanners.rules.in
    ${CMAKE_CURRENT_BINARY_DIR}/60-lumivane-scanners.rules @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/60-lumivane-scanners.rules
    DESTINATION lib/udev/rules.d)

if(LV_BUILD_TESTS)
    lv_add_tests(lvplat_usb_tests
        SOURCES
            tests/UsbBackendTest.cpp
            tests/UsbDeviceLockTest.cpp
        DEPS lvplat_usbsim Qt6::Core
        LABELS sim)
endif()
