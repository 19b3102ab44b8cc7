# ImgFrmwk/bitmap.cmake: sources and tests of this area.
