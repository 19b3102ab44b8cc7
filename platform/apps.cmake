# platform/apps.cmake: application registry and launching, shared libraries, file access.
target_sources(lvplat PRIVATE
    src/AppRegistry.cpp
    src/CommandRunner.cpp
    src/DynamicLibrary.cpp
    src/FileAccess.cpp
    src/FileOwner.cpp
    src/Launcher.cpp
    src/Spawn.cpp)
target_link_libraries(lvplat PUBLIC ${CMAKE_DL_LIBS})

if(LV_BUILD_TESTS)
    lv_add_tests(lvplat_apps_tests
        SOURCES tests/AppRegistryTest.cpp tests/CommandRunnerTest.cpp
        DEPS lvplat)
    # The fixture applications, also when the test runs without LV_TESTDATA set.
    target_compile_definitions(lvplat_apps_tests PRIVATE
        LV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
endif()
