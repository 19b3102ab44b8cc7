# bench/imglib.cmake: reduction and free rotation of a text-like A4 page, against Leptonica's
# reduction and rotation of the same bitmap (Leptonica is linked into this benchmark only).
lv_add_bench(lv_bench_imglib SOURCES ImgLibBench.cpp DEPS lvimg)
if(TARGET lv_bench_imglib)
    pkg_check_modules(LEPT REQUIRED IMPORTED_TARGET lept)
    target_link_libraries(lv_bench_imglib PRIVATE PkgConfig::LEPT)
endif()
