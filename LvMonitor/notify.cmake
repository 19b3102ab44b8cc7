# LvMonitor/notify.cmake: monitor notifications, from device threads to the user interface.
target_sources(lvcore PRIVATE src/MonitorNotification.cpp)
target_link_libraries(lvcore PUBLIC lvplat_qt)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcore_notify_tests
        SOURCES tests/MonitorNotificationTest.cpp
        DEPS lvcore Qt6::Core
        LABELS threads)
endif()
