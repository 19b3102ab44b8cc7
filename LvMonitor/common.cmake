# LvMonitor/common.cmake: sources and tests of this area.
