# bench/cropdetect.cmake: the page crop on an A4 300-dpi colour page, against unpaper's deskew
# and border detection on the same page, run as a process.
lv_add_bench(lv_bench_cropdetect SOURCES CropDetectBench.cpp DEPS lvcrop_page lvcrop_testpages lvplat)
