# LvMonitor/pagefiles.cmake: sources and tests of this area.
