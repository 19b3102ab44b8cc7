# LvMonitor/notify.cmake: sources and tests of this area.
