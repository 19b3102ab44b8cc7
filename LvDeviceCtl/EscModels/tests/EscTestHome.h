// A temporary home with an open trace ring and a manual clock, for the ESC buffer and
// imaging tests: every trace record and event the code writes lands in the test's own ring.
#pragma once

#include "lvcore/TraceLog.h"
#include "lvplat/Paths.h"
#include "lvplat/SharedMemory.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

class EscTestHome : public ::testing::Test
{
protected:
    EscTestHome()
    {
        dwTrcOnOffFlg = kTraceFlagsAllOn;
        InitLog();
    }
    ~EscTestHome() override
    {
        TerminateLog();
        for (const char* base : {"lvlogbuf.semlock0001", "lvlogbuf.Fulllock0001"}) {
            lv::plat::NamedSemaphore::remove(lv::paths::sharedName(base));
        }
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
};
