# bench/pipeline.cmake: a 50-sheet duplex stack from the simulated 8830 into one PDF, with pages
# per second and the share of each stage (device read, decode, chain, JPEG, PDF).
lv_add_bench(lv_bench_pipeline SOURCES PipelineBench.cpp DEPS lvcmdblock lvplat_usbsim lvsim)
if(TARGET lv_bench_pipeline)
    add_dependencies(lv_bench_pipeline lv_icc_profiles)
    target_compile_definitions(lv_bench_pipeline PRIVATE
        LV_ICC_DIR="${CMAKE_BINARY_DIR}/resources/icc")
endif()
