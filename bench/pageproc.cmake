# bench/pageproc.cmake: colour and blank judgements, gamma, unsharp masking and error diffusion
# of one A4 300-dpi colour page, each as a multiple of one plain pass over its pixels.
lv_add_bench(lv_bench_pageproc SOURCES PageProcBench.cpp DEPS lvpageproc lvimg_testpages)
