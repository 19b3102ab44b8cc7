// The scan start's decisions that reach other parts: the carrier-sheet plug-in's page-size
// record, the custom size the scanner cannot feed, a long page at 600 dpi, and the recognition
// engine started for the job's language.
#include "AppFixture.h"

#include "lvcore/InterfaceLanguages.h"
#include "lvcore/OcrLibraryState.h"
#include "lvmonitor/Common.h"
#include "lvplat/DynamicLibrary.h"

#include <fstream>
#include <vector>

namespace lv::test {
namespace {

constexpr std::uint16_t kK270 = 0x11A2;
constexpr std::uint16_t k8830 = 0x1096;

// Settings of the profile the next scan reads, and a save folder that takes files.
void storeScanSettings(const fs::path& folder,
                       std::initializer_list<std::pair<unsigned long, long>> values)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, folder.string()));
    for (const auto& [id, value] : values) {
        ASSERT_EQ(0, NConfigMethods::SetConfig(id, value));
    }
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
}

// The main bundle's strings with the interface language (which the settings stores read when
// they open) and the texts a test looks for, after the fixture's own.
void writeStrings(std::int32_t language, const std::string& more = {})
{
    const fs::path file =
        lv::paths::mainBundle() / "Contents/Resources/en.lproj/Localizable.strings";
    std::ifstream in(file);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("\"AppLanguage\"", 0) != 0) {
            kept += line + "\n";
        }
    }
    in.close();
    writeText(file, kept + "\"AppLanguage\" = \"" + std::to_string(language) + "\";\n" + more);
    lv::plat::resetLocalizedStringsForTesting();
}

// The recorded line of the alert whose message begins with `head`, "" when none was shown.
std::string alertShown(const lv::coord::EventLog& log, const std::string& head)
{
    for (const std::string& line : log.lines()) {
        if (line.rfind("alert ", 0) == 0 && line.find(" | " + head) != std::string::npos) {
            return line;
        }
    }
    return {};
}

// The plug-in's record: mode 1 knows three carrier-sheet sizes; mode 2 turns the unit's paper
// size into the plug-in's code by the interface language (the sizes 10 to 15 come in a second
// order outside Japanese), and a custom size of the carrier sheet takes codes 20 to 24.
TEST_F(AppFixture, TheCarrierSheetPageSizeRecordFollowsItsModeSizeAndLanguage)
{
    start();
    struct Case
    {
        long mode;
        std::int32_t lang;
        std::vector<std::uint32_t> codes;  // for the page sizes 1, 2, ...
    };
    const Case cases[] = {
        {1, kLangEnglish, {99, 3, 6, 8}},
        {1, kLangJapanese, {99, 3, 6, 8}},
        {2, kLangEnglish, {99, 100, 7, 2, 1, 0, 11, 5, 4, 2, 1, 0, 11, 5, 4, 12, 13, 99}},
        {2, kLangFrench, {99, 100, 2, 1, 0, 11, 5, 4, 7, 1, 0, 11, 5, 4, 7, 12, 13, 99}},
        {2, kLangJapanese, {99, 100, 2, 1, 0, 11, 5, 4, 7, 14, 15, 16, 17, 18, 19, 12, 13, 99}},
    };
    for (const Case& c : cases) {
        writeStrings(c.lang);
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            const long size = static_cast<long>(i) + 1;
            SCOPED_TRACE(::testing::Message()
                         << "mode " << c.mode << ", language " << c.lang << ", size " << size);
            ASSERT_EQ(0, UnitConfig::OpenConfig());
            UnitConfig::SetConfig(kUniteProcessMode, c.mode);
            UnitConfig::SetConfig(kUnitePageSizeCode, size);
            UnitConfig::SetConfig(kUniteCustomPagesizeCode, 0);
            ASSERT_EQ(0, UnitConfig::SaveConfig());
            UnitConfig::CloseConfig();
            A3_PAGESIZE_PROPERTY record{};
            sc->changeLocalPaperSizeParam(&record);
            EXPECT_EQ(static_cast<std::uint32_t>(c.mode), record.processMode);
            EXPECT_EQ(c.codes[i], record.pageSizeCode);
        }
    }
    writeStrings(kLangEnglish);

    // Custom sizes: the one chosen gives its code, every size goes over in millimetres.
    ASSERT_EQ(0, UnitConfig::OpenConfig());
    UnitConfig::SetCustomPageConfig(1, std::string_view("Slip"), 100.0, 50.0, 0);
    UnitConfig::SetCustomPageConfig(2, std::string_view("Ticket"), 4.0, 2.5, 1);
    UnitConfig::SetConfig(kUniteProcessMode, 2);
    UnitConfig::SetConfig(kUnitePageSizeCode, 18);
    UnitConfig::SetConfig(kUniteCustomPagesizeCode, UnitConfig::GetCustomPageSizeIDByIndex(2));
    ASSERT_EQ(0, UnitConfig::SaveConfig());
    UnitConfig::CloseConfig();
    A3_PAGESIZE_PROPERTY record{};
    sc->changeLocalPaperSizeParam(&record);
    EXPECT_EQ(21u, record.pageSizeCode);
    EXPECT_DOUBLE_EQ(100.0, record.customSizes[0].width);
    EXPECT_DOUBLE_EQ(50.0, record.customSizes[0].height);
    EXPECT_DOUBLE_EQ(101.6, record.customSizes[1].width);
    EXPECT_DOUBLE_EQ(63.5, record.customSizes[1].height);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(0.0, record.customSizes[i].width) << i;
        EXPECT_EQ(0.0, record.customSizes[i].height) << i;
    }
    EXPECT_FALSE(UnitConfig::IsOpen());
}

// A custom size below two inches cannot be fed as it stands: with mixed sizes allowed the user
// is asked and OK scans it as two inches, Cancel starts nothing; without them the notice says
// so and nothing starts. The texts carry the locale's decimal separator.
TEST_F(AppFixture, ACustomSizeTheScannerCannotFeedIsAskedAboutBeforeTheScan)
{
    writeStrings(kLangEnglish,
                 "\"UnsupportCustPageSizeMsg\" = \"Scan 2%@0 by 2%@0 inches?\";\n"
                 "\"UnsupportCustPageSizeMsgCheckLength\" = \"Choose 2%@0 by 2%@0 inches.\";\n");
    const fs::path folder = m_home.root() / "Scans";
    fs::create_directories(folder);
    start();
    lv::sim::Device& scanner = plug(k8830);
    ASSERT_TRUE(sc->status().connected);
    const std::string separator = CopyCurrentLocaleNumberSeparator(true).value_or(".");
    const std::string two = "2" + separator + "0 by 2" + separator + "0 inches";
    struct Case
    {
        const char* name;
        long mixedSizes;
        int answer;  // 1 OK, 2 Cancel
        const char* alert;
        bool scans;
    };
    const Case cases[] = {
        {"mixed sizes, Cancel", 1, 2, "Scan ", false},
        {"one size", 0, 1, "Choose ", false},
        {"mixed sizes, OK", 1, 1, "Scan ", true},
    };
    scanner.addSheet(lv::sim::Sheet{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        ASSERT_EQ(0,
                  NConfigMethods::SetCustomPageConfig(1, std::string_view("Slip"), 1.5, 11.0, 0));
        const long slip = NConfigMethods::GetCustomPageSizeIDByIndex(1);
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        storeScanSettings(folder, {{kCfgPageSizeCode, 11},
                                   {kCfgCustomPagesizeCode, slip},
                                   {kCfgMixedPaperSizeScan, c.mixedSizes}});
        log->clear();
        presenter->answerAlertsWith({c.answer});
        sc->sendCommondToMonitor(kCommandDuplexScan);
        const std::string alert = alertShown(*log, c.alert);
        ASSERT_NE("", alert) << ::testing::PrintToString(log->lines());
        EXPECT_NE(std::string::npos, alert.find(two)) << alert;
        EXPECT_FALSE(sc->job().customSizeAlertOpen());
        EXPECT_EQ(c.scans, recordedStartingWith("openScanWindow"));
        if (c.scans) {
            ASSERT_TRUE(turnUntil([this] { return ui->monitorStatus() == kStatusIdle; }));
            EXPECT_EQ(0u, scanner.sheetsWaiting());
        } else {
            EXPECT_TRUE(sc->lastWrittenProperties().empty()) << "nothing reached the scanner";
            EXPECT_EQ(1u, scanner.sheetsWaiting());
            EXPECT_FALSE(sc->job().scanOrProcessing());
            ui->updateMonitorStatus();
            EXPECT_EQ(kStatusIdle, ui->monitorStatus()) << "the manager takes the next scan";
        }
    }
}

// The scanners cannot feed a long page at 600 dpi: the scanner's long-page button at that
// resolution gets the notice and feeds nothing, at 300 dpi it scans a long page; a continued
// job that already holds pages also gets the error window that says so.
TEST_F(AppFixture, ALongPageAt600DpiIsRefusedWithItsNotice)
{
    writeStrings(kLangEnglish, "\"LongPageMsg\" = \"No long pages at 600 dpi.\";\n");
    const fs::path folder = m_home.root() / "Scans";
    fs::create_directories(folder);
    start();
    lv::sim::Device& scanner = plug(kK270);
    ASSERT_TRUE(sc->status().connected);
    scanner.addSheet(lv::sim::Sheet{});
    const auto pageSize = [this] {
        for (const LV_PROP& p : sc->lastWrittenProperties()) {
            if (p.id == PAGES_SIZE_CODE) {
                std::uint16_t code = 0;
                std::memcpy(&code, p.value.bytes, sizeof code);
                return code;
            }
        }
        return std::uint16_t{0};
    };

    storeScanSettings(folder, {{kCfgResolutions, 4}});
    scanner.pressButton(true);  // held: a long page
    ASSERT_TRUE(turnUntil([this] { return alertShown(*log, "No long pages") != ""; }))
        << ::testing::PrintToString(log->lines());
    EXPECT_EQ(LV_PROP_BLOCK::kPageLong, pageSize());
    EXPECT_EQ(1u, scanner.sheetsWaiting());
    EXPECT_FALSE(recordedStartingWith("openErrorWindow"));
    EXPECT_FALSE(sc->job().absoluteError());
    EXPECT_FALSE(sc->job().scanOrProcessing());

    // 300 dpi: the long page is scanned
    storeScanSettings(folder, {{kCfgResolutions, 3}});
    log->clear();
    ui->updateMonitorStatus();
    scanner.pressButton(true);
    ASSERT_TRUE(turnUntil([this] { return recordedStartingWith("openScanWindow"); }))
        << ::testing::PrintToString(log->lines());
    ASSERT_TRUE(turnUntil([this] { return ui->monitorStatus() == kStatusIdle; }));
    EXPECT_EQ("", alertShown(*log, "No long pages"));
    EXPECT_EQ(LV_PROP_BLOCK::kPageLong, pageSize());
    EXPECT_EQ(0u, scanner.sheetsWaiting());

    // a continued long-page job with pages saved, now at 600 dpi
    storeScanSettings(folder, {{kCfgResolutions, 4}});
    scanner.addSheet(lv::sim::Sheet{});
    log->clear();
    sc->job().setScanCanceled(true);
    sc->job().setLongPageSizeScan(true);
    sc->job().setPageCount(2);
    ui->updateMonitorStatus();
    sc->continueScan();
    EXPECT_NE("", alertShown(*log, "No long pages")) << ::testing::PrintToString(log->lines());
    EXPECT_TRUE(recordedStartingWith("openErrorWindow " + std::to_string(kUiErrPagesSaved) + " 0"))
        << ::testing::PrintToString(log->lines());
    EXPECT_EQ(1u, scanner.sheetsWaiting());
}

// The scan starts the recognition engine its job needs, once per process: the profile's
// recognition language when the job makes searchable files or reads markers, else the engine
// of the interface language (by the edition for the other languages); without the Japanese
// engines installed the Japanese side is not started.
TEST_F(AppFixture, TheScanStartsTheRecognitionEngineOfItsLanguage)
{
    lv::paths::setLibDirForTesting(LV_FAKE_OCR_DIR);
    void* fake = lv::plat::openLibrary(fs::path(LV_FAKE_OCR_DIR) / "libOCRHub.so",
                                       lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, fake);
    const auto script =
        lv::plat::findFunction<void (*)(short, int, short, short)>(fake, "fakeOcrScript");
    const auto inits = lv::plat::findFunction<int (*)(int*, int)>(fake, "fakeOcrInits");
    ASSERT_TRUE(script && inits);
    script(0, 3, 0, 0);  // both sides installed
    start();
    ASSERT_TRUE(g_bIsLoadLibrary.load());
    plug(k8830);
    struct Case
    {
        const char* name;
        std::int32_t lang;
        bool englishEdition;
        long searchable;
        long marker;
        long ocrLanguage;
        std::uint32_t engines;  // g_nEGInUseNumber
        std::vector<int> started;
    };
    const Case cases[] = {
        {"English", kLangEnglish, true, 0, 0, 1, 3, {10}},
        {"French", kLangFrench, false, 0, 0, 1, 3, {10}},
        {"Russian", kLangRussian, false, 0, 0, 1, 3, {10}},
        {"Japanese", kLangJapanese, true, 0, 0, 10, 3, {1}},
        {"Chinese", kLangTraditionalChinese, true, 0, 0, 10, 3, {1}},
        {"Korean", kLangKorean, true, 0, 0, 10, 3, {1}},
        {"other language, English edition", 14, true, 0, 0, 1, 3, {10}},
        {"other language, Japanese edition", 14, false, 0, 0, 10, 3, {1}},
        {"searchable in German", kLangJapanese, false, 1, 0, 12, 3, {10}},
        {"markers in Japanese", kLangEnglish, true, 0, 1, 1, 3, {1}},
        {"Japanese engine not installed", kLangJapanese, true, 0, 0, 10, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ANALYSIS_exist = false;
        ABBYY_exist = false;
        script(0, 3, 0, 0);
        writeStrings(c.lang);
        m_state.g_bIsEnglishLanguageVersion = c.englishEdition;
        m_state.g_nEGInUseNumber = c.engines;
        storeScanSettings(m_home.root() / "Scans", {{kCfgPDFSearchable, c.searchable},
                                                    {kCfgDoMarkerOCR, c.marker},
                                                    {kCfgPDFLagOcr, c.ocrLanguage}});
        sc->setConnectedForTesting(false);  // the start ends before the scanner is asked
        sc->sendCommondToMonitor(kCommandDuplexScan);
        int made[8] = {};
        const int count = inits(made, 8);
        EXPECT_EQ(c.started, std::vector<int>(made, made + count));
        // an engine started once is not started again
        ui->setMonitorStatus(kStatusIdle);
        script(0, 3, 0, 0);
        sc->sendCommondToMonitor(kCommandDuplexScan);
        EXPECT_EQ(0, inits(made, 8));
        ui->setMonitorStatus(kStatusIdle);
    }
    writeStrings(kLangEnglish);
    stop();
    if (void* module = g_pDLLModule.exchange(nullptr)) {
        (void)lv::plat::closeLibrary(module);
    }
    g_bIsLoadLibrary = false;
    ANALYSIS_exist = false;
    ABBYY_exist = false;
    lv::paths::setLibDirForTesting({});
    (void)lv::plat::closeLibrary(fake);
}

}  // namespace
}  // namespace lv::test
