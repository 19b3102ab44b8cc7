# LvMonitor/trace.cmake: the trace ring, trace dumps, system-log events and the ring reader.
target_sources(lvcore PRIVATE
    src/SysLogEvents.cpp
    src/TraceDump.cpp
    src/TraceLog.cpp
    src/TraceReader.cpp)

# The named semaphores, the shared mapping and the process facts the trace needs come from
# the platform layer, the only place that includes the system headers.
target_sources(lvplat PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/src/ProcessInfo.cpp
    ${PROJECT_SOURCE_DIR}/platform/src/SharedMemory.cpp)

if(LV_BUILD_TESTS)
    lv_add_tests(lvcore_trace_tests
        SOURCES
            tests/TraceDumpTest.cpp
            tests/TraceLogTest.cpp
        DEPS lvcore)
endif()
