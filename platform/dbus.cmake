# platform/dbus.cmake: the session bus (one instance per user, requests from other
# applications) and logind's power and session messages on the system bus (Qt DBus).
lv_add_library(lvplat_dbus
    SOURCES
        src/DBusRequests.cpp
        src/Logind.cpp
        src/SingleInstance.cpp
    DEPS lvplat lvplat_qt
    PRIVATE_DEPS Qt6::DBus Qt6::Core)
set_target_properties(lvplat_dbus PROPERTIES AUTOMOC ON)
