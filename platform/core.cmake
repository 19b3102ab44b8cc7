# platform/core.cmake: sources and tests of this area.
# Property lists, atomic file replacement, strings tables, system log and alert port.
target_sources(lvplat PRIVATE
    src/AlertPort.cpp
    src/AtomicFile.cpp
    src/PropertyList.cpp
    src/Strings.cpp
    src/SysLog.cpp)
target_link_libraries(lvplat PRIVATE PkgConfig::PLIST)

if(LV_BUILD_TESTS)
    lv_add_tests(lvplat_core_tests
        SOURCES
            tests/AlertPortTest.cpp
            tests/AtomicFileTest.cpp
            tests/PropertyListTest.cpp
            tests/StringsTest.cpp
            tests/SysLogTest.cpp
        DEPS lvplat)
endif()
