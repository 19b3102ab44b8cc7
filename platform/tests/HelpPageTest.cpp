// Help pages go to xdg-open without waiting for it: a browser kept in the foreground until the
// user closes it leaves the caller free, and what xdg-open could not show is logged and told
// the user in a notice.
#include "lvplat/HelpPage.h"

#include "lvplat/AlertPort.h"
#include "lvplat/SysLog.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HelpPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_bin);
        std::ofstream(m_page) << "<html/>";
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        setenv("PATH", (m_bin.string() + ":" + m_oldPath).c_str(), 1);
        lv::plat::setConsoleForTesting(&m_console);
    }

    void TearDown() override
    {
        lv::plat::waitForHelpPagesForTesting();
        lv::plat::setConsoleForTesting(nullptr);
        setenv("PATH", m_oldPath.c_str(), 1);
    }

    // An xdg-open that notes its target and then runs `rest` (shell lines).
    void writeXdgOpen(const std::string& rest)
    {
        std::ofstream(m_bin / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_notes.string() << "'\n"
            << rest;
        fs::permissions(m_bin / "xdg-open", fs::perms::owner_all);
    }

    std::vector<std::string> notes() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_notes);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static std::string consoleText(const lv::plat::RecordingSysLog& console)
    {
        std::string text;
        for (const auto& e : console.entries()) {
            text += e.line + "\n";
        }
        return text;
    }

    lv::test::TempHome m_home;
    fs::path m_bin = m_home.root() / "bin";
    fs::path m_notes = m_home.root() / "xdg-open.notes";
    fs::path m_page = m_home.root() / "help page.html";
    std::string m_oldPath;
    lv::plat::RecordingSysLog m_console;
};

TEST_F(HelpPage, ABrowserThatStaysOpenLeavesTheCallerFree)
{
    // Each xdg-open stays until the test writes a line to the gate, as a browser run in the
    // foreground stays until its window is closed. The gate is open for writing here, so the
    // browsers wait on its lines (and end when this test does, however it ends).
    const fs::path gate = m_home.root() / "gate";
    ASSERT_EQ(0, ::mkfifo(gate.c_str(), 0600));
    const int gateFd = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gateFd, 0);
    writeXdgOpen("read line < '" + gate.string() + "'\nprintf 'closed\\n' >> '" + m_notes.string() +
                 "'\n");

    // two pages while both browsers stay open: neither call waits for one
    EXPECT_EQ(0, lv::plat::openHelpFile(m_page, nullptr));
    EXPECT_EQ(0, lv::plat::openHelpFile(m_page, nullptr));

    ASSERT_EQ(2, ::write(gateFd, "\n\n", 2));
    lv::plat::waitForHelpPagesForTesting();
    ::close(gateFd);
    std::vector<std::string> lines = notes();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ((std::vector<std::string>{m_page.string(), m_page.string(), "closed", "closed"}),
              lines);
    EXPECT_EQ("", consoleText(m_console)) << "both were shown";
}

TEST_F(HelpPage, AnAnchorIsDroppedWhenRefusedAndWhatCannotBeShownIsLoggedAndTold)
{
    const std::string url = "file://" + m_home.root().string() + "/help%20page.html#a%20b";
    const std::string page = m_page.string();
    const std::string refuseAnchors = "case \"$1\" in *'#'*) exit 1;; esac\nexit 0\n";
    const std::string refuseAll = "exit 3\n";
    const struct
    {
        const char* what;
        const std::string* script;  // null: no xdg-open on PATH
        fs::path file;
        const char* anchor;
        std::int32_t code;
        std::vector<std::string> targets;
        std::string logged;  // "" when nothing is
    } cases[] = {
        {"anchor refused", &refuseAnchors, m_page, "a b", 0, {url, page}, ""},
        {"nothing shown, anchor",
         &refuseAll,
         m_page,
         "a b",
         0,
         {url, page},
         "could not show " + page + " (exit status 3)"},
        {"nothing shown",
         &refuseAll,
         m_page,
         nullptr,
         0,
         {page},
         "could not show " + page + " (exit status 3)"},
        {"no xdg-open", nullptr, m_page, "a b", -4960, {}, "could not be started to show " + page},
        {"no page",
         &refuseAll,
         m_home.root() / "gone.html",
         nullptr,
         -43,
         {},
         "no help page " + (m_home.root() / "gone.html").string()},
    };
    for (const auto& c : cases) {
        fs::remove(m_bin / "xdg-open");
        fs::remove(m_notes);
        lv::plat::RecordingSysLog console;
        lv::plat::setConsoleForTesting(&console);
        lv::plat::RecordingAlertPort notices;
        lv::plat::setAlertPort(&notices);
        if (c.script) {
            writeXdgOpen(*c.script);
        } else {
            setenv("PATH", m_bin.c_str(), 1);  // not the system's either
        }
        EXPECT_EQ(c.code, lv::plat::openHelpFile(c.file, c.anchor)) << c.what;
        lv::plat::waitForHelpPagesForTesting();
        lv::plat::setAlertPort(nullptr);
        setenv("PATH", (m_bin.string() + ":" + m_oldPath).c_str(), 1);
        EXPECT_EQ(c.targets, notes()) << c.what;
        // a page not shown is told once, naming the page; a page shown is not
        const std::vector<lv::plat::AlertRequest> told = notices.requests();
        ASSERT_EQ(c.logged.empty() ? 0u : 1u, told.size()) << c.what;
        if (!told.empty()) {
            EXPECT_NE(std::string::npos, told[0].message.find(c.file.string())) << c.what;
            EXPECT_TRUE(told[0].buttons.empty()) << c.what << ": a notice asks nothing";
        }
        lv::plat::setConsoleForTesting(&m_console);
        const std::string logged = consoleText(console);
        if (c.logged.empty()) {
            EXPECT_EQ("", logged) << c.what;
        } else {
            EXPECT_NE(std::string::npos, logged.find(c.logged)) << c.what << ": " << logged;
        }
    }
}

}  // namespace
