// The note document destination's test home.
#include "NoteFixture.h"

#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/Strings.h"

#include <cstdlib>
#include <fstream>

namespace lv::stnb2test {

// Lays out a small installed suite in a temporary home and offers helpers to write settings, make
// scans and look at what a run left behind. The constructor copies the English strings and writes
// NoteRelay's description before any code under test runs, because the destination takes its
// setting file's name from that description. The language is set before the strings are reset, so
// that later lookups use it. Scan files are built from generated JPEG pages, which the PDF helper
// gets from makeJpeg().
NoteFixture::NoteFixture()
{
    const fs::path suite = lv::paths::installRoot();
    const fs::path bundle = suite / "Bundles/STNB2.bundle/Contents/Resources";
    fs::create_directories(bundle);
    fs::copy(LV_STNB2_RESOURCES "/English.lproj", bundle / "English.lproj",
             fs::copy_options::recursive);
    const fs::path main = lv::paths::mainBundle() / "Contents/Resources";
    fs::create_directories(main);
    fs::copy(LV_MAIN_RESOURCES "/English.lproj", main / "English.lproj",
             fs::copy_options::recursive);
    const fs::path relay = suite / "Relaydesk/NoteRelay.app/Contents";
    fs::create_directories(relay);
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and can't be used
    // in a constructor.
    EXPECT_EQ(
        0,
        lv::plist::writeFile(
            relay / "LumivaneInfo.plist",
            lv::plist::Value(lv::plist::Dict{
                {"Label", "NoteRelay (Document)"},
                {"Application",
                 lv::plist::Dict{{"AppBundleID", kNoteAppId},
                                 {"SettingFile", "jp.co.orv.Lumivane.NoteRelaySetting.plist"}}}})));
    setenv("LV_LANG", "English", 1);
    lv::dest::resetLocalStringsForTesting();
    fs::create_directories(scans());
    m_importer =
        std::make_unique<lv::desttest::FakeNoteImporter>(kNoteAppId, m_home.root() / "importer");
    // Mask 2 has no bit of 0x5, so a default language chosen under it comes from "ELang_1".
    m_hub.setMask(2);  // the European engine
}

NoteFixture::~NoteFixture()
{
    // Undone in the body, before the members go, so that the next test in this process does not
    // inherit the language.
    unsetenv("LV_LANG");
    lv::dest::resetLocalStringsForTesting();
}

fs::path NoteFixture::settingFile() const
{
    // Must be the same name as "SettingFile" in the description written by the constructor, or the
    // destination would read another file.
    return lv::paths::preferencesDir() / "jp.co.orv.Lumivane.NoteRelaySetting.plist";
}

void NoteFixture::writeSettings(int launchMode, const lv::plist::Dict& manager,
                                const lv::plist::Dict& own)
{
    fs::create_directories(lv::paths::preferencesDir());
    // A failure here ends only this helper; the calling test runs on.
    ASSERT_EQ(0, lv::plist::writeFile(
                     settingFile(), lv::plist::Value(lv::plist::Dict{{"LaunchMode", launchMode},
                                                                     {"Manager Settings", manager},
                                                                     {"Lumivane Settings", own}})));
}

std::vector<fs::path> NoteFixture::workingFolders() const
{
    std::vector<fs::path> folders;
    fs::path temp;
    if (lv::paths::privateTempDir(&temp) != 0) {
        return folders;
    }
    for (const char* sub : {"NoteRelay", "Deva2VIoc"}) {
        std::error_code ec;
        // A subfolder that was never made sets ec and is skipped, so it counts as having no
        // working folders. Only direct entries are listed, not what lies inside them.
        for (fs::directory_iterator it(temp / sub, ec), end; !ec && it != end; it.increment(ec)) {
            folders.push_back(it->path());
        }
    }
    return folders;
}

std::vector<std::string> NoteFixture::shown() const
{
    std::vector<std::string> texts;
    for (const auto& r : m_alerts.requests()) {
        texts.push_back(r.message);
    }
    return texts;
}

// Takes the text from the bundle the destination itself uses, so tests compare with the real
// wording instead of a copy of it.
std::string NoteFixture::message(const char* key, const std::vector<std::string>& args)
{
    return lv::plat::fillFormat(lv::dest::getLocalString("Bundles/STNB2.bundle", key), args);
}

std::vector<std::uint8_t> makeJpeg(int w, int h, int dpi, const std::string& comment)
{
    // One grey byte per pixel, all the same shade: 160 x 200 makes 32000 bytes. The cast comes
    // before the multiplication, so the product is not computed as int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, 0xC0);
    lv::plat::JpegEncodeOptions options;
    options.xDpi = static_cast<std::uint16_t>(dpi);
    options.yDpi = static_cast<std::uint16_t>(dpi);
    options.comment = comment;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegCompress(pixels.data(), lv::plat::JpegPixels::Gray8,
                                     static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                     static_cast<std::size_t>(w), options, out));
    return out;
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators take the bytes as they are, whitespace included. A file that can't
    // be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeScanPdf(const fs::path& file, int pages, const std::string& creator)
{
    lv::plat::PdfWriter writer;
    ASSERT_EQ(0, writer.open(file, creator));
    for (int i = 0; i < pages; ++i) {
        // Each page is one pixel wider than the one before, so pages can be told apart by their
        // width.
        const std::vector<std::uint8_t> jpeg =
            makeJpeg(160 + i, 200, 100, "Lumivane Manager #K6400");
        // Page sizes are in points, 72 to the inch: 160 pixels at 100 dpi are 1.6 inches or 115.2
        // points, 200 pixels are 144, and each extra pixel adds 0.72. The second page is thus 161
        // pixels and 115.92 points wide.
        ASSERT_EQ(0, writer.addJpegPage(115.2f + 0.72f * static_cast<float>(i), 144.0f, jpeg,
                                        160 + i, 200, 1));
    }
    ASSERT_EQ(0, writer.close());
}

}  // namespace lv::stnb2test
