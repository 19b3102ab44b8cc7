# bench/rotation.cmake: the rotation library's deskew and quarter turn of an A4 300-dpi colour
# page against the page services' own turns and one copying pass.
lv_add_bench(lv_bench_rotation SOURCES RotationBench.cpp DEPS ippwrap_core lvcore)
