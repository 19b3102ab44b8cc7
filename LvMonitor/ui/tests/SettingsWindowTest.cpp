// The scan-settings window offscreen, on a temporary home with the settings store's real
// files: what it reads, what Apply and the apply question write to disk, the layouts of the
// Zarer Aror mode and the tab strip's shine.
#include "SettingsWindowFixture.h"
#include "UiTestBundle.h"

#include "lvcore/TempFiles.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvui/LvMainWndController.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace lv::test {

namespace {

using lv::ui::LvMainWndController;
using lv::ui::test::saveArtefact;

/// The keys whose values differ between two copies of the domain (one level deep).
std::set<std::string> changedKeys(const Dict& before, const Dict& after)
{
    std::set<std::string> out;
    for (const auto& [key, value] : after) {
        const auto it = before.find(key);
        if (it == before.end() || !(it->second == value)) {
            out.insert(key);
        }
    }
    for (const auto& [key, value] : before) {
        if (!after.count(key)) {
            out.insert(key);
        }
    }
    return out;
}

class SettingsWindow : public SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        m_folder = m_home.root() / "Scans";
        fs::create_directories(m_folder);
        // a saved store with a profile the tests choose
        ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, m_folder.string()));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
    }

    /// Sets profile values in the saved store.
    void store(const std::map<unsigned long, long>& values)
    {
        ASSERT_EQ(0, NConfigMethods::OpenConfig(m_state.m_ucHardWareType.load()));
        for (const auto& [id, v] : values) {
            ASSERT_EQ(0, NConfigMethods::SetConfig(id, v));
        }
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
    }

    /// Pictures of every tab in full layout and of the compact layout, named by the mode.
    static void shootEveryTab(LvMainWndController& w, const std::string& mode)
    {
        if (w.m_bMidViewIsHided) {
            w.detailAction();
        }
        static const char* const names[] = {"application", "save",       "scanning",
                                            "file-option", "paper-size", "compression"};
        const int before = w.tabStrip().selectedTabItemIndex();
        for (int i = 0; i < lv::ui::kTabCount; ++i) {
            if (!w.tabStrip().tabItemEnabled(i)) {
                continue;
            }
            w.tabStrip().selectTabItemIndex(i);
            w.tabSwitch(i);
            QApplication::processEvents();
            saveArtefact(w.window(), ("settings-" + mode + "-" + names[i] + ".png").c_str());
        }
        const int full = w.window()->height();
        w.detailAction();
        QApplication::processEvents();
        EXPECT_TRUE(w.m_bMidViewIsHided);
        EXPECT_LT(w.window()->height(), full) << "the compact layout hides the tabs";
        saveArtefact(w.window(), ("settings-" + mode + "-compact.png").c_str());
        w.detailAction();
        EXPECT_FALSE(w.m_bMidViewIsHided);
        w.tabStrip().selectTabItemIndex(before);
        w.tabSwitch(before);
    }

    fs::path m_folder;
};

TEST_F(SettingsWindow, ReadingShowsTheStoredValuesInTheirPopUpPositions)
{
    struct Case
    {
        long colour, resolution, format;
        int colourPosition, resolutionPosition, formatIndex;
    };
    // colour order 1, 2, 4, 3; automatic resolution 5 shows position 0; JPEG under the
    // automatic and black-and-white modes shows as PDF
    const Case cases[] = {
        {3, 5, 2, 3, 0, 0},
        {4, 2, 2, 2, 2, 1},
        {1, 4, 2, 0, 4, 0},
        {2, 1, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        store({{kCfgColorMode, c.colour},
               {kCfgResolutions, c.resolution},
               {kCfgFileFormat, c.format}});
        LvMainWndController& w = open();
        EXPECT_EQ(c.colourPosition, w.scanModeView().colorMode());
        EXPECT_EQ(c.colourPosition, w.scanModeView().colorModePopup()->currentIndex());
        EXPECT_EQ(c.resolutionPosition, w.scanModeView().resolutions());
        EXPECT_EQ(c.formatIndex, w.fileOptionView().fileFormat());
        EXPECT_FALSE(w.applyButton()->isEnabled());  // reading is no change
        w.closeWindow();
    }
}

TEST_F(SettingsWindow, BlackAndWhiteForcesPDFGreysCompressionAndApplyWritesOnlyTheChange)
{
    store({{kCfgColorMode, 2}, {kCfgFileFormat, 2}, {kCfgTabID, 3}});
    LvMainWndController& w = open();
    EXPECT_TRUE(w.compressionView().labelsEnabled());
    const Dict before = domain();
    // the user picks black and white (position 3)
    QComboBox* colour = w.scanModeView().colorModePopup();
    colour->setCurrentIndex(3);
    emit colour->activated(3);
    EXPECT_TRUE(w.applyButton()->isEnabled());
    EXPECT_EQ(0, w.fileOptionView().fileFormat());
    EXPECT_FALSE(w.fileOptionView().bEnableJpeg());
    EXPECT_FALSE(w.compressionView().labelsEnabled());
    EXPECT_FALSE(w.compressionView().bEnableChange());
    saveArtefact(w.window(), "settings-black-and-white.png");
    w.applyButton()->click();
    EXPECT_FALSE(w.applyButton()->isEnabled());
    EXPECT_EQ((std::set<std::string>{"Color Mode", "File Format"}), changedKeys(before, domain()));
    EXPECT_EQ(3, saved(kCfgColorMode));
    EXPECT_EQ(1, saved(kCfgFileFormat));
}

TEST_F(SettingsWindow, NotApplyOnTheCloseQuestionLeavesTheFileUntouched)
{
    // a first opening stores where the window stood
    open().closeWindow();
    const std::string before = [] {
        std::ifstream in(domainFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    LvMainWndController& w = open();
    w.compressionView().setQTbl(5);
    ASSERT_TRUE(w.applyButton()->isEnabled());
    w.closeButton()->click();
    ASSERT_NE(nullptr, w.sheet());
    EXPECT_TRUE(w.sheet()->isWindowOpenning());
    saveArtefact(w.sheet()->window(), "settings-apply-question.png");
    w.sheetWindowAction(w.sheet(), 2, 6);  // Not Apply
    EXPECT_FALSE(w.isWindowOpenning());
    ASSERT_FALSE(m_port.closed.empty());
    EXPECT_EQ(lv::coord::WindowId::Settings, m_port.closed.back());
    std::ifstream in(domainFile());
    EXPECT_EQ(before, std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(SettingsWindow, ApplyOnTheCloseQuestionSavesAndCancelKeepsTheWindow)
{
    LvMainWndController& w = open();
    w.compressionView().setQTbl(5);
    w.closeButton()->click();
    ASSERT_NE(nullptr, w.sheet());
    w.sheetWindowAction(w.sheet(), 1, 6);  // Cancel
    EXPECT_TRUE(w.isWindowOpenning());
    QApplication::processEvents();
    w.closeButton()->click();
    ASSERT_NE(nullptr, w.sheet());
    w.sheetWindowAction(w.sheet(), 0, 6);  // Apply
    EXPECT_FALSE(w.isWindowOpenning());
    EXPECT_EQ(5, saved(kCfgQTbl));
}

// The save-folder tab's folder chooser: a chosen folder that cannot be written is refused
// with the notice and the chooser comes back, starting in the tab's folder, until a writable
// folder is chosen or the chooser is cancelled; a refused folder never reaches the tab. The
// folders refused here cannot be written by root either (a path under a regular file), so
// the loop runs where the tests run as root; a folder without write permission is added when
// they do not.
TEST_F(SettingsWindow, AFolderThatCannotBeWrittenIsRefusedAndTheChooserComesBack)
{
    enum class Answer
    {
        UnderAFile,
        WithoutPermission,
        Writable,
        Cancel
    };
    struct Case
    {
        const char* name;
        std::vector<Answer> answers;
        bool taken;  // the writable folder ends in the tab
    };
    std::vector<Case> cases = {
        {"refused, then a writable folder", {Answer::UnderAFile, Answer::Writable}, true},
        {"refused twice, then cancelled",
         {Answer::UnderAFile, Answer::UnderAFile, Answer::Cancel},
         false},
        {"cancelled", {Answer::Cancel}, false},
        {"a writable folder", {Answer::Writable}, true},
    };
    const fs::path file = m_home.root() / "a file";
    std::ofstream(file) << "not a folder";
    const fs::path underAFile = file / "Scans";
    const fs::path readOnly = m_home.root() / "Read only";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        cases.push_back({"without write permission, then a writable folder",
                         {Answer::WithoutPermission, Answer::Writable},
                         true});
    }
    const fs::path writable = m_home.root() / "New scans";
    fs::create_directories(writable);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LvMainWndController& w = open();
        ASSERT_EQ(m_folder.string(), w.saveFolderView().saveFolder());
        std::size_t asked = 0;
        std::vector<fs::path> starts;
        bool childOpen = true;
        w.setFolderChooser([&](QWidget*, const fs::path& start) -> std::optional<fs::path> {
            starts.push_back(start);
            childOpen = childOpen && w.saveFolderView().isChildWindowOpenning();
            if (asked >= c.answers.size()) {
                return std::nullopt;  // a loop that does not end with the script ends here
            }
            switch (c.answers[asked++]) {
                case Answer::UnderAFile:
                    return underAFile;
                case Answer::WithoutPermission:
                    return readOnly;
                case Answer::Writable:
                    return writable;
                case Answer::Cancel:
                    break;
            }
            return std::nullopt;
        });
        const std::size_t alertsBefore = m_alerts.requests().size();
        QPushButton* browse = w.window()->findChild<QPushButton*>("m_btnBrowser");
        ASSERT_NE(nullptr, browse);
        browse->click();
        EXPECT_EQ(c.answers.size(), starts.size()) << "the chooser is shown once per answer";
        for (const fs::path& start : starts) {
            EXPECT_EQ(m_folder, start) << "the chooser starts in the tab's folder";
        }
        EXPECT_TRUE(childOpen) << "the chooser counts as the tab's open child window";
        EXPECT_FALSE(w.saveFolderView().isChildWindowOpenning());
        const std::vector<lv::plat::AlertRequest> alerts = m_alerts.requests();
        const std::size_t refused = static_cast<std::size_t>(std::count_if(
            c.answers.begin(), c.answers.end(),
            [](Answer a) { return a == Answer::UnderAFile || a == Answer::WithoutPermission; }));
        ASSERT_EQ(alertsBefore + refused, alerts.size());
        for (std::size_t i = alertsBefore; i < alerts.size(); ++i) {
            EXPECT_EQ(lv::plat::localizedString("00000016").value_or("?"), alerts[i].title);
            EXPECT_EQ(lv::plat::localizedString("00000116").value_or("?"), alerts[i].message);
        }
        const fs::path expected = c.taken ? writable : m_folder;
        EXPECT_EQ(expected.string(), w.saveFolderView().saveFolder());
        const QLineEdit* field = w.window()->findChild<QLineEdit*>("m_txtSaveFolder");
        ASSERT_NE(nullptr, field);
        EXPECT_EQ(QString::fromStdString(expected.string()), field->text());
        EXPECT_EQ(c.taken, w.applyButton()->isEnabled());
        w.closeWindow();  // unsaved: the next case starts from the same folder
    }
    fs::permissions(readOnly, fs::perms::owner_all);
}

TEST_F(SettingsWindow, AnExtensionApplicationImposesItsValuesWithoutWritingThemToTheProfile)
{
    store({{kCfgColorMode, 2}, {kCfgResolutions, 3}, {kCfgQTbl, 3}, {kCfgTabID, 3}});
    const Dict imposing{
        {"Label", "Imposing"},
        {"Scan Mode Tab", 1},
        {"Scanning Settings",
         lv::plist::Array{Value(Dict{{"Color Mode", 4}, {"Resolutions", 1}, {"QTbl", 5}})}}};
    const Dict plain{{"Label", "Plain"}};
    const fs::path a = installApp("Imposing.app", "test.lumivane.imposing", "1.0", &imposing);
    const fs::path b = installApp("Plain.app", "test.lumivane.plain", "1.0", &plain);
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("test.lumivane.imposing",
                                                     "/Contents/LumivaneInfo.plist", a.c_str(), 0));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("test.lumivane.plain",
                                                     "/Contents/LumivaneInfo.plist", b.c_str(), 1));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();

    LvMainWndController& w = open();
    ASSERT_EQ(2, w.EX_APP_CNT);
    const int imposingIndex = w.PRE_APP_CNT + 1;
    QComboBox* apps = w.appView().popup();
    apps->setCurrentIndex(imposingIndex);
    emit apps->activated(imposingIndex);
    // the scanning tab is off; its values and the compression level are the application's
    EXPECT_FALSE(w.tabStrip().tabItemEnabled(lv::ui::kTabScanning));
    EXPECT_NE(lv::ui::kTabScanning, w.tabStrip().selectedTabItemIndex());
    EXPECT_EQ(2, w.scanModeView().colorMode()) << "gray";
    EXPECT_EQ(1, w.scanModeView().resolutions());
    EXPECT_EQ(5, w.compressionView().qTbl());
    EXPECT_FALSE(w.compressionView().labelsEnabled());
    EXPECT_EQ(2, w.scanModeView().m_colorMode) << "the profile's own value is kept";
    shootEveryTab(w, "extension-imposed");
    w.applyAction();
    EXPECT_EQ(2, saved(kCfgColorMode));
    EXPECT_EQ(3, saved(kCfgResolutions));
    EXPECT_EQ(3, saved(kCfgQTbl));
    long id = 0;
    ASSERT_EQ(0, NConfigMethods::GetExtensionAppListConfig(1, 3, &id));
    EXPECT_EQ(id, saved(kCfgApplicationID));
    // back to none: the profile's values return to the controls
    apps->setCurrentIndex(0);
    emit apps->activated(0);
    EXPECT_TRUE(w.tabStrip().tabItemEnabled(lv::ui::kTabScanning));
    EXPECT_EQ(1, w.scanModeView().colorMode());
    EXPECT_EQ(3, w.compressionView().qTbl());

    // an application whose information can no longer be read, chosen after the imposing
    // one: it leaves the list, alone, and the profile's values are shown for none
    apps->setCurrentIndex(imposingIndex);
    emit apps->activated(imposingIndex);
    ASSERT_EQ(2, w.scanModeView().colorMode());
    fs::remove(b / "Contents/LumivaneInfo.plist");
    apps->setCurrentIndex(w.PRE_APP_CNT + 2);
    emit apps->activated(w.PRE_APP_CNT + 2);
    ASSERT_NE(nullptr, w.sheet());
    EXPECT_TRUE(w.sheet()->isWindowOpenning());
    saveArtefact(w.sheet()->window(), "settings-invalid-extension.png");
    w.sheetWindowAction(w.sheet(), 0, 5);
    EXPECT_EQ(0, w.appView().applicationID());
    EXPECT_TRUE(w.tabStrip().tabItemEnabled(lv::ui::kTabScanning));
    EXPECT_EQ(1, w.scanModeView().colorMode());
    EXPECT_EQ(3, w.compressionView().qTbl());
    EXPECT_EQ(1, NConfigMethods::GetExtensionAppListCount());
    std::optional<std::string> left;
    (void)NConfigMethods::GetExtensionAppListConfig(1, 0, &left);
    EXPECT_EQ("test.lumivane.imposing", left.value_or(""));
    Dict d = domain();
    const lv::plist::Array* list =
        d.count("Extension App List") ? d.at("Extension App List").asArray() : nullptr;
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(1u, list->size()) << "the shortened list is saved at once";
}

TEST_F(SettingsWindow, AnExtensionsSettingsBundleGetsTheExportedStoreAndItsChangesReturnOnSave)
{
    std::string temp;
    ASSERT_EQ(0, GetTempFolder(&temp, nullptr));
    const fs::path exported = fs::path(temp) / "jp.co.orv.Lumivane.V10L10.plist";
    const fs::path settingFile = lv::paths::preferencesDir() / "test.lumivane.tuned.plist";
    setenv("LV_TEST_EXPORTED_STORE", exported.c_str(), 1);
    setenv("LV_TEST_SETTING_FILE", settingFile.c_str(), 1);
    // the description names the bundle folder; its Info.plist names the library
    const fs::path bundle = lv::paths::installRoot() / "Bundles/Tuned.bundle";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file(LV_FAKE_SETTINGS_BUNDLE, bundle / "Contents/MacOS/Tuned");
    ASSERT_EQ(0, lv::plist::writeFile(bundle / "Contents/Info.plist",
                                      lv::plist::Value(Dict{{"CFBundleExecutable", "Tuned"}})));
    const Dict description{{"Label", "Tuned"},
                           {"NeedManagerPlist", 1},
                           {"OCRValidity", 1},
                           {"Application", Dict{{"AppSetting", 1},
                                                {"Bundle", bundle.string()},
                                                {"BundleSetting", "LvTestOpenSettings"},
                                                {"SettingFile", "test.lumivane.tuned.plist"}}}};
    const fs::path app = installApp("Tuned.app", "test.lumivane.tuned", "1.0", &description);
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(
                     "test.lumivane.tuned", "/Contents/LumivaneInfo.plist", app.c_str(), 0));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();

    LvMainWndController& w = open();
    QComboBox* apps = w.appView().popup();
    apps->setCurrentIndex(w.PRE_APP_CNT + 1);
    emit apps->activated(w.PRE_APP_CNT + 1);
    ASSERT_TRUE(w.appView().isEnableAppSetBtn());
    w.appView().appSettingAction();
    // the bundle's window is up: the settings window is covered and counts a child window
    EXPECT_TRUE(w.waitsForSettingProgram());
    EXPECT_TRUE(w.isCovered());
    EXPECT_TRUE(w.isChildWindowOpenning());
    EXPECT_FALSE(w.isDraggable()) << "moving the window is refused";
    EXPECT_TRUE(fs::exists(exported));
    w.appView().appSettingAction();  // nothing while its window is open
    lv::plat::NotificationCenter::defaultCenter().post(
        {"NotificationFromSetting", nullptr, nullptr});
    EXPECT_FALSE(w.waitsForSettingProgram());
    EXPECT_FALSE(w.isCovered());
    EXPECT_TRUE(w.isDraggable());
    // a second opening before saving exports the application's settings file once only;
    // the bundle's window closing on its own ends the session as its announcement does
    w.appView().appSettingAction();
    ASSERT_TRUE(w.waitsForSettingProgram());
    QWidget* bundleWindow = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == "FakeSettingsWindow" && top->isVisible()) {
            bundleWindow = top;
        }
    }
    ASSERT_NE(nullptr, bundleWindow) << "the bundle's window is the one it opened";
    bundleWindow->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.waitsForSettingProgram());
    EXPECT_FALSE(w.isCovered());
    EXPECT_EQ(1u, w.extAppSettingRecords().size());
    w.applyAction();
    EXPECT_TRUE(w.extAppSettingRecords().empty());
    const Dict d = domain();
    const Dict* ext =
        d.count("Extension App Settings") ? d.at("Extension App Settings").asDict() : nullptr;
    ASSERT_NE(nullptr, ext) << "the application's settings came back into the profile";
    ASSERT_TRUE(ext->count("test.lumivane.tuned"));
    const Dict* own = ext->at("test.lumivane.tuned").asDict();
    ASSERT_NE(nullptr, own);
    std::int32_t seen = 0;
    std::int32_t tone = 0;
    ASSERT_TRUE(own->count("Seen Store") && own->count("Tone"));
    (void)own->at("Seen Store").toInt32(&seen);
    (void)own->at("Tone").toInt32(&tone);
    EXPECT_EQ(1, seen) << "the bundle found the whole store exported";
    EXPECT_EQ(7, tone);
    unsetenv("LV_TEST_EXPORTED_STORE");
    unsetenv("LV_TEST_SETTING_FILE");
}

TEST_F(SettingsWindow, TabIdOpensItsTabAndZarerArorModeTurnsTheApplicationTabOff)
{
    struct Case
    {
        long tabId;
        bool zarerAror;
        int shown;
    };
    const Case cases[] = {{1, false, 0}, {4, false, 3}, {1, true, 1}, {6, true, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tabId) + (c.zarerAror ? " zarer aror" : ""));
        store({{kCfgTabID, c.tabId}});
        m_state.m_bHopdeck = c.zarerAror ? 1 : 0;
        m_state.m_iHopdeck = 1;
        LvMainWndController& w = open();
        EXPECT_EQ(c.shown, w.tabStrip().selectedTabItemIndex());
        EXPECT_EQ(!c.zarerAror, w.tabStrip().tabItemEnabled(lv::ui::kTabApplication));
        EXPECT_EQ(c.zarerAror, w.profileView().hopdeckMode());
        if (c.tabId == 1) {
            shootEveryTab(w, c.zarerAror ? "zarer-aror" : "ordinary");
        }
        w.applyButton()->setEnabled(true);
        w.applyAction();
        EXPECT_EQ(c.shown + 1, saved(kCfgTabID));  // TAB ID is the index plus 1
        w.closeWindow();
    }
}

TEST_F(SettingsWindow, ZarerArorPresetsSaveOnlyTheTabAndNotApplyRestoresTheModeAndProfile)
{
    m_state.m_bHopdeck = 1;
    m_state.m_iHopdeck = 2;  // the recommended preset
    LvMainWndController& w = open();
    EXPECT_EQ(2, w.profileView().selectedButton());
    const Dict before = domain();
    w.tabStrip().selectTabItemIndex(lv::ui::kTabCompression);
    w.applyButton()->setEnabled(true);
    w.applyAction();
    // the tab and the mode the store keeps with every save; no scan setting
    EXPECT_EQ((std::set<std::string>{"TAB ID", "Hopdeck Mode", "Hopdeck Mode index"}),
              changedKeys(before, domain()))
        << "a preset's values are not the user's to save";
    // editing a value turns the preset into the custom profile
    w.compressionView().setQTbl(1);
    EXPECT_EQ(1, w.profileView().selectedButton());
    // another preset chosen, then Not Apply: the mode and profile of the last Apply return
    w.profileView().hopdeckButtonAction(4);
    EXPECT_EQ(4, m_state.m_iHopdeck.load());
    w.closeButton()->click();
    ASSERT_NE(nullptr, w.sheet());
    w.sheetWindowAction(w.sheet(), 2, 6);
    EXPECT_EQ(1, m_state.m_bHopdeck.load());
    EXPECT_EQ(2, m_state.m_iHopdeck.load());
}

TEST_F(SettingsWindow, TheInterfaceLanguageOrdersTheStandardPaperSizes)
{
    const auto titles = [](QComboBox* box) {
        std::vector<std::string> out;
        for (int i = 1; i < 10 && i < box->count(); ++i) {
            out.push_back(box->itemText(i).left(box->itemText(i).indexOf(' ')).toStdString());
        }
        return out;
    };
    m_state.LANG_ID = 0;
    EXPECT_EQ((std::vector<std::string>{"Letter", "Legal", "A4", "A5", "A6", "B5", "B6", "Postcard",
                                        "Business"}),
              titles(open().paperSizeView().popup()));
    m_window->closeWindow();
    // the store takes the language from the strings table each time it opens
    const fs::path table = mainBundle() / "Contents/Resources/en.lproj/Localizable.strings";
    std::string text;
    {
        std::ifstream in(table);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string english = "\"AppLanguage\" = \"0\";";
    ASSERT_NE(std::string::npos, text.find(english));
    text.replace(text.find(english), english.size(), "\"AppLanguage\" = \"11\";");
    std::ofstream(table) << text;
    lv::plat::resetLocalizedStringsForTesting();
    EXPECT_EQ((std::vector<std::string>{"A4", "A5", "A6", "B5", "B6", "Postcard", "Business",
                                        "Letter", "Legal"}),
              titles(open().paperSizeView().popup()));
    EXPECT_EQ(8, lv::ui::PaperSizeSettingView::businessCardCode());
}

TEST_F(SettingsWindow, AK230HidesMarkerOcrWithoutMarkingAChange)
{
    store({{kCfgDoMarkerOCR, 1}, {kCfgFileFormat, 1}, {kCfgColorMode, 2}});
    LvMainWndController& w = open();
    ASSERT_EQ(1, w.fileOptionView().isDoMarkerOCR());
    m_state.m_ucHardWareType = 20;
    w.updateForDeviceChange();
    EXPECT_EQ(0, w.fileOptionView().isDoMarkerOCR());
    EXPECT_TRUE(w.fileOptionView().bHideMarkerOCR());
    EXPECT_FALSE(w.applyButton()->isEnabled());
}

TEST_F(SettingsWindow, AHoveredTabBrightensByATenthPerTickAndFadesWhenLeft)
{
    LvMainWndController& w = open();
    lv::ui::tabShineLevels().fill(0.0f);
    lv::ui::MainWndTabTitleView& strip = w.tabStrip();
    strip.selectTabItemIndex(0);
    const int x = strip.itemAt(1) == 0 ? 0 : 0;
    (void)x;
    // the middle of the third tab
    int probe = 1;
    while (strip.itemAt(probe) != 2 && probe < strip.width()) {
        ++probe;
    }
    ASSERT_EQ(2, strip.itemAt(probe));
    for (int tick = 1; tick <= 3; ++tick) {
        strip.checkIfMouseMovedIn(QPoint(probe + 2, strip.height() / 2));
        strip.drawTabShine();
        EXPECT_NEAR(0.1 * tick, lv::ui::tabShineLevels()[2], 1e-4);
    }
    EXPECT_EQ(0.0f, lv::ui::tabShineLevels()[1]);
    saveArtefact(w.window(), "settings-tab-shine.png");
    strip.checkIfMouseMovedIn(QPoint(-5, -5));
    strip.drawTabShine();
    EXPECT_NEAR(0.2, lv::ui::tabShineLevels()[2], 1e-4);
    // the selected tab and a disabled one never light up
    strip.checkIfMouseMovedIn(QPoint(1, strip.height() / 2));
    EXPECT_EQ(-1, strip.hoveredTab());
    strip.setTabItemEnable(2, false);
    strip.checkIfMouseMovedIn(QPoint(probe + 2, strip.height() / 2));
    EXPECT_EQ(-1, strip.hoveredTab());
    // the window's own tick runs the same step
    EXPECT_TRUE(w.isTicking());
    EXPECT_EQ(50, w.tickInterval().count());
}

TEST_F(SettingsWindow, ALongCustomSizeNameIsCutAndTheCutNeverGoesBelowNothing)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    const std::string forty(40, 'n');
    // 40 characters with a 20-character description: the first 16, "..." and the size
    const QString item = lv::ui::customSizeItem(forty, 100.0, 200.0, 1);
    const QString description = item.mid(item.indexOf("..."));
    EXPECT_TRUE(item.startsWith(
        QString::fromStdString(std::string(26 - (description.size() - 3) / 2, 'n')) + "..."))
        << item.toStdString();
    // a description longer than the room left: no name at all, never a negative cut
    const QString none = lv::ui::customSizeItem(forty, 1e25, 1e25, 0);
    EXPECT_TRUE(none.startsWith("...")) << none.toStdString();
    const QString shortName = lv::ui::customSizeItem("Card", 55.0, 91.0, 1);
    EXPECT_TRUE(shortName.startsWith("Card (")) << shortName.toStdString();
}

}  // namespace

}  // namespace lv::test
