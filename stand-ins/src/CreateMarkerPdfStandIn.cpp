// Stand-in for the PDF document-attribute writer until it is built: it checks its
// arguments as the tool does and then reports that writing failed (exit status 3). It
// never touches the source or the destination.
#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: LvCreateMarkerPDF <source PDF> <attribute plist> [<destination PDF>]\n");
        return 1;
    }
    std::error_code ec;
    if (!std::filesystem::exists(argv[1], ec) || !std::filesystem::exists(argv[2], ec)) {
        return 1;
    }
    std::fprintf(stderr,
                 "LvCreateMarkerPDF: the attribute writer is not available in this build\n");
    return 3;
}
