// Fuzz target: the request record other processes send over the session bus.
#include "lvapp/ExtAppRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto record = lv::app::readParamsStruct({data, size});
    if (!record) {
        return 0;
    }
    for (const char(*field)[256] : {&record->szBundleID, &record->szAppPath, &record->szPath}) {
        if (lv::app::fieldString(*field).size() >= sizeof *field) {
            std::abort();  // a string must end inside its field
        }
    }
    return 0;
}
