# bench/trace.cmake: cost of one trace record (WriteLog's text line and a small binary record),
# which every device and image path pays.
lv_add_bench(lv_bench_trace SOURCES TraceBench.cpp DEPS lvcore)
