// The print dialog's pane offscreen, driven as the dialog host drives it, with a recording
// print bundle callback and a session whose ticket is a map: the number fields' key filter,
// the close-time range rule, the preview redraws, the summary, the ticket and the preview's
// placement; screenshots of the pane with portrait and landscape previews.
#include "lvstpoutput/STPOutputPane.h"

#include "PrintFixture.h"

#include "lvdestcommon/DestRoutines.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using lv::print::STPPlugSetting;
namespace so = lv::stpoutput;

// What the print bundle's callback saw.
struct BundleSide
{
    int calls = 0;
    int previews = 0;
    STPPlugSetting last{};
    QSize paper{595, 842};
};
// The callback is a plain function pointer without user data, so it reaches the running test's
// record through this pointer. The fixture sets it in its constructor and clears it after closing;
// a callback call outside that span would dereference null.
BundleSide* g_bundle = nullptr;

std::int32_t recordingCallback(STPPlugSetting setting, void** preview)
{
    ++g_bundle->calls;
    g_bundle->last = setting;
    if (preview != nullptr) {
        ++g_bundle->previews;
        auto* image = new QImage(g_bundle->paper, QImage::Format_ARGB32);
        // The red part changes with the preview count, 130 for the first, 170 for the second, 210
        // for the third, then back to 90, so a stale picture can be told from a new one. The
        // screenshot test repeats this formula and must change with it.
        image->fill(QColor(90 + (g_bundle->previews * 40) % 160, 120, 160));
        *preview = image;
    }
    return 0;
}

// A session whose ticket is a map of blobs.
struct MapSession
{
    // Has to stay the first member: the pane is given the address of base, and the functions in
    // kOps cast the session pointer they get straight to MapSession.
    LvPrintSession base;
    std::map<std::string, std::vector<std::uint8_t>> ticket;
};

const LvPrintSessionOps kOps = {
    sizeof(LvPrintSessionOps),
    [](void*, const char*, std::int64_t* value, std::int32_t* isNumber) {
        *value = 7;
        *isNumber = 1;
        return 0;
    },
    [](void* session, std::int64_t, const char* key, void* bytes, std::uint32_t* length) {
        auto& t = static_cast<MapSession*>(session)->ticket;
        auto it = t.find(key);
        if (it == t.end()) {
            return LV_PDE_NO_DATA;
        }
        // With null bytes the call just asks for the size. Otherwise at most *length bytes are
        // copied, and *length then becomes the stored size in both cases: with 24 bytes stored and
        // room for 10, 10 are copied and 24 is reported.
        if (bytes != nullptr) {
            std::memcpy(bytes, it->second.data(),
                        std::min<std::size_t>(*length, it->second.size()));
        }
        *length = static_cast<std::uint32_t>(it->second.size());
        return 0;
    },
    [](void* session, std::int64_t, const char*, const char* key, const void* bytes,
       std::uint32_t length, std::int32_t) {
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        static_cast<MapSession*>(session)->ticket[key] = std::vector<std::uint8_t>(b, b + length);
        return 0;
    },
};

STPPlugSetting record(std::int32_t pages, std::uint8_t mode = 1)
{
    STPPlugSetting s{};
    s.copies = 1;
    s.collate = 1;
    s.pageRangeMode = mode;
    s.fromPage = 1;
    s.toPage = pages;
    return s;
}

class PaneTest : public lv::printtest::PrintFixture
{
protected:
    PaneTest()
    {
        // The plug-in is laid out under the suite's folder because the pane's texts are read from
        // there. Neither copy is told to overwrite, so both throw if the files already exist;
        // suite() must not hold them yet.
        const fs::path plugin = suite() / "Bundles/STPOutput.plugin/Contents";
        fs::create_directories(plugin / "Resources");
        fs::copy_file(LV_STPOUTPUT_RESOURCES "/Info.plist", plugin / "Info.plist");
        fs::copy(LV_STPOUTPUT_RESOURCES "/English.lproj", plugin / "Resources/English.lproj",
                 fs::copy_options::recursive);
        so::releaseCaches();
        g_bundle = &m_side;
        so::setBeepForTesting([this] { ++m_beeps; });
        m_session.base.ops = &kOps;
    }
    ~PaneTest() override
    {
        // Closing comes first because it still calls the callback, which writes to m_side through
        // g_bundle. After that the callback can be taken away and the pointer cleared.
        close();
        so::setBeepForTesting(nullptr);
        so::setPrintSettings(STPPlugSetting{}, nullptr);
        g_bundle = nullptr;
        so::releaseCaches();
    }

    // The host's sequence up to the opened pane.
    void open(const STPPlugSetting& setting)
    {
        so::setPrintSettings(setting, &recordingCallback);
        std::uint32_t creator = 0;
        const char* kind = nullptr;
        const char* title = nullptr;
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        // Starts at 1 so that the check for 0 after STPInitialize proves that the call wrote it.
        std::uint32_t flags = 1;
        ASSERT_EQ(0, so::STPPrologue(&m_context, &creator, &kind, &title, &w, &h));
        EXPECT_EQ(500u, w);
        EXPECT_EQ(260u, h);
        EXPECT_EQ(m_title, title);
        m_pane = std::make_unique<QWidget>();
        m_pane->resize(500, 260);
        ASSERT_EQ(0, so::STPInitialize(m_context, &flags, nullptr, m_pane.get(), &m_session.base));
        EXPECT_EQ(0u, flags);
        ASSERT_EQ(0, so::STPOpen(m_context));
        m_pane->show();
    }
    // Close, ticket from the pane, summary, terminate.
    void close()
    {
        // Lets close() be called twice: a test may close the pane to look at the summary, and the
        // destructor closes again. The checks below are EXPECTs, so a failed step still lets the
        // context reach STPTerminate.
        if (m_context == nullptr) {
            return;
        }
        EXPECT_EQ(0, so::STPClose(m_context));
        EXPECT_EQ(0, so::STPSync(m_context, &m_session.base, 0));
        LvStringArray* titles = nullptr;
        LvStringArray* values = nullptr;
        m_summary.clear();
        m_summaryStatus = so::STPGetSummary(m_context, &titles, &values);
        if (titles != nullptr && values != nullptr) {
            for (std::uint32_t i = 0; i < titles->count; ++i) {
                m_summary.emplace_back(titles->items[i], values->items[i]);
            }
        }
        for (LvStringArray* a : {titles, values}) {
            if (a != nullptr) {
                a->release(a);
            }
        }
        EXPECT_EQ(0, so::STPTerminate(m_context, 0));
        m_context = nullptr;
    }
    template <typename T>
    T* control(int id) const
    {
        return m_pane->findChild<T*>(QString::number(id));
    }
    QLineEdit* field(int id) const { return control<QLineEdit>(id); }
    // Keys typed into a field as a user does: focus, press and release.
    void type(int id, const QString& keys)
    {
        QLineEdit* f = field(id);
        f->setFocus();
        QTest::keyClicks(f, keys);
    }
    void replace(int id, const QString& keys)
    {
        // Selecting everything makes the first key take the place of the old text. Keys go through
        // the field's filter one by one, so a refused digit leaves what was typed before it.
        field(id)->selectAll();
        type(id, keys);
    }

    BundleSide m_side;
    MapSession m_session;
    void* m_context = nullptr;
    std::unique_ptr<QWidget> m_pane;
    int m_beeps = 0;
    std::string m_title = "Scanned Documents";
    std::vector<std::pair<std::string, std::string>> m_summary;
    std::int32_t m_summaryStatus = 0;
};

TEST_F(PaneTest, TheNumberFieldsTakeDigitsWithinTheirLimitsAndBeepOtherwise)
{
    open(record(12, 2));
    // the copies field: two digits at most
    replace(so::kCopiesText, "12");
    EXPECT_EQ(0, m_beeps);
    type(so::kCopiesText, "3");
    EXPECT_EQ(1, m_beeps) << "a third copies digit";
    EXPECT_EQ("12", field(so::kCopiesText)->text());
    // the to field of a 12-page document: nothing above 12
    replace(so::kToText, "12");
    EXPECT_EQ("12", field(so::kToText)->text());
    // 120 is above 12, so this is the second beep; the 3 of 13 below makes the third. Limits are
    // checked on the text the key would produce, not on the digit alone.
    type(so::kToText, "0");
    EXPECT_EQ("12", field(so::kToText)->text());
    replace(so::kToText, "13");
    EXPECT_EQ("1", field(so::kToText)->text()) << "13 is refused after its first digit";
    EXPECT_EQ(3, m_beeps);
    // the from field is limited by the current to page
    replace(so::kToText, "4");
    replace(so::kFromText, "5");
    EXPECT_EQ(4, m_beeps);
    replace(so::kFromText, "3");
    EXPECT_EQ("3", field(so::kFromText)->text());
    // Return, Tab, Escape and letters beep and change nothing
    const int before = m_beeps;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_A, Qt::Key_Home}) {
        QTest::keyClick(field(so::kFromText), key);
    }
    EXPECT_EQ(before + 5, m_beeps);
    EXPECT_EQ("3", field(so::kFromText)->text());
}

TEST_F(PaneTest, CtrlArrowsMoveTheCaretToTheEnds)
{
    open(record(120, 2));
    QLineEdit* to = field(so::kToText);
    replace(so::kToText, "120");
    to->setCursorPosition(1);
    QTest::keyClick(to, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(0, to->cursorPosition());
    QTest::keyClick(to, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(3, to->cursorPosition());
    QTest::keyClick(to, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ("120", to->selectedText());
    EXPECT_EQ(0, m_beeps);
}

TEST_F(PaneTest, ClosingWithFromAboveToPrintsFromThereToTheLastPage)
{
    open(record(12));
    EXPECT_FALSE(field(so::kToText)->isEnabled()) << "all pages";
    m_pane->findChild<QAbstractButton*>("From")->click();
    ASSERT_TRUE(field(so::kToText)->isEnabled());
    replace(so::kToText, "3");
    EXPECT_EQ(3, m_side.last.toPage) << "taken while typing: 1 to 3";
    // from 5 cannot be typed while to is 3; a pasted value is checked at closing
    field(so::kFromText)->setText("5");
    // setText sends no key presses and so passes the filter; this key release makes the pane read
    // the fields. From 5 above to 3 is not taken yet, so the record keeps 1, and closing turns the
    // range into 5 to 12, the last page.
    QTest::keyRelease(field(so::kFromText), Qt::Key_5);
    EXPECT_EQ(1, m_side.last.fromPage) << "unchanged while typing";
    close();
    EXPECT_EQ(5, m_side.last.fromPage);
    EXPECT_EQ(12, m_side.last.toPage);
}

TEST_F(PaneTest, OnlyThePlacementChoicesRedrawThePreview)
{
    open(record(3));
    ASSERT_EQ(1, m_side.previews) << "the first preview at opening";
    for (int id : {so::kScale, so::kCenter, so::kRotate, so::kSave}) {
        const int before = m_side.previews;
        control<QCheckBox>(id)->click();
        EXPECT_EQ(before + 1, m_side.previews) << id;
    }
    EXPECT_EQ(1, m_side.last.fitToPaper);
    EXPECT_EQ(1, m_side.last.centre);
    EXPECT_EQ(1, m_side.last.autoRotate);
    EXPECT_EQ(1, m_side.last.leaveFiles);
    // Taken after the four clicks as a new baseline. Previews must then stand still while calls
    // grows, which means the callback is called with a null preview pointer for these changes.
    const int previews = m_side.previews;
    const int calls = m_side.calls;
    control<QCheckBox>(so::kCollate)->click();
    replace(so::kCopiesText, "2");
    replace(so::kToText, "2");
    EXPECT_EQ(previews, m_side.previews);
    EXPECT_GT(m_side.calls, calls) << "the bundle still hears of them";
    EXPECT_EQ(2, m_side.last.copies);
    EXPECT_EQ(0, m_side.last.collate);
}

TEST_F(PaneTest, TheSummaryTellsCopiesRangeAndSwitches)
{
    open(record(7));
    replace(so::kCopiesText, "2");
    control<QCheckBox>(so::kCenter)->click();
    close();
    ASSERT_EQ(0, m_summaryStatus);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Copies", "2,Collated"},          {"Page Range", "All"},
        {"Scale to fit the paper", "Off"}, {"Rotate automatically", "Off"},
        {"Center on the paper", "On"},     {"Keep the scanned files", "Off"}};
    EXPECT_EQ(expected, m_summary);

    STPPlugSetting ranged = record(7);
    ranged.pageRangeMode = 2;
    ranged.fromPage = 2;
    ranged.toPage = 7;
    ranged.collate = 0;
    // The first close() stored its record as the ticket, and a ticket of full length wins over the
    // record passed to open(). Without the clear the pane would show the old choices instead of 2
    // to 7.
    m_session.ticket.clear();
    open(ranged);
    close();
    ASSERT_GE(m_summary.size(), 2u);
    EXPECT_EQ("1", m_summary[0].second);
    EXPECT_EQ("2 to 7", m_summary[1].second);
}

// A value that cannot be made leaves its pair out; a missing title ends the summary with 1.
TEST_F(PaneTest, TheSummarySkipsAPairWithoutItsTextAndStopsWithoutATitle)
{
    const fs::path strings =
        suite() / "Bundles/STPOutput.plugin/Contents/Resources/English.lproj/Localizable.strings";
    // Lacks "Collated" and the words for a page range, but keeps the titles. The stream is a
    // temporary, so the file is closed at the end of this statement, before the cached texts are
    // dropped and read anew.
    std::ofstream(strings) << "\"Custom Feature\" = \"Pane\";\n\"Copies\" = \"Copies\";\n"
                              "\"Page Range\" = \"Page Range\";\n\"AScale\" = \"S\";\n"
                              "\"ARotate\" = \"R\";\n\"ACenter\" = \"C\";\n"
                              "\"Leave files\" = \"L\";\n\"On\" = \"On\";\n\"Off\" = \"Off\";\n";
    lv::dest::resetLocalStringsForTesting();
    m_title = "Pane";
    STPPlugSetting ranged = record(4, 2);
    ranged.collate = 0;
    open(ranged);
    close();
    EXPECT_EQ(-9530, m_summaryStatus);
    EXPECT_TRUE(m_summary.empty()) << "no arrays are handed out";
    std::vector<std::string> titles;
    std::vector<std::string> values;
    // STPGetSummary keeps back the arrays on an error, so the text function is called directly to
    // see which titles it had gathered. Collation is off here, so the copies pair needs no missing
    // text and stays in.
    so::STPCustomContext custom;
    custom.setting = ranged;
    EXPECT_EQ(-9530, so::STPGetSummaryText(custom, &titles, &values));
    EXPECT_EQ((std::vector<std::string>{"Copies", "S", "R", "C", "L"}), titles)
        << "the page range left out";
    custom.setting.collate = 1;  // "Collated" is missing too
    titles.clear();
    values.clear();
    EXPECT_EQ(1, so::STPGetSummaryText(custom, &titles, &values));
}

TEST_F(PaneTest, ATwentyFourByteTicketRestoresThePaneAnyOtherLengthFallsBack)
{
    STPPlugSetting stored = record(9);
    // The switches are set against the fallback record(9), where these four are off and collation
    // is on, so a check box tells which of the two records the pane used.
    stored.fitToPaper = 1;
    stored.centre = 1;
    stored.autoRotate = 1;
    stored.leaveFiles = 1;
    stored.collate = 0;
    stored.pageRangeMode = 2;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&stored);
    struct Case
    {
        std::size_t length;
        bool restored;
    };
    for (const Case c : {Case{24, true}, Case{23, false}}) {
        // The short ticket holds the same bytes less the last one, so nothing but its length can
        // make the pane refuse it.
        m_session.ticket[so::kTicketKey] = std::vector<std::uint8_t>(bytes, bytes + c.length);
        open(record(9));
        for (int id : {so::kScale, so::kCenter, so::kRotate, so::kSave}) {
            EXPECT_EQ(c.restored, control<QCheckBox>(id)->isChecked()) << c.length << " " << id;
        }
        EXPECT_EQ(!c.restored, control<QCheckBox>(so::kCollate)->isChecked()) << c.length;
        close();
        // the closing stores the pane's record, always 24 bytes
        ASSERT_EQ(24u, m_session.ticket[so::kTicketKey].size());
    }
}

TEST(PreviewPlacement, ImagesFitTheBoxLessTenCentredAcross)
{
    const QRect box(10, 20, 210, 160);
    // 200 by 150 is left for the picture. The width is the tighter limit: 200 * 595 / 842 gives
    // 141 high, and the top comes to 20 + 160 - 9 - 141 = 30, counted up from the bottom edge with
    // whole-number halves.
    const QRect landscape = so::previewPlacement(box, 842, 595);
    EXPECT_EQ(200, landscape.width());
    EXPECT_EQ(15, landscape.left());
    EXPECT_EQ(141, landscape.height());
    EXPECT_EQ(box.top() + box.height() - ((160 - 141 - 10) / 2 + 5) - 141, landscape.top());
    // Here the height is the limit: 150 * 595 / 842 is 105.997 and is cut to 105, not rounded. The
    // left edge comes to 10 + 47 + 5 = 62.
    const QRect portrait = so::previewPlacement(box, 595, 842);
    EXPECT_EQ(150, portrait.height());
    EXPECT_EQ(105, portrait.width());
    EXPECT_EQ(10 + (210 - 105 - 10) / 2 + 5, portrait.left());
    EXPECT_EQ(box.top() + 160 - 5 - 150, portrait.top());
    EXPECT_TRUE(so::previewPlacement(QRect(-1, 0, 100, 100), 10, 10).isEmpty());
}

TEST_F(PaneTest, ScreenshotsOfThePaneWithPortraitAndLandscapePreviews)
{
    fs::create_directories(LV_ARTEFACT_DIR);
    for (const auto& [name, paper] : {std::pair{"pane-portrait", QSize(595, 842)},
                                      std::pair{"pane-landscape", QSize(842, 595)}}) {
        // Set before open(), because the first preview is asked for while the pane opens.
        m_side.paper = paper;
        open(record(4));
        const QImage shot = m_pane->grab().toImage();
        ASSERT_TRUE(shot.save(QString(LV_ARTEFACT_DIR "/") + name + ".png"));
        // the preview's gray border lies inside the frame
        QWidget* frame = control<QWidget>(so::kPreviewFrame);
        // The frame's geometry is relative to its parent, so it fits the screenshot's coordinates
        // while the frame is a direct child of the pane.
        const QRect at = so::previewPlacement(frame->geometry(), paper.width(), paper.height());
        const QColor fill(90 + (m_side.previews * 40) % 160, 120, 160);
        EXPECT_EQ(fill.rgb(), shot.pixel(at.center())) << name;
        close();
    }
}

}  // namespace
