// The print destination tests' home, suite, hosts and page helpers.
#include "PrintFixture.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvprint/STPConfigWindowController.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace lv::printtest {

using lv::plist::Dict;
using lv::plist::Value;

// Makes the one QApplication the process may have and leaves it alive for later tests. Further
// calls find the instance and do nothing.
void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static and not locals of this call.
        static int argc = 1;
        static char name[] = "stpdeluxe_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// The folders come first, then the variables that point the code at them, and then the resets of
// process-wide state. The strings are reset after LV_LANG and LUMIVANE_ROOT are set, so the next
// lookup works with this test's values.
PrintFixture::PrintFixture()
{
    ensureApplication();
    const fs::path resources = suite() / "Bundles/STPDeluxe.bundle/Contents/Resources";
    fs::create_directories(resources);
    fs::copy(LV_STPDELUXE_RESOURCES "/English.lproj", resources / "English.lproj",
             fs::copy_options::recursive);
    fs::create_directories(scans());
    setenv("LUMIVANE_ROOT", suite().c_str(), 1);
    setenv("LV_LANG", "English", 1);
    lv::dest::resetLocalStringsForTesting();
    lv::plat::setAlertPort(&m_alerts);
    lv::print::clPlistInfo().reset();
    lv::print::gbLaunchFromLv() = false;
}

// m_alerts is destroyed right after this body, so the global port must stop pointing at it here.
// The other resets keep this test's settings and strings from reaching the next one.
PrintFixture::~PrintFixture()
{
    lv::print::clPlistInfo().reset();
    lv::print::gbLaunchFromLv() = false;
    lv::plat::setAlertPort(nullptr);
    unsetenv("LUMIVANE_ROOT");
    unsetenv("LV_LANG");
    lv::dest::resetLocalStringsForTesting();
}

// Each call rewrites the description, so the name passed last is the one in force. A failed write
// is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
lv::print::PrintHost PrintFixture::printRelayHost(const std::string& settingFile)
{
    const fs::path app = suite() / "Relaydesk/PrintRelay.app";
    fs::create_directories(app / "Contents");
    EXPECT_EQ(
        0, lv::plist::writeFile(app / "Contents/LumivaneInfo.plist",
                                Value(Dict{{"Label", "PrintRelay"},
                                           {"Application", Dict{{"SettingFile", settingFile}}}})));
    return {"PrintRelay", lv::print::kPrintRelayBundleId, app};
}

lv::print::PrintHost PrintFixture::managerHost()
{
    (void)printRelayHost();
    // The call above names the default setting file again, so a test that wants another name must
    // call printRelayHost(name) after this. The manager gets no Info.plist; tests that need one
    // write it.
    const fs::path app = suite() / "Lumivane Manager.app";
    fs::create_directories(app / "Contents");
    return {"Lumivane Manager", "jp.co.orv.Lumivane.V10L10", app};
}

void PrintFixture::writeSetting(std::optional<int> launchMode, int saveFile,
                                const std::string& name)
{
    // "Other Key" stands for content the print code does not know, which lets tests check that a
    // save keeps it. Without a launchMode the LaunchMode key is left out altogether.
    Dict setting{{"Lumivane Settings", Dict{{"STPSaveFile", saveFile}}}, {"Other Key", "kept"}};
    if (launchMode) {
        setting.emplace("LaunchMode", *launchMode);
    }
    fs::create_directories(lv::paths::preferencesDir());
    ASSERT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() / name, Value(setting)));
}

std::string PrintFixture::stageManagerName() const
{
    // The process id keeps test processes running side by side off each other's bus name: process
    // 4321 gets "jp.co.orv.Lumivane.P4321". Tests in one process share the name.
    const std::string name = "jp.co.orv.Lumivane.P" + std::to_string(getpid());
    const fs::path contents = lv::paths::mainBundle() / "Contents";
    fs::create_directories(contents);
    EXPECT_EQ(0, lv::plist::writeFile(contents / "Info.plist",
                                      Value(Dict{{"CFBundleIdentifier", Value(name)}})));
    return name;
}

std::vector<std::string> PrintFixture::shown() const
{
    std::vector<std::string> texts;
    for (const auto& r : m_alerts.requests()) {
        texts.push_back(r.message);
    }
    return texts;
}

void writeJpeg(const fs::path& file, int w, int h, int dpi, QColor fill, int marker)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    // The painter lives in this block so that it has finished with the image before the image is
    // saved.
    if (marker > 0) {
        QPainter p(&image);
        p.fillRect(0, 0, marker, marker, Qt::black);
    }
    // Converts to dots per metre, rounded to the nearest: 300 / 0.0254 is 11811.02, plus 0.5 and
    // cut off gives 11811.
    const int dotsPerMeter = static_cast<int>(dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG", 90)) << file;
}

std::vector<std::uint8_t> readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<QImage> renderPages(const fs::path& pdf, int dpi)
{
    // For job.pdf the prefix is "job-page", to which pdftoppm appends a dash, the page number and
    // ".png".
    const fs::path prefix = pdf.parent_path() / (pdf.stem().string() + "-page");
    QProcess pdftoppm;
    pdftoppm.start("pdftoppm",
                   {"-r", QString::number(dpi), "-gray", "-png",
                    QString::fromStdString(pdf.string()), QString::fromStdString(prefix.string())});
    std::vector<QImage> pages;
    if (!pdftoppm.waitForFinished(60000) || pdftoppm.exitCode() != 0) {
        return pages;
    }
    QDir dir(QString::fromStdString(pdf.parent_path().string()));
    // Sorting by name gives page order because pdftoppm pads the numbers of one document to equal
    // width.
    const QStringList names = dir.entryList(
        {QString::fromStdString(prefix.filename().string()) + "-*.png"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        pages.emplace_back(dir.filePath(name));
    }
    return pages;
}

QRect inkBox(const QImage& page)
{
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    // The box starts inside out, so the first dark pixel sets all four edges. If right is still -1
    // at the end, no pixel was dark.
    int left = gray.width();
    int top = gray.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            if (row[x] < 200) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Both corner points belong to the rectangle, so right() and bottom() are the last dark pixels
    // and not the edge after them.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace lv::printtest
