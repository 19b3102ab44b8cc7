# bench/trace.cmake
