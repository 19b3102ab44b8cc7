# bench/labelling.cmake
