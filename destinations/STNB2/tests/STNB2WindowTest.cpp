// The note document destination's windows offscreen: the settings window lists the
// languages with their flags, greys its choices with searchable PDF off, saves on OK and
// tells its opener it closed; the waiting and recognition progress windows as a run shows
// them. Screenshots are kept as artefacts.
#include "NoteFixture.h"
#include "ViewerFixture.h"

#include "lvdesttest/LanguageFlags.h"
#include "lvplat/NotificationCenter.h"
#include "lvstnb2/STNB2Bundle.h"
#include "lvstnb2/STNB2ConfigWndController.h"
#include "lvstnb2/STNB2Windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;
using lv::stnb2::STNB2ConfigWndController;
using namespace lv::stnb2test;

// The settings record is global to the process, so the destructor frees it after each test. A test
// may then end with the record still loaded, as after a failed assertion, without handing its
// values to the next one.
class STNB2Windows : public NoteFixture
{
protected:
    STNB2Windows() { lv::viewer::test::ensureApplication(); }
    ~STNB2Windows() override { lv::stnb2::freeSettingInfo(); }
};

// Works without the NoteFixture, so it brings its own temporary home and its own strings table.
TEST(STNB2Languages, TheListComesFromTheStringsTableAndUnknownIdsAreEnglish)
{
    lv::test::TempHome home;
    const fs::path main =
        home.root() / "root/Lumivane Manager.app/Contents/Resources/English.lproj";
    fs::create_directories(main);
    // The ids are read from ELang_1 upwards: 10 and 11 are kept, 17 has no entry of its own and
    // turns into English (10), and the 0 in ELang_4 ends the list, so the 12 after it must not
    // show up. JLang_1 is there for the second call, where mask 4 selects the other key family.
    std::ofstream(main / "Localizable.strings")
        << "\"ELang_1\" = \"10\";\n\"ELang_2\" = \"11\";\n\"ELang_3\" = \"17\";\n"
           "\"ELang_4\" = \"0\";\n\"ELang_5\" = \"12\";\n\"JLang_1\" = \"1\";\n";
    lv::dest::resetLocalStringsForTesting();
    EXPECT_EQ(
        (std::vector<lv::stnb2::LanguageEntry>{{10, "en.png"}, {11, "de.png"}, {10, "en.png"}}),
        lv::stnb2::languageEntries(2));
    EXPECT_EQ((std::vector<lv::stnb2::LanguageEntry>{{1, "jp.png"}}),
              lv::stnb2::languageEntries(4));
    // Reset again so that later tests don't work with this short table once its temporary home is
    // gone.
    lv::dest::resetLocalStringsForTesting();
}

TEST_F(STNB2Windows, SettingsWindowSavesItsChoicesOnOKAndTellsTheZarerAror)
{
    lv::dest::resetLocalStringsForTesting();
    lv::desttest::stagePictures();
    // Language 12 is what the window must preselect as French. PDFPages 3 and launch mode 2 are
    // there to be found unchanged after saving.
    writeSettings(2, Dict{{"PDFPages", 3}}, Dict{{"OCR", 0}, {"PDFLagOCR", 12}});
    std::vector<std::pair<std::string, std::string>> told;
    // The opener decides which notification name is sent on closing. The mask of 2 must match the
    // one given to languageEntries below, or the flags would be compared with another list.
    STNB2ConfigWndController controller(
        STNB2ConfigWndController::OpenedBy::ZarerAror, [] { return 2; },
        [&](const char* name, const std::string& object) { told.emplace_back(name, object); });
    controller.showWindow();
    QWidget* w = controller.window();
    auto* languages = w->findChild<QComboBox*>("m_btnTextLanguage");
    ASSERT_EQ(7, languages->count());
    // each language with its flag, as the install lays the pictures out
    std::vector<std::string> flags;
    for (const lv::stnb2::LanguageEntry& entry : lv::stnb2::languageEntries(2)) {
        flags.push_back(entry.second);
    }
    // An empty string means no difference; otherwise the text describes the mismatch in the
    // failure output.
    EXPECT_EQ("", lv::desttest::flagsDiffer(*languages, flags));
    EXPECT_EQ("French", languages->currentText().toStdString());
    EXPECT_FALSE(languages->isEnabled());  // searchable PDF is off
    lv::viewer::test::saveArtefact(w, "stnb2-settings-off.png");

    w->findChild<QCheckBox*>("m_btnSearchablePDF")->click();
    EXPECT_TRUE(languages->isEnabled());
    // The last of the seven entries, which is saved as language 16 below. The count asserted above
    // keeps this index in range.
    languages->setCurrentIndex(6);
    w->findChild<QRadioButton*>("FirstPageOnly")->click();
    lv::viewer::test::saveArtefact(w, "stnb2-settings.png");
    // Saving, closing and telling the opener all happen inside this click; no event loop runs
    // before the checks.
    w->findChild<QPushButton*>("OK")->click();

    EXPECT_EQ(nullptr, lv::stnb2::settingInfo());  // freed as the window closed
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ("NotificationFromSettingToHopdeck", told[0].first);
    EXPECT_EQ("NoteRelay (Document)", told[0].second);
    Value saved;
    ASSERT_EQ(0, lv::plist::readFile(settingFile(), &saved));
    EXPECT_EQ(Value(Dict{{"OCR", 1}, {"PDFLagOCR", 16}, {"PDFPageOCR", 1}}),
              *saved.find("Lumivane Settings"));
    // The whole dictionary is compared, so defaults filled in while reading must not be written
    // back into the manager's part.
    EXPECT_EQ(Value(Dict{{"PDFPages", 3}}), *saved.find("Manager Settings"));
    EXPECT_EQ(Value(2), *saved.find("LaunchMode"));
}

TEST_F(STNB2Windows, OpenedByTheManagerCancelKeepsTheFileAndSaysNotificationFromSetting)
{
    writeSettings(1, Dict{}, Dict{{"OCR", 1}});
    // The file's bytes are kept, not its parsed values, so even a rewrite with equal content in
    // another layout would be noticed.
    const auto before = readBytes(settingFile());
    std::vector<std::string> told;
    STNB2ConfigWndController controller(
        STNB2ConfigWndController::OpenedBy::Manager, [] { return 2; },
        [&](const char* name, const std::string&) { told.emplace_back(name); });
    controller.showWindow();
    // Changes a choice first, so that Cancel has something to discard.
    controller.window()->findChild<QCheckBox*>("m_btnSearchablePDF")->click();
    controller.window()->findChild<QPushButton*>("Cancel")->click();
    EXPECT_EQ(std::vector<std::string>{"NotificationFromSetting"}, told);
    EXPECT_EQ(before, readBytes(settingFile()));
}

TEST_F(STNB2Windows, WaitingAndProgressWindowsAsARunShowsThem)
{
    lv::stnb2::STNB2WaitingController waiting;
    waiting.startProgress();
    EXPECT_TRUE(waiting.window()->isVisible());
    lv::viewer::test::saveArtefact(waiting.window(), "stnb2-wait.png");
    waiting.stopProgress();
    EXPECT_FALSE(waiting.window()->isVisible());

    int cancels = 0;
    lv::stnb2::STNB2OCRInfoWnd progress([&] { ++cancels; });
    progress.setPagesSum(4);
    progress.setOCRMode(0);
    progress.setPDFStartIndex(1);
    ASSERT_EQ(0, progress.openWindow({}));
    progress.setOCRProcessDesc("OCR_ENGINE_EXE_DESC");
    // The progress state is shared by the process, so it is cleared before the new values are set.
    // The window takes them over in tick(), called by hand here because no event loop runs to fire
    // a timer.
    lv::dest::ocrProgress().reset();
    lv::dest::SetAllPageProgressBar(1, 3, 4);
    progress.tick();
    EXPECT_EQ(2, progress.pagesDone());
    EXPECT_EQ(message("OCR_ENGINE_EXE_DESC"),
              progress.window()->findChild<QLabel*>("Description")->text().toStdString());
    lv::viewer::test::saveArtefact(progress.window(), "stnb2-progress.png");
    progress.window()->findChild<QPushButton*>("Cancel")->click();
    EXPECT_EQ(1, cancels);
    progress.closeWindow();
    EXPECT_FALSE(progress.isTicking());
}

// The Zarer Aror's entry: opWnd 0 hands back the settings window, whose Cancel reaches the
// host as "NotificationFromSettingToHopdeck" with the label; any other opWnd is refused.
TEST_F(STNB2Windows, TheZarerArorsEntryOpensTheSettingsWindowAndOtherModesAreRefused)
{
    // Launch mode 1 is in the file, yet the name sent below is the one for the Zarer Aror: the
    // entry used decides it, not the stored mode.
    writeSettings(1, Dict{}, Dict{{"OCR", 1}});
    struct Told
    {
        std::vector<std::string> names;
        std::vector<std::string> infos;
    } told;
    LvDestinationHost host{};
    host.size = sizeof host;
    host.context = &told;
    // A plain function pointer can't capture, so the record travels through context. The info
    // comes with a length and is copied by it; a null one is stored as an empty string, which
    // keeps names and infos at matching indexes.
    host.postNotification = [](void* context, const char* name, const char* info,
                               std::size_t length) {
        auto* t = static_cast<Told*>(context);
        t->names.emplace_back(name);
        t->infos.emplace_back(info != nullptr ? std::string(info, length) : std::string());
    };
    lv::stnb2::STNB2Services services;
    services.alerts = &m_alerts;
    services.engineMask = [] { return 2; };
    lv::stnb2::STNB2Bundle bundle(&host, services);
    void* window = nullptr;
    ASSERT_EQ(0u, bundle.initial(nullptr, 0, &window));
    ASSERT_NE(nullptr, window);
    // The cast from void* holds only if the bundle stored a QWidget pointer, not a pointer to a
    // derived class.
    auto* widget = static_cast<QWidget*>(window);
    EXPECT_TRUE(widget->isVisible());
    widget->findChild<QPushButton*>("Cancel")->click();
    ASSERT_EQ(std::vector<std::string>{"NotificationFromSettingToHopdeck"}, told.names);
    // The info arrives as property list XML, with the label under "object".
    Value info;
    ASSERT_EQ(0, lv::plist::parseXml(told.infos[0], &info));
    EXPECT_EQ(Value("NoteRelay (Document)"), *info.find("object"));

    // 0 opens the settings and 1 starts a run over files, so 2 stands for a mode that is neither.
    // The refusal is both returned and shown, with -50 in the message.
    EXPECT_EQ(lv::stnb2::kGeneralFailure, bundle.initial(nullptr, 2, nullptr));
    EXPECT_EQ(std::vector<std::string>{message("PROGRAM_ERR_MSG", {"-50"})}, shown());
}

}  // namespace
