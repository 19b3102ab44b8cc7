// The scan-settings window offscreen, on a temporary home with the settings store's real
// files: what it reads, what Apply and the apply question write to disk, the layouts of the
// Zarer Aror mode and the tab strip's shine.
//
// Contents
//   SettingsWindow               the window on a temporary home with the store's files
//   reading and Apply            stored values shown, what Apply and the close question write,
//                                a folder that cannot be written
//   extension applications       imposed values, a settings bundle, a settings program
//   place and profiles           ways out keep the place, switching profile, the Zarer Aror
//                                box and the twenty-profile message
//   per scanner and system       the K6200's messages, card mode, older systems, the add-paper
//                                window, a refused save, tab ids, Zarer Aror presets, paper
//                                size order, the K230
//   drawing                      the tab shine, pop-up lists whole (DrawnItems), long names
//   the edited profile           tabs follow it, the port carries what the window tells
#include "SettingsWindowFixture.h"
#include "UiTestBundle.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TempFiles.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/AlertPort.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvui/LvMainWndController.h"
#include "lvui/OptionWindows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
using lv::ui::ProfileField;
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
        if (w.midViewHidden()) {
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
        EXPECT_TRUE(w.midViewHidden());
        EXPECT_LT(w.window()->height(), full) << "the compact layout hides the tabs";
        saveArtefact(w.window(), ("settings-" + mode + "-compact.png").c_str());
        w.detailAction();
        EXPECT_FALSE(w.midViewHidden());
        w.tabStrip().selectTabItemIndex(before);
        w.tabSwitch(before);
    }

    /// Installs an extension application with its description as the only one on the saved
    /// profile's list.
    void listOnlyApp(const char* folder, const std::string& id, const Dict& description)
    {
        const fs::path app = installApp(folder, id, "1.0", &description);
        ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
        ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(id.c_str(), "/Contents/LumivaneInfo.plist",
                                                         app.c_str(), 0));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
    }

    /// Chooses the first extension application in the application pop-up, as the user does;
    /// answers the pop-up.
    static QComboBox* chooseFirstApp(LvMainWndController& w)
    {
        QComboBox* apps = w.window()->findChild<QComboBox*>("m_btnApplication");
        apps->setCurrentIndex(w.presetAppCount() + 1);
        emit apps->activated(w.presetAppCount() + 1);
        return apps;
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
        EXPECT_EQ(c.colourPosition,
                  w.window()->findChild<QComboBox*>("m_btnColorMode")->currentIndex());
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
    QComboBox* colour = w.window()->findChild<QComboBox*>("m_btnColorMode");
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

// The "-" and "+" buttons at the slider's ends move it a step, stop at its ends, light Apply
// and save the level; they are off wherever the slider is.
TEST_F(SettingsWindow, TheCompressionButtonsMoveTheSliderAStepWithinItsEnds)
{
    store({{kCfgColorMode, 2}, {kCfgQTbl, 3}});
    LvMainWndController& w = open();
    auto* slider = w.window()->findChild<QSlider*>("m_sliderQTbl");
    auto* less = w.window()->findChild<QPushButton*>("m_btnCompressRed");
    auto* more = w.window()->findChild<QPushButton*>("m_btnCompressBlue");
    ASSERT_TRUE(slider && less && more);
    ASSERT_FALSE(w.applyButton()->isEnabled());
    const struct
    {
        QPushButton* button;
        int level;
    } presses[] = {{less, 2}, {less, 1}, {less, 1}, {more, 2}, {more, 3},
                   {more, 4}, {more, 5}, {more, 5}, {less, 4}};
    for (const auto& p : presses) {
        p.button->click();
        EXPECT_EQ(p.level, slider->value());
        EXPECT_EQ(p.level, w.compressionView().qTbl());
    }
    EXPECT_TRUE(w.applyButton()->isEnabled());
    w.applyButton()->click();
    EXPECT_EQ(4, saved(kCfgQTbl));

    w.profile().setShown(ProfileField::ColorMode, 3);  // black and white takes no level
    EXPECT_FALSE(less->isEnabled());
    EXPECT_FALSE(more->isEnabled());
    w.profile().setShown(ProfileField::ColorMode, 2);
    EXPECT_TRUE(less->isEnabled() && more->isEnabled());
    w.profile().impose(ProfileField::QTbl, 1);  // an application fixes it
    EXPECT_FALSE(less->isEnabled());
    EXPECT_FALSE(more->isEnabled());
}

// The file size labels under the compression slider agree with what each level writes: a
// page compressed at each level's stored rate, as the page writer compresses it, is measured,
// and the label under each end of the slider names the size of that end's files.
TEST_F(SettingsWindow, TheFileSizeLabelsSayWhatEachCompressionLevelWrites)
{
    // a gray page with shades and fine detail, as a scanned photo has
    LVIMG* page = nullptr;
    const Rect bounds{0, 0, 400, 300};
    ASSERT_EQ(0, CreateNewLVIMGPtr(&page, &bounds, 8));
    for (int y = 0; y < page->height; ++y) {
        for (int x = 0; x < page->width; ++x) {
            page->data[y * page->rowBytes + x] =
                static_cast<std::uint8_t>((x + y) / 3 + ((x * 7 + y * 13) % 11) * 5);
        }
    }
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    std::vector<std::size_t> sizes;
    for (unsigned long level = 1; level <= 5; ++level) {
        long rate = -1;
        ASSERT_EQ(0, NConfigMethods::GetConfig(kCfgCompressRate1 + level - 1, &rate));
        ImageDescription* desc = NewImageDescription();
        JpegHandle jpeg = nullptr;
        ASSERT_EQ(0, QTJPEG_CompressJPEG(page, desc, static_cast<std::uint32_t>(rate), 0, &jpeg));
        sizes.push_back(jpeg->size());
        DisposeJpegHandle(jpeg);
        DisposeImageDescription(desc);
    }
    NConfigMethods::CloseConfig();
    DisposeLVIMG(page);
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        EXPECT_LT(sizes[i], sizes[i - 1]) << "level " << i + 1 << " writes smaller files";
    }

    LvMainWndController& w = open();
    if (w.midViewHidden()) {
        w.detailAction();
    }
    constexpr int kCompressionTab = 5;
    w.tabStrip().selectTabItemIndex(kCompressionTab);
    w.tabSwitch(kCompressionTab);
    QApplication::processEvents();
    auto* slider = w.window()->findChild<QSlider*>("m_sliderQTbl");
    ASSERT_NE(nullptr, slider);
    ASSERT_TRUE(slider->isVisible());
    const int lowEnd = slider->mapTo(w.window(), QPoint(0, 0)).x();                 // level 1
    const int highEnd = slider->mapTo(w.window(), QPoint(slider->width(), 0)).x();  // level 5
    // the file size label nearest each end of the slider
    auto labelAt = [&](int x) {
        QLabel* nearest = nullptr;
        int distance = INT_MAX;
        for (const char* name : {"m_txtSmall", "m_txtLarge"}) {
            auto* label = w.window()->findChild<QLabel*>(name);
            const int centre = label->mapTo(w.window(), label->rect().center()).x();
            if (std::abs(centre - x) < distance) {
                distance = std::abs(centre - x);
                nearest = label;
            }
        }
        return nearest->text().toStdString();
    };
    const std::string large = lv::plat::localizedString("FileSizeLarge").value_or("?");
    const std::string small = lv::plat::localizedString("FileSizeSmall").value_or("?");
    EXPECT_EQ(sizes.front() > sizes.back() ? large : small, labelAt(lowEnd));
    EXPECT_EQ(sizes.front() > sizes.back() ? small : large, labelAt(highEnd));
    saveArtefact(w.window(), "settings-compression-labels.png");

    // the scan window's summary names the levels by the same measure: the smallest files are
    // called small there, the largest are not
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const auto summary = [&](std::size_t i) {
        return lower(lv::plat::localizedString("QTbl" + std::to_string(i + 1)).value_or(""));
    };
    const auto smallest = std::min_element(sizes.begin(), sizes.end()) - sizes.begin();
    const auto largest = std::max_element(sizes.begin(), sizes.end()) - sizes.begin();
    EXPECT_NE(std::string::npos, summary(smallest).find(lower(small))) << summary(smallest);
    EXPECT_EQ(std::string::npos, summary(largest).find(lower(small))) << summary(largest);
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
    ASSERT_EQ(2, w.extAppCount());
    const int imposingIndex = w.presetAppCount() + 1;
    QComboBox* apps = w.window()->findChild<QComboBox*>("m_btnApplication");
    apps->setCurrentIndex(imposingIndex);
    emit apps->activated(imposingIndex);
    // the scanning tab is off; its values and the compression level are the application's
    EXPECT_FALSE(w.tabStrip().tabItemEnabled(lv::ui::kTabScanning));
    EXPECT_NE(lv::ui::kTabScanning, w.tabStrip().selectedTabItemIndex());
    EXPECT_EQ(2, w.scanModeView().colorMode()) << "gray";
    EXPECT_EQ(1, w.scanModeView().resolutions());
    EXPECT_EQ(5, w.compressionView().qTbl());
    EXPECT_FALSE(w.compressionView().labelsEnabled());
    EXPECT_EQ(2, w.profile().value(ProfileField::ColorMode)) << "the profile's own value is kept";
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
    apps->setCurrentIndex(w.presetAppCount() + 2);
    emit apps->activated(w.presetAppCount() + 2);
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
    ASSERT_NO_FATAL_FAILURE(listOnlyApp("Tuned.app", "test.lumivane.tuned", description));

    LvMainWndController& w = open();
    chooseFirstApp(w);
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
    // the settings window taking the focus hands it on to the bundle's window
    w.window()->activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(bundleWindow, QApplication::activeWindow());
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

// An extension's settings program runs beside the window, which stays usable (no cover, no
// child window, so the tray's items and the close box work); a program that cannot be
// started says so in a sheet and leaves nothing waiting.
TEST_F(SettingsWindow, AnExtensionsSettingsProgramNeverHoldsTheWindowAndAFailedOneSaysSo)
{
    struct Case
    {
        const char* name;
        bool programExists;
    };
    for (const Case c : {Case{"starts", true}, Case{"missing", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path program = root() / "Apps/Setup.app";
        fs::remove_all(program);
        if (c.programExists) {
            fs::create_directories(program / "Contents/MacOS");
            writePlist(program / "Contents/Info.plist",
                       Dict{{"CFBundleIdentifier", "test.lumivane.setup"},
                            {"CFBundleExecutable", "setup"}});
            std::ofstream(program / "Contents/MacOS/setup") << "#!/bin/sh\nexit 0\n";
            fs::permissions(program / "Contents/MacOS/setup", fs::perms::owner_all);
        }
        const Dict description{
            {"Label", "Relay"},
            {"Application", Dict{{"AppSetting", 1}, {"SettingExe", program.string()}}}};
        ASSERT_NO_FATAL_FAILURE(listOnlyApp("Relay.app", "test.lumivane.relay", description));

        LvMainWndController& w = open();
        chooseFirstApp(w);
        ASSERT_TRUE(w.appView().isEnableAppSetBtn());
        w.appView().appSettingAction();
        EXPECT_FALSE(w.isCovered());
        EXPECT_EQ(!c.programExists, w.isChildWindowOpenning()) << "only a failure's sheet";
        EXPECT_TRUE(w.isDraggable());
        // followed until it ends, so that its settings come back
        EXPECT_EQ(c.programExists, w.waitsForSettingProgram());
        const bool sheetUp = w.sheet() != nullptr && w.sheet()->isWindowOpenning();
        EXPECT_EQ(!c.programExists, sheetUp);
        if (sheetUp) {
            const QLabel* text = w.sheet()->window()->findChild<QLabel*>("m_txtTextAbove");
            ASSERT_NE(nullptr, text);
            EXPECT_EQ("The settings of this application could not be opened.",
                      text->text().toStdString());
            saveArtefact(w.sheet()->window(), "settings-program-failed.png");
            w.sheetWindowAction(w.sheet(), 0, 5);
            EXPECT_FALSE(w.isChildWindowOpenning());
        }
        w.closeWindow();
        EXPECT_FALSE(w.isWindowOpenning());
    }
}

// Every way out of the window keeps where it stood and whether it was compact (the close
// button, Apply or Not Apply on the close question, the scanner's button), and the next
// opening puts it there again.
TEST_F(SettingsWindow, EveryWayOutKeepsThePlaceAndLayoutAndTheNextOpeningRestoresThem)
{
    struct Case
    {
        const char* name;
        bool changed;  // a value changed first: the close question comes
        int answer;    // of the close question; -1: the scanner's button saves and closes
        bool compact;
        QPoint place;
    };
    const Case cases[] = {
        {"close", false, 0, false, QPoint(21, 33)},
        {"apply_on_the_question", true, 0, true, QPoint(44, 12)},
        {"not_apply_on_the_question", true, 2, false, QPoint(8, 50)},
        {"scanners_button", true, -1, true, QPoint(30, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LvMainWndController& w = open();
        if (w.midViewHidden() != c.compact) {
            w.detailAction();
        }
        w.window()->move(c.place);
        if (c.changed) {
            w.compressionView().setQTbl(w.compressionView().qTbl() == 5 ? 4 : 5);
        }
        if (c.answer < 0) {
            w.saveAndCloseWindow();
        } else {
            w.closeButton()->click();
            if (c.changed) {
                ASSERT_NE(nullptr, w.sheet());
                w.sheetWindowAction(w.sheet(), c.answer, 6);
            }
        }
        ASSERT_FALSE(w.isWindowOpenning());
        EXPECT_EQ(c.place.x(), saved(kCfgSettingWindowLeft));
        EXPECT_EQ(c.place.y(), saved(kCfgSettingWindowTop));
        EXPECT_EQ(c.compact ? 0 : 1, saved(kCfgShowContentView));
        LvMainWndController& again = open();
        EXPECT_EQ(c.place, again.window()->frameGeometry().topLeft());
        EXPECT_EQ(c.compact, again.midViewHidden());
        again.closeWindow();
    }
}

// Choosing another profile in the pop-up keeps what the window showed in the profile it
// left (in memory, saved with the next Apply) and shows the chosen one's values.
TEST_F(SettingsWindow, SwitchingProfileFromThePopUpKeepsTheShownValuesInTheProfileLeft)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(1, "Second"));
    ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(1));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgQTbl, 2L));
    ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgQTbl, 3L));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    LvMainWndController& w = open();
    ASSERT_EQ(0, w.profileView().scanningSettings());
    w.compressionView().setQTbl(5);
    QComboBox* profiles = w.window()->findChild<QComboBox*>("m_btnScanSetting");
    profiles->setCurrentIndex(1);
    emit profiles->activated(1);
    EXPECT_EQ(1, w.profileView().scanningSettings());
    EXPECT_EQ(2, w.compressionView().qTbl()) << "the chosen profile's value";
    EXPECT_TRUE(w.applyButton()->isEnabled());
    w.applyAction();
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    long index = -1;
    (void)NConfigMethods::GetConfigSettingIndex(&index);
    EXPECT_EQ(1, index);
    long left = 0;
    (void)NConfigMethods::GetConfigAtIndex(0, kCfgQTbl, &left);
    EXPECT_EQ(5, left) << "the shown value stayed in the profile left";
    NConfigMethods::CloseConfig();
}

// The Zarer Aror check box lays the window out for the mode (the first time with the custom
// profile); the add item at 20 profiles says so, and while that message is up the window
// counts a child window, so the scanner's button cannot save and close it underneath.
TEST_F(SettingsWindow, TheZarerArorBoxAndTheTwentyProfileMessage)
{
    m_state.m_iHopdeck = 0;
    LvMainWndController& w = open();
    QCheckBox* box = w.window()->findChild<QCheckBox*>("m_chkUseHopdeck");
    ASSERT_NE(nullptr, box);
    box->click();
    EXPECT_EQ(1, m_state.m_bHopdeck.load());
    EXPECT_EQ(1, m_state.m_iHopdeck.load()) << "the custom profile the first time";
    EXPECT_FALSE(w.tabStrip().tabItemEnabled(lv::ui::kTabApplication));
    EXPECT_TRUE(w.applyButton()->isEnabled());
    box->click();
    EXPECT_EQ(0, m_state.m_bHopdeck.load());
    EXPECT_TRUE(w.tabStrip().tabItemEnabled(lv::ui::kTabApplication));
    w.closeWindow();

    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    while (NConfigMethods::GetConfigSettingCount() < 20) {
        ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(
                         NConfigMethods::GetConfigSettingCount(),
                         "P" + std::to_string(NConfigMethods::GetConfigSettingCount())));
    }
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    LvMainWndController& full = open();
    struct Watching final : lv::plat::AlertPort
    {
        int run(const lv::plat::AlertRequest& r) override
        {
            message = r.message;
            childShown = window->isChildWindowOpenning();
            return 1;
        }
        LvMainWndController* window = nullptr;
        std::string message;
        bool childShown = false;
    } watching;
    watching.window = &full;
    lv::plat::setAlertPort(&watching);
    QComboBox* profiles = full.window()->findChild<QComboBox*>("m_btnScanSetting");
    const int add = profiles->count() - 2;
    profiles->setCurrentIndex(add);
    emit profiles->activated(add);
    lv::plat::setAlertPort(&m_alerts);
    EXPECT_NE(std::string::npos, watching.message.find("20")) << watching.message;
    EXPECT_TRUE(watching.childShown) << "the message counts as a child window";
    EXPECT_FALSE(full.isChildWindowOpenning());
    EXPECT_EQ(0, full.profileView().scanningSettings()) << "the pop-up stays on the profile";
    EXPECT_FALSE(full.saveSettingWindow().isWindowOpenning());
}

// The K6200: a paper size other than the automatic one says that scanner's note, the
// highest image quality says it is slow (never while the window reads its settings), and its
// mixed-size pop-up has one choice the user cannot change; a type-14 scanner has three.
TEST_F(SettingsWindow, TheK6200sPaperSizeAndSlowSpeedMessagesAndTheMixedSizeChoices)
{
    const auto sheetText = [](LvMainWndController& w) {
        if (w.sheet() == nullptr || !w.sheet()->isWindowOpenning()) {
            return std::string();
        }
        const QLabel* l = w.sheet()->window()->findChild<QLabel*>("m_txtTextAbove");
        return l != nullptr ? l->text().toStdString() : std::string();
    };
    const auto paperSheetText = [](LvMainWndController& w) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog != nullptr && dialog->isVisible() && dialog->parentWidget() == w.window()) {
                const QLabel* l = dialog->findChild<QLabel*>("m_txtTextAbove");
                return l != nullptr ? l->text().toStdString() : std::string();
            }
        }
        return std::string();
    };
    m_state.m_ucHardWareType = 30;
    store({{kCfgResolutions, 4L}, {kCfgPageSizeCode, 2L}});  // read without any message
    LvMainWndController& w = open();
    EXPECT_EQ("", sheetText(w));
    EXPECT_EQ("", paperSheetText(w));
    EXPECT_EQ(1, w.window()->findChild<QComboBox*>("m_btnScanMixList")->count());
    const int mixed = w.paperSizeView().mixedPaperSizeScan();
    w.paperSizeView().setMixedPaperSizeScan(mixed == 0 ? 1 : 0);
    EXPECT_EQ(mixed, w.paperSizeView().mixedPaperSizeScan()) << "not the user's to change";
    w.paperSizeView().setPageSizeCode(3);
    EXPECT_EQ(lv::plat::localizedString("PaperSizeMessge").value_or("?"), paperSheetText(w));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
            QTest::keyClick(dialog, Qt::Key_Escape);  // closes it by its OK
        }
    }
    EXPECT_EQ("", paperSheetText(w));
    w.scanModeView().setResolutions(1);
    w.scanModeView().setResolutions(4);
    EXPECT_EQ(lv::plat::localizedString("SpeedSlowMsg").value_or("?"), sheetText(w));
    w.sheetWindowAction(w.sheet(), 0, 5);
    w.closeWindow();

    m_state.m_ucHardWareType = 14;
    LvMainWndController& k6600 = open();
    EXPECT_EQ(3, k6600.window()->findChild<QComboBox*>("m_btnScanMixList")->count());
}

// Card mode (an extension application in card mode chosen) reduces the paper sizes to the
// business card and switches the custom-size and carrier-sheet buttons off; choosing an
// ordinary application again brings every size back.
TEST_F(SettingsWindow, CardModeLeavesTheBusinessCardAlone)
{
    const Dict description{{"Label", "Cards"},
                           {"Scanning Settings", lv::plist::Array{Dict{{"Card Mode", 1}}}}};
    ASSERT_NO_FATAL_FAILURE(listOnlyApp("Cards.app", "test.lumivane.cards", description));
    LvMainWndController& w = open();
    const int sizes = w.window()->findChild<QComboBox*>("m_btnCustomSize")->count();
    QComboBox* apps = chooseFirstApp(w);
    QComboBox* paper = w.window()->findChild<QComboBox*>("m_btnCustomSize");
    ASSERT_EQ(2, paper->count()) << "the automatic size and the business card";
    EXPECT_EQ(lv::plat::localizedString("PageSzTitleBusinessCard").value_or("?"),
              paper->itemText(1).toStdString());
    const auto button = [&w](const char* name) {
        return w.window()->findChild<QPushButton*>(name);
    };
    ASSERT_NE(nullptr, button("m_btnCustomSizeOption"));
    EXPECT_FALSE(button("m_btnCustomSizeOption")->isEnabled());
    saveArtefact(w.window(), "settings-card-mode.png");
    apps->setCurrentIndex(0);
    emit apps->activated(0);
    EXPECT_EQ(sizes, w.window()->findChild<QComboBox*>("m_btnCustomSize")->count());
    EXPECT_TRUE(button("m_btnCustomSizeOption")->isEnabled());
}

// Marker text recognition switched on says what it does; systems 10.4 and earlier add a
// second line. The profile manager's rows carry their names as tips before 10.5 only.
TEST_F(SettingsWindow, OlderSystemsAddTheMarkerNotesSecondLineAndTheProfileTips)
{
    const std::string first = lv::plat::localizedString("MarkerOCRClickMessage").value_or("?");
    const std::string second = lv::plat::localizedString("MarkerOCRClickMessage2").value_or("?");
    for (const std::uint32_t version : {0x1049u, 0x1068u}) {
        SCOPED_TRACE(version);
        lv::core::setEmulatedSystemVersionForTesting(version);
        store({{kCfgDoMarkerOCR, 0L}, {kCfgFileFormat, 1L}, {kCfgColorMode, 2L}});
        LvMainWndController& w = open();
        w.fileOptionView().setIsDoMarkerOCR(1);
        QDialog* note = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog != nullptr && dialog->isVisible() && dialog->parentWidget() == w.window()) {
                note = dialog;
            }
        }
        ASSERT_NE(nullptr, note);
        const QLabel* text = note->findChild<QLabel*>("m_txtTextAbove");
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(version < 0x1050 ? first + "\n" + second : first, text->text().toStdString());
        QTest::keyClick(note, Qt::Key_Escape);  // its OK
        EXPECT_FALSE(note->isVisible());
        w.profileManageAction();
        QAbstractItemModel* rows = w.managerSettingWindow().model();
        ASSERT_NE(nullptr, rows);
        EXPECT_EQ(version < 0x1050 ? rows->data(rows->index(0, 0)) : QVariant(),
                  rows->data(rows->index(0, 0), Qt::ToolTipRole));
        w.managerSettingWindow().closeWindow();
        w.closeWindow();
    }
    lv::core::setEmulatedSystemVersionForTesting(0);
}

// The custom-size add window's range labels follow its unit and the connected scanner, also
// when another scanner is connected while it is open.
TEST_F(SettingsWindow, TheAddPaperWindowsRangesFollowItsUnitAndTheScanner)
{
    LvMainWndController& w = open();
    ASSERT_EQ(0, w.openCustomSizeWindow());
    lv::ui::LvCustomSizeOptionWndController& list = w.customSizeWindow();
    list.addAction();
    lv::ui::LvAddCustPaperWndController& add = list.addWindow();
    ASSERT_TRUE(add.isWindowOpenning());
    const auto ranges = [&add] {
        return add.widthLabel()->text().toStdString() + " | " +
               add.window()->findChild<QLabel*>("m_txtValidHeight")->text().toStdString();
    };
    const int inch = 1 - add.millimetreTag();
    add.radioAction(add.millimetreTag());
    EXPECT_EQ("50.8 - 216.0 mm | 50.8 - 360.0 mm", ranges());
    add.radioAction(inch);
    EXPECT_EQ("2.00 - 8.50 in | 2.00 - 14.17 in", ranges());
    m_state.m_ucHardWareType = 30;
    w.updateForDeviceChange();
    EXPECT_EQ("1.00 - 8.50 in | 1.00 - 14.17 in", ranges());
    saveArtefact(add.window(), "custom-size-add-inches.png");
    add.radioAction(add.millimetreTag());
    EXPECT_EQ("25.4 - 216.0 mm | 25.4 - 360.0 mm", ranges());
    add.closeWindow();
    list.closeWindow();
}

// A value the store refuses (a file-name head that leaves the folder) reaches the user and
// nothing is applied.
TEST_F(SettingsWindow, ASaveTheStoreRefusesIsToldAndLeavesApplyEnabled)
{
    LvMainWndController& w = open();
    const lv::plist::Dict before = domain();
    w.profile().setFileNameHead("../away");
    w.enableApplyButton(true);
    const std::size_t alerts = m_alerts.requests().size();
    w.applyAction();
    ASSERT_GT(m_alerts.requests().size(), alerts);
    EXPECT_EQ("Configuration saving failed!", m_alerts.requests().back().title);
    EXPECT_TRUE(w.applyButton()->isEnabled());
    EXPECT_EQ(before, domain());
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
    w.zarerArorProfileChosen(4);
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
              titles(open().window()->findChild<QComboBox*>("m_btnCustomSize")));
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
    LvMainWndController& w = open();
    QComboBox* paper = w.window()->findChild<QComboBox*>("m_btnCustomSize");
    EXPECT_EQ((std::vector<std::string>{"A4", "A5", "A6", "B5", "B6", "Postcard", "Business",
                                        "Letter", "Legal"}),
              titles(paper));
    EXPECT_EQ(8, lv::ui::PaperSizeSettingView::businessCardCode());
    // there the automatic size is a selection on the scanners that pick a standard size, a
    // detection on those that measure the page, whichever scanner comes
    const auto t = [](const char* key) {
        return QString::fromStdString(lv::plat::localizedString(key).value_or("?"));
    };
    const QString select = t("PageSzAutoSelect");
    const QString detect = t("PageSzAutoDetect");
    ASSERT_NE(select, detect);
    for (const auto& [type, automatic] : {std::pair{0, select}, std::pair{2, detect},
                                          std::pair{1, select}, std::pair{14, detect}}) {
        SCOPED_TRACE(type);
        m_state.m_ucHardWareType = static_cast<std::uint8_t>(type);
        w.updateForDeviceChange();
        EXPECT_EQ(automatic, paper->itemText(0));
    }
    EXPECT_FALSE(w.applyButton()->isEnabled()) << "a title is no change of the settings";
}

// In the other menus the automatic size keeps its one title on every scanner.
TEST_F(SettingsWindow, TheAutomaticSizeKeepsItsTitleOutsideTheJapaneseMenus)
{
    LvMainWndController& w = open();
    QComboBox* paper = w.window()->findChild<QComboBox*>("m_btnCustomSize");
    const QString detect =
        QString::fromStdString(lv::plat::localizedString("PageSzAutoDetect").value_or("?"));
    for (const int type : {0, 1, 14}) {
        m_state.m_ucHardWareType = static_cast<std::uint8_t>(type);
        w.updateForDeviceChange();
        EXPECT_EQ(detect, paper->itemText(0)) << type;
    }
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

// Keeps the items of an open pop-up list as the style is asked to draw them.
class DrawnItems final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            element == CE_MenuItem && item != nullptr && !item->text.isEmpty()) {
            items.push_back(*item);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Whether the item was drawn whole: drawn at its width it looks as the left part of the
    // same item drawn far wider, where nothing needs to be cut ("Black ... white" differs
    // from "Black and white" well before its end).
    bool drawnWhole(const QStyleOptionMenuItem& item, const QWidget* widget) const
    {
        const auto drawn = [&](int width) {
            QStyleOptionMenuItem o = item;
            o.rect = QRect(0, 0, width, item.rect.height());
            o.menuRect = o.rect;
            QImage image(o.rect.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            baseStyle()->drawControl(CE_MenuItem, &o, &painter, widget);
            return image;
        };
        const QImage shown = drawn(item.rect.width());
        const QImage wide = drawn(item.rect.width() + 400);
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width() - 20; ++x) {
                if (shown.pixel(x, y) != wide.pixel(x, y)) {
                    return false;
                }
            }
        }
        return true;
    }

    mutable std::vector<QStyleOptionMenuItem> items;
};

// Every pop-up list of every tab, opened at the normal scale, draws each of its items whole,
// never cut short ("Bot...des", "Black ... white").
TEST_F(SettingsWindow, EveryOpenPopUpListShowsItsItemsWhole)
{
    store({{kCfgShowContentView, 1}});  // the tabs unfolded
    LvMainWndController& w = open();
    std::set<std::string> seen;
    std::set<std::string> drawn;
    for (int tab = 0; tab < lv::ui::kTabCount; ++tab) {
        if (!w.tabStrip().tabItemEnabled(tab)) {
            continue;
        }
        w.tabStrip().selectTabItemIndex(tab);
        w.tabSwitch(tab);
        QApplication::processEvents();
        for (QComboBox* box : w.window()->findChildren<QComboBox*>()) {
            const std::string name = box->objectName().toStdString();
            if (!box->isVisible() || box->count() == 0 || !seen.insert(name).second) {
                continue;
            }
            SCOPED_TRACE(name);
            DrawnItems style(QApplication::style()->name());
            box->setStyle(&style);
            box->showPopup();
            QApplication::processEvents();
            QAbstractItemView* list = box->view();
            ASSERT_TRUE(list->isVisible());
            list->viewport()->repaint();
            for (const QStyleOptionMenuItem& item : style.items) {
                drawn.insert(item.text.toStdString());
                EXPECT_TRUE(style.drawnWhole(item, box)) << item.text.toStdString() << " is cut";
            }
            if (name == "m_btnScanSide" || name == "m_btnColorMode" || name == "m_btnScanSetting") {
                saveArtefact(list->window(), ("settings-popup-" + name.substr(5) + ".png").c_str());
            }
            box->hidePopup();
            box->setStyle(nullptr);
            QApplication::processEvents();
        }
    }
    const std::string both = lv::plat::localizedString("ScanTypeDuplex").value_or("?");
    const std::string blackAndWhite =
        lv::plat::localizedString("ColModeBlackAndWhrite").value_or("?");
    EXPECT_TRUE(drawn.count(both) && drawn.count(blackAndWhite)) << "the lists were drawn";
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

TEST_F(SettingsWindow, TheTabsShowWhatIsWrittenIntoTheEditedProfileWhoeverWritesIt)
{
    store({{kCfgColorMode, 2}, {kCfgQTbl, 3}, {kCfgPageSizeCode, 1}});
    LvMainWndController& w = open();
    const auto widget = [&w](const char* name) { return w.window()->findChild<QWidget*>(name); };
    auto* colour = qobject_cast<QComboBox*>(widget("m_btnColorMode"));
    auto* slider = qobject_cast<QSlider*>(widget("m_sliderQTbl"));
    auto* paper = qobject_cast<QComboBox*>(widget("m_btnCustomSize"));
    ASSERT_TRUE(colour && slider && paper);
    w.profile().setShown(ProfileField::ColorMode, 3);  // black and white
    EXPECT_EQ(3, colour->currentIndex());
    EXPECT_FALSE(slider->isEnabled()) << "the compression tab follows the colour mode";
    EXPECT_EQ(0, w.fileOptionView().fileFormat());
    w.profile().setShown(ProfileField::ColorMode, 2);
    w.profile().setValue(ProfileField::QTbl, 5);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(5, slider->value());
    w.profile().setValue(ProfileField::PageSizeCode, 3);
    EXPECT_EQ(2, paper->currentIndex());
    w.profile().impose(ProfileField::QTbl, 1);
    EXPECT_EQ(1, slider->value());
    EXPECT_FALSE(slider->isEnabled()) << "an imposed level cannot be changed";
}

TEST_F(SettingsWindow, TheNewestCustomSizeAndAFatalEndReachTheApplicationThroughThePort)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    ASSERT_EQ(0, NConfigMethods::SetCustomPageConfig(1, "Receipt", 80.0, 200.0, 1));
    const long id = NConfigMethods::GetCustomPageSizeIDByIndex(1);
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    m_state.m_iLastestCustomPageID = 0;  // a start that has not seen the sizes yet
    LvMainWndController& w = open();
    EXPECT_EQ(id, m_state.m_iLastestCustomPageID.load()) << "new sizes are numbered after it";
    w.terminateApp();  // a settings file that cannot be written
    EXPECT_TRUE(m_state.m_bAppExitError.load());
    EXPECT_EQ(1, m_port.quits);
}

// An extension application whose information can no longer be read, chosen while no
// application was: the sheet says so with its one OK button, the application leaves the list
// for good (saved at once) and the window stays laid out for none.
TEST_F(SettingsWindow, AnUnreadableExtensionApplicationIsToldAndRemovedFromTheList)
{
    store({{kCfgColorMode, 2}, {kCfgResolutions, 3}});
    const Dict imposing{{"Label", "Gone"},
                        {"Scan Mode Tab", 1},
                        {"Scanning Settings",
                         lv::plist::Array{Value(Dict{{"Color Mode", 4}, {"Resolutions", 1}})}}};
    listOnlyApp("Gone.app", "test.lumivane.gone", imposing);
    LvMainWndController& w = open();
    ASSERT_EQ(1, w.extAppCount());
    ASSERT_EQ(0, w.appView().applicationID());
    fs::remove(root() / "Apps/Gone.app/Contents/LumivaneInfo.plist");
    QComboBox* apps = chooseFirstApp(w);
    ASSERT_NE(nullptr, w.sheet());
    ASSERT_TRUE(w.sheet()->isWindowOpenning());
    const QLabel* text = w.sheet()->window()->findChild<QLabel*>("m_txtTextAbove");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(lv::plat::localizedString("InvalidExAppAlert").value_or("?"),
              text->text().toStdString());
    int shown = 0;
    for (const char* name : {"m_btnButton1", "m_btnButton2", "m_btnButton3"}) {
        const auto* b = w.sheet()->window()->findChild<QPushButton*>(name);
        shown += b != nullptr && !b->isHidden() ? 1 : 0;
    }
    EXPECT_EQ(1, shown) << "OK alone";
    w.sheetWindowAction(w.sheet(), 0, 5);
    EXPECT_EQ(0, w.appView().applicationID());
    EXPECT_EQ(0, apps->currentIndex());
    EXPECT_TRUE(w.tabStrip().tabItemEnabled(lv::ui::kTabScanning));
    EXPECT_EQ(1, w.scanModeView().colorMode()) << "the profile's gray, not the application's";
    EXPECT_EQ(0, NConfigMethods::GetExtensionAppListCount());
    const Dict d = domain();
    const lv::plist::Array* list =
        d.count("Extension App List") ? d.at("Extension App List").asArray() : nullptr;
    EXPECT_TRUE(list == nullptr || list->empty()) << "the shortened list is saved at once";
}

}  // namespace

}  // namespace lv::test
