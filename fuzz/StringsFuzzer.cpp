// Fuzz target: Localizable.strings tables as the bundles bring them.
#include "FuzzFile.h"

#include "lvplat/Strings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lv::plat::StringsTable table;
    if (table.load(lv::fuzz::scratch().write("Localizable.strings", data, size)) == 0) {
        (void)table.lookup("OrvLvMon");
    }
    return 0;
}
