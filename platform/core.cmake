# platform/core.cmake: sources and tests of this area.
