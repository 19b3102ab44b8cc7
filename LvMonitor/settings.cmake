# LvMonitor/settings.cmake: the settings store, profiles, application lists, extension
# applications and their descriptions, destination profiles, carrier-sheet settings.
target_sources(lvcore PRIVATE
    src/AppState.cpp
    src/PreferenceDomain.cpp
    src/NConfigMethods.cpp
    src/Profiles.cpp
    src/AppLists.cpp
    src/ExtAppList.cpp
    src/ExtAppConfig.cpp
    src/DestinationProfiles.cpp
    src/CarrierSheetSettings.cpp)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcore_settings_tests
        SOURCES
            tests/SettingsTest.cpp
            tests/ProfilesTest.cpp
            tests/AppListsTest.cpp
            tests/ExtAppTest.cpp
            tests/CarrierSheetTest.cpp
        DEPS lvcore)
endif()
