# bench/pagefiles.cmake: JPEG compression and decoding, PDF pages, free rotation and thumbnails
# of one A4 300-dpi colour page and one 1-bit page, with the ratios the page writers promise.
lv_add_bench(lv_bench_pagefiles SOURCES PageFilesBench.cpp DEPS lvcore)
