#include "lvplat/AlertPort.h"

#include <gtest/gtest.h>

namespace {

using lv::plat::AlertRequest;
using lv::plat::AlertStyle;
using lv::plat::RecordingAlertPort;

TEST(AlertPort, InstalledPortGetsAlertsAndAnswersAsScripted)
{
    lv::plat::AlertPort* defaultPort = &lv::plat::alertPort();
    ASSERT_NE(nullptr, dynamic_cast<RecordingAlertPort*>(defaultPort));

    RecordingAlertPort port;
    port.answerWith({2, 3});
    lv::plat::setAlertPort(&port);
    AlertRequest request{AlertStyle::Caution, "OrvLvMon", "message", {"OK", "Cancel"}, "Help"};
    EXPECT_EQ(2, lv::plat::alertPort().run(request));
    EXPECT_EQ(3, lv::plat::alertPort().run(request));
    EXPECT_EQ(1, lv::plat::alertPort().run(request));  // script used up
    lv::plat::setAlertPort(nullptr);

    ASSERT_EQ(3u, port.requests().size());
    EXPECT_EQ("message", port.requests()[0].message);
    EXPECT_EQ(AlertStyle::Caution, port.requests()[0].style);
    EXPECT_EQ("Help", port.requests()[0].helpPage);
    EXPECT_EQ(defaultPort, &lv::plat::alertPort());
}

}  // namespace
