# ImgFrmwk/labelling.cmake: sources and tests of this area.
