# platform/loop.cmake: the main loop, notification centre and notification queue over the
# Qt Core event loop. The headers stay free of Qt, so code without Qt can use them.
lv_add_library(lvplat_qt
    SOURCES
        src/MainLoop.cpp
        src/NotificationCenter.cpp
        src/NotificationQueue.cpp
    DEPS lvplat
    PRIVATE_DEPS Qt6::Core)

if(LV_BUILD_TESTS)
    lv_add_tests(lvplat_loop_tests
        SOURCES tests/MainLoopTest.cpp tests/NotificationQueueTest.cpp
        DEPS lvplat_qt Qt6::Core
        LABELS threads)
endif()
