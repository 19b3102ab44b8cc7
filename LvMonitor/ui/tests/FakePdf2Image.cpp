// A test PDF-to-images bundle on a full disk: every call answers -34 and makes no image.
#include "lvplat/Export.h"

#include <cstdint>

LV_EXPORT std::int32_t LvPDF2Images(const char* const*, std::uint32_t,
                                    void (*)(void* context, const char* path), void*)
{
    return -34;
}
