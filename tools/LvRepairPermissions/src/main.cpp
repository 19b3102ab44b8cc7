// LvRepairPermissions: no arguments; prints its result as a bare number and exits with it.
#include "lvrepair/RepairPermissions.h"

#include <cstdio>

int main()
{
    const std::int32_t result = lv::tools::RepairPermissions();
    std::printf("%d", static_cast<int>(result));
    return static_cast<int>(result);
}
