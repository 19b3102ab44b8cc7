// The e-mail destination's run without its window: the hard limits of MailRelay's entry
// (count and size, on sparse files), the Zarer Aror's entry without them, the window-less
// send to the recording client with its attachment copies, the keep setting, a folder of
// its own per send, the clean-up of old copies, the size question, and a run the Zarer Aror
// started ending only on its answer.
#include "MailFixture.h"
#include "ViewerFixture.h"

#include "lvdesttest/DeleteQuestion.h"
#include "lvdesttest/FakeHopdeck.h"
#include "lvmail/STMMainController.h"
#include "lvplat/Clock.h"
#include "lvplat/Paths.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TimeScale.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace lv::mail;
using lv::mailtest::MailFixture;

constexpr std::uint64_t kMiB = 1024 * 1024;

class ParcelTest : public MailFixture
{
protected:
    ParcelTest() { lv::viewer::test::ensureApplication(); }
};

struct LimitCase
{
    const char* name;
    int files;
    std::uint64_t bytes;
    const char* refusal;  // null: accepted
    const char* argument;
};

class ParcelLimits : public ParcelTest, public ::testing::WithParamInterface<LimitCase>
{
};

// MailRelay's entry refuses more than ten files or 20 MiB before anything shows; the files
// that pass go out at once (STMPreview 0).
TEST_P(ParcelLimits, MailRelaysEntryChecksCountAndSizeFirst)
{
    const LimitCase& c = GetParam();
    writeSettingFile(1, 0, 1, 10);
    const std::vector<std::string> files = makeScans(c.files, c.bytes);
    m_alerts.answerWith({1, 2});  // the refusal's button, then "No" to deleting the scans
    STMParcel parcel(host());
    const std::uint32_t rc = parcel.initial(&files, 1);
    if (c.refusal != nullptr) {
        EXPECT_EQ(kLimitBroken, rc);
        ASSERT_EQ(2u, shown().size());
        EXPECT_EQ(message(c.refusal, {c.argument}), shown()[0]);
        EXPECT_EQ(message("STM_MSG_FOLDERINFO", {scans().string()}), shown()[1]);
        EXPECT_TRUE(clientArguments().empty()) << "nothing is sent";
        EXPECT_EQ(nullptr, parcel.mainController()->window()) << "no window";
        for (const std::string& f : files) {
            EXPECT_TRUE(fs::exists(f)) << "No keeps the scans";
        }
        EXPECT_EQ(1, m_terminated);
    } else {
        EXPECT_EQ(kEntryDone, rc);
        for (const std::string& text : shown()) {  // at most the size question (answered Yes)
            EXPECT_EQ(message("STM_MSG_ATTACHFIlEINFO", {"10", "20.00"}), text);
        }
        EXPECT_EQ(static_cast<std::size_t>(c.files), attachments().size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ParcelLimits,
    ::testing::Values(LimitCase{"ElevenFiles", 11, 1100, "VURUVIZUDO_FILE_TOO_MANY", "10"},
                      LimitCase{"TenFiles", 10, 1000, nullptr, nullptr},
                      LimitCase{"JustUnder20MiB", 2, 20 * kMiB - 1, nullptr, nullptr},
                      LimitCase{"Exactly20MiB", 2, 20 * kMiB, "VURUVIZUDO_FILE_TOO_LAGER", "20"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ParcelTest, TheZarerArorsEntryTakesElevenFilesAndOpWndTwoDoesNothing)
{
    writeSettingFile(1, 0, 1, 10);
    const std::vector<std::string> files = makeScans(11);
    STMParcel parcel(host());
    QWidget* window = nullptr;
    EXPECT_EQ(kEntryDone, parcel.initial(&files, 1, &window));
    EXPECT_EQ(11u, attachments().size());

    STMParcel other(host());
    EXPECT_EQ(kEntryDone, other.initial(&files, 2));
    EXPECT_EQ(nullptr, other.mainController());
    EXPECT_EQ(nullptr, other.configController());
    EXPECT_TRUE(shown().empty());
}

struct KeepCase
{
    const char* name;
    int keep;
};

class ParcelKeep : public ParcelTest, public ::testing::WithParamInterface<KeepCase>
{
};

// Without the window each scan goes to the client as a copy under its own name in a stamp
// folder; the copies are still there once the client has returned (it reads them later),
// the scans go unless kept, and MailRelay ends.
TEST_P(ParcelKeep, TheWindowlessSendHandsOverCopiesThatStay)
{
    writeSettingFile(1, 0, GetParam().keep, 10);
    const std::vector<std::string> files = makeScans(3);
    STMParcel parcel(host());
    ASSERT_EQ(kEntryDone, parcel.initial(&files, 1));
    const std::vector<std::string> sent = attachments();
    ASSERT_EQ(3u, sent.size());
    const fs::path folder = parcel.mainController()->lastCopyFolder();
    EXPECT_EQ(copiesFolder(), folder.parent_path());
    EXPECT_TRUE(isStampFolderName(folder.filename().string())) << folder;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(folder / fs::path(files[i]).filename(), fs::path(sent[i]));
        EXPECT_TRUE(fs::exists(sent[i])) << "the copy stays for the client";
        EXPECT_EQ(GetParam().keep == 1, fs::exists(files[i]));
    }
    EXPECT_GE(m_terminated, 1);
    EXPECT_TRUE(shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Keep, ParcelKeep,
                         ::testing::Values(KeepCase{"KeepOff", 0}, KeepCase{"KeepOn", 1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ParcelTest, TwoSendsInOneSecondUseTwoFoldersAndTheCleanUpKeepsWhatIsNotOld)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock installed(clock);
    writeSettingFile(1, 0, 1, 10);
    const std::vector<std::string> files = makeScans(1);
    STMParcel first(host());
    ASSERT_EQ(kEntryDone, first.initial(&files, 1));
    STMParcel second(host());
    ASSERT_EQ(kEntryDone, second.initial(&files, 1));
    const fs::path a = first.mainController()->lastCopyFolder();
    const fs::path b = second.mainController()->lastCopyFolder();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.filename().string() + " 2", b.filename().string());
    EXPECT_TRUE(fs::exists(a / "scan1.pdf"));
    EXPECT_TRUE(fs::exists(b / "scan1.pdf"));

    // folders named for three and for two days ago, and names that are not ours
    const auto stamp = [&](std::chrono::hours ago) {
        const std::time_t t = std::chrono::system_clock::to_time_t(clock.wallNow() - ago);
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return std::string(text);
    };
    const fs::path old = copiesFolder() / stamp(std::chrono::hours{72});
    const fs::path recent = copiesFolder() / stamp(std::chrono::hours{48});
    for (const fs::path& p : {old, recent, copiesFolder() / ".x", copiesFolder() / "0000 notes",
                              copiesFolder() / "1999-01-01 report"}) {
        fs::create_directories(p);
        std::ofstream(p / "f") << "x";
    }
    STMMainController controller(host(), false);
    controller.deleteTempFiles2DaysBefore();
    EXPECT_FALSE(fs::exists(old));
    for (const fs::path& p : {recent, copiesFolder() / ".x", copiesFolder() / "0000 notes",
                              copiesFolder() / "1999-01-01 report"}) {
        EXPECT_TRUE(fs::exists(p / "f")) << p;
    }
    EXPECT_TRUE(fs::exists(a / "scan1.pdf"));
    EXPECT_TRUE(fs::exists(b / "scan1.pdf"));
}

// Above the size limit the user is asked with the limit and the total (two decimals); No
// sends nothing and offers to delete the scans, Yes sends.
TEST_F(ParcelTest, TheSizeQuestionNamesLimitAndTotalAndDecides)
{
    writeSettingFile(1, 0, 1, 1);
    const std::vector<std::string> files = makeScans(2, 3355443);  // 3.20 MB
    m_alerts.answerWith({2, 2});                                   // No to the size, No to deleting
    STMParcel declined(host());
    ASSERT_EQ(kEntryDone, declined.initial(&files, 1));
    ASSERT_EQ(2u, shown().size());
    EXPECT_EQ(message("STM_MSG_ATTACHFIlEINFO", {"1", "3.20"}), shown()[0]);
    EXPECT_EQ(message("STM_MSG_FOLDERINFO", {scans().string()}), shown()[1]);
    EXPECT_EQ("", lv::desttest::keysThatDelete(m_alerts.requests()[1], message("YES_BUTTON")));
    EXPECT_TRUE(clientArguments().empty());

    m_alerts.answerWith({1});
    STMParcel accepted(host());
    ASSERT_EQ(kEntryDone, accepted.initial(&files, 1));
    EXPECT_EQ(2u, attachments().size());
}

// Started by the Zarer Aror (LaunchMode 2) the run reports its code over the session bus
// and ends only when the manager's Zarer Aror answers; MailRelay is not ended at once.
TEST_F(ParcelTest, AZarerArorRunEndsOnItsAnswer)
{
    const std::string manager = "jp.co.orv.Lumivane.T" + std::to_string(getpid());
    fs::create_directories(lv::paths::mainBundle() / "Contents");
    ASSERT_EQ(0, lv::plist::writeFile(lv::paths::mainBundle() / "Contents/Info.plist",
                                      lv::plist::Value(lv::plist::Dict{
                                          {"CFBundleIdentifier", lv::plist::Value(manager)}})));
    lv::desttest::FakeHopdeck hopdeck(false, manager);
    ASSERT_TRUE(hopdeck.listening());
    writeSettingFile(2, 0, 1, 10);
    const std::vector<std::string> files = makeScans(2);
    STMParcel parcel(host());
    ASSERT_EQ(kEntryDone, parcel.initial(&files, 1));
    EXPECT_EQ(2u, attachments().size());
    const auto limit =
        std::chrono::steady_clock::now() + lv::test::scaled(std::chrono::milliseconds{10000});
    while (hopdeck.reports().empty() && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_EQ(1u, hopdeck.reports().size());
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ(kMailRelayBundleId, hopdeck.reports()[0].bundleId);
    EXPECT_EQ(0, m_terminated);
    ASSERT_TRUE(hopdeck.answer());
    while (m_terminated == 0 && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(1, m_terminated);
}

}  // namespace
