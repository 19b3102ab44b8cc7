# bench/imglib.cmake
