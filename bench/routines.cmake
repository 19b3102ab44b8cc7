# bench/routines.cmake: gray-to-mono binarisation, Otsu and skew measurement on an A4 300-dpi
# page, against Leptonica's Otsu adaptive threshold, Sauvola binarisation and skew finding on
# the same page (Leptonica is linked into this benchmark only).
lv_add_bench(lv_bench_routines SOURCES RoutinesBench.cpp DEPS lvimg lvimg_testpages)
if(TARGET lv_bench_routines)
    if(NOT TARGET PkgConfig::LEPT)
        pkg_check_modules(LEPT REQUIRED IMPORTED_TARGET lept)
    endif()
    target_link_libraries(lv_bench_routines PRIVATE PkgConfig::LEPT)
endif()
