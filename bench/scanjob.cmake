# bench/scanjob.cmake: a 50-sheet two-sided stack from the in-process simulated 8830 into one PDF,
# in pages per second, and the share of device read, decode, page chain, JPEG and PDF.
lv_add_bench(lv_bench_scanjob SOURCES ScanJobBench.cpp DEPS lvcmdblock lvplat_usbsim lvsim lvtest)
if(TARGET lv_bench_scanjob)
    # the staged scanner resources of the application tests
    target_include_directories(lv_bench_scanjob PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/LvMonitor/app/include)
    target_compile_definitions(lv_bench_scanjob PRIVATE
        LV_ICC_DIR="${CMAKE_BINARY_DIR}/resources/icc")
    add_dependencies(lv_bench_scanjob lv_icc_profiles)
endif()
