# platform/apps.cmake: sources and tests of this area.
