# platform/loop.cmake: sources and tests of this area.
