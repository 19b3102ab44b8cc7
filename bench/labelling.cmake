# bench/labelling.cmake: labelling of a text-like A4 page, against Leptonica's connected
# components on the same bitmap (Leptonica is linked into this benchmark only).
lv_add_bench(lv_bench_labelling SOURCES LabellingBench.cpp DEPS lvimg)
if(TARGET lv_bench_labelling)
    pkg_check_modules(LEPT REQUIRED IMPORTED_TARGET lept)
    target_link_libraries(lv_bench_labelling PRIVATE PkgConfig::LEPT)
endif()
