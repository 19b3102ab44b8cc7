# ImgFrmwk/bitmap.cmake: the bitmap class, drawing, rotation, BMP files, copying and measurement.
target_sources(lvimg PRIVATE
    src/CABitmap.cpp
    src/BitmapPixels.cpp
    src/BitmapRotate.cpp
    src/FixedPoint.cpp
    src/BmpWriter.cpp
    src/BitmapConvert.cpp
    src/BitmapReduce.cpp
    src/BitmapMeasure.cpp)
# the quarter turns read the injected clock for their time-out
target_link_libraries(lvimg PUBLIC lvplat)

if(LV_BUILD_TESTS)
    lv_add_tests(lvimg_bitmap_tests
        SOURCES
            tests/BitmapTest.cpp
            tests/BitmapDrawTest.cpp
            tests/BitmapRotateTest.cpp
            tests/BmpWriterTest.cpp
            tests/BitmapConvertTest.cpp
        DEPS lvimg Qt6::Gui)
endif()
