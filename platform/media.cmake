# platform/media.cmake: sources and tests of this area.
