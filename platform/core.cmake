# platform/core.cmake: sources and tests of this area.
# Property lists, atomic file replacement, strings tables, system log and alert port.
target_sources(lvplat PRIVATE
    src/AtomicFile.cpp
    src/PropertyList.cpp)
target_link_libraries(lvplat PRIVATE PkgConfig::PLIST)

if(LV_BUILD_TESTS)
    lv_add_tests(lvplat_core_tests
        SOURCES
            tests/AtomicFileTest.cpp
            tests/PropertyListTest.cpp
        DEPS lvplat)
endif()
