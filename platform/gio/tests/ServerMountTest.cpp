// What a failed GIO mount is reported as: the codes the folder windows tell apart.
#include "lvplat/ServerMount.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

namespace {

// Feeds a table of GIO error codes through mountResultOf and compares each result, without
// mounting anything. The last two rows cover codes that have no case of their own and so must give
// kMountFailed.
TEST(ServerMount, GioErrorsBecomeTheCodesTheWindowsTellApart)
{
    const struct
    {
        GIOErrorEnum error;
        std::int32_t result;
    } cases[] = {
        {G_IO_ERROR_ALREADY_MOUNTED, lv::plat::kMountAlreadyMounted},
        {G_IO_ERROR_CANCELLED, lv::plat::kMountUserCancelled},
        {G_IO_ERROR_FAILED_HANDLED, lv::plat::kMountUserCancelled},
        {G_IO_ERROR_TIMED_OUT, lv::plat::kMountNotResponding},
        {G_IO_ERROR_HOST_NOT_FOUND, lv::plat::kMountNotResponding},
        {G_IO_ERROR_HOST_UNREACHABLE, lv::plat::kMountNotResponding},
        {G_IO_ERROR_BUSY, lv::plat::kMountBusy},
        {G_IO_ERROR_PERMISSION_DENIED, lv::plat::kMountFailed},
        {G_IO_ERROR_FAILED, lv::plat::kMountFailed},
    };
    for (const auto& c : cases) {
        // Adds the GIO code to a failure's output, since every row shares the same EXPECT_EQ line.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(c.result, lv::plat::mountResultOf(c.error));
    }
}

}  // namespace
