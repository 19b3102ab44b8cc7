# platform/pdf.cmake: reading finished PDF files, joining their pages, document information.
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)

lv_add_library(lvplat_pdf
    SOURCES src/PdfDocument.cpp
    DEPS lvplat
    PRIVATE_DEPS PkgConfig::QPDF)
# the library's headers without its old pointer type
target_compile_definitions(lvplat_pdf PRIVATE POINTERHOLDER_TRANSITION=4)

if(LV_BUILD_TESTS)
    lv_add_tests(lvplat_pdf_tests
        SOURCES tests/PdfDocumentTest.cpp
        DEPS lvplat_pdf)
endif()
