/*
 * Checks how alerts reach the installed port and what is answered when nobody is there to answer.
 * The first test swaps a scripted recording port in for the default one, runs alerts through
 * alertPort() and puts the default back. The second compares unansweredButton with the answer of
 * TextAlertPort for the same requests, and reads back what the text port wrote.
 */
#include "lvplat/AlertPort.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using lv::plat::AlertRequest;
using lv::plat::AlertStyle;
using lv::plat::RecordingAlertPort;

TEST(AlertPort, InstalledPortGetsAlertsAndAnswersAsScripted)
{
    lv::plat::AlertPort* defaultPort = &lv::plat::alertPort();
    // The test program's default port records too, so an alert raised here waits for nobody.
    ASSERT_NE(nullptr, dynamic_cast<RecordingAlertPort*>(defaultPort));

    RecordingAlertPort port;
    port.answerWith({2, 3});
    lv::plat::setAlertPort(&port);
    AlertRequest request{AlertStyle::Caution, "OrvLvMon", "message", {"OK", "Cancel"}, "Help"};
    EXPECT_EQ(2, lv::plat::alertPort().run(request));
    EXPECT_EQ(3, lv::plat::alertPort().run(request));
    EXPECT_EQ(1, lv::plat::alertPort().run(request));  // script used up
    // Null brings the default port back; without it alertPort() would keep pointing at a local
    // object after the test.
    lv::plat::setAlertPort(nullptr);

    ASSERT_EQ(3u, port.requests().size());
    EXPECT_EQ("message", port.requests()[0].message);
    EXPECT_EQ(AlertStyle::Caution, port.requests()[0].style);
    EXPECT_EQ("Help", port.requests()[0].helpPage);
    EXPECT_EQ(defaultPort, &lv::plat::alertPort());
}

// Without anyone to answer, a notice gets its OK and a question the answer that keeps
// things as they are: never the default button of "Delete the scanned files?".
TEST(AlertPort, AnAlertNobodyAnswersNeverTakesTheDefaultOfAQuestion)
{
    // Buttons count from 1, and an escape of 0 names none. Without one, a single button or none
    // gives 1 and several give 2.
    const struct
    {
        const char* name;
        std::vector<std::string> buttons;
        int escape;
        int answer;
    } cases[] = {
        {"notice", {"OK"}, 0, 1},
        {"no buttons named", {}, 0, 1},
        {"yes or no", {"Yes", "No"}, 0, 2},
        {"yes, no or cancel", {"Yes", "No", "Cancel"}, 0, 2},
        {"its Esc button", {"Yes", "No", "Cancel"}, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertRequest request;
        request.title = "Title";
        request.message = "Delete the scanned files?";
        request.buttons = c.buttons;
        request.escapeButton = c.escape;
        EXPECT_EQ(c.answer, lv::plat::unansweredButton(request));
        std::FILE* sink = std::tmpfile();
        ASSERT_NE(nullptr, sink);
        EXPECT_EQ(c.answer, lv::plat::TextAlertPort(sink).run(request));
        // Back to the start, as the same stream is now read.
        std::rewind(sink);
        char line[64] = {};
        ASSERT_NE(nullptr, std::fgets(line, sizeof line, sink));
        EXPECT_STREQ("Title\n", line);  // what the alert says goes to the stream
        std::fclose(sink);
    }
}

}  // namespace
