# bench/pagefiles.cmake
