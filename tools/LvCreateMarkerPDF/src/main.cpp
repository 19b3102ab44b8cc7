// LvCreateMarkerPDF <source PDF> <attribute list> [<destination PDF>]: sets the document
// information of the PDF from the list; the exit status tells the outcome (nothing printed).
#include "lvmarkerpdf/CreateMarkerPdf.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return lv::tools::CreateMarkerPdf(args);
}
