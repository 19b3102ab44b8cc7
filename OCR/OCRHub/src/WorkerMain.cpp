// The recognition worker program: reads pages for the searchable run that started it, with
// an instance of the OCR control library and its engine of its own. Its one argument is
// the job's language (an OcrLangId).
#include "PageWorkers.h"

#include "lvplat/Allocator.h"
#include "lvplat/Errors.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    char* end = nullptr;
    const long language = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || language < 0 || language > 255) {
        return 2;
    }
    // one page after another, as in the manager: page buffers stay with the heap
    (void)lv::plat::reusePageBuffers();
    return lv::guardCall("runPageWorker", 1,
                         [&] { return lv::ocr::runPageWorker(static_cast<int>(language)); });
}
