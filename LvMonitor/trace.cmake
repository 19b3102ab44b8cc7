# LvMonitor/trace.cmake: sources and tests of this area.
