// Common routines of the low library: paths of the install tree, small file operations,
// the creator text of output files and the preview hand-over.
#include "lvcore/Common.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the text is on disk before the next
// routine opens the file. The parent folders come first because ofstream creates none.
void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A test home whose install root holds a main bundle.
class CommonFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(root() / "Lumivane Manager.app/Contents/Resources");
    }

    // The install root is a subfolder of the temporary home, so scratch files placed directly
    // under m_home.root() stay out of the install tree.
    fs::path root() const { return m_home.root() / "root"; }

    lv::test::TempHome m_home;
};

TEST_F(CommonFiles, PathsOfTheInstallTree)
{
    const std::string bundle = (root() / "Lumivane Manager.app").string();
    const std::string pictures = bundle + "/Contents/Resources/Pictures/";
    // Several type numbers share a picture folder: 14, 30 and 3 give K270/, while 22 has K6400/ to
    // itself. The test creates no pictures, so the path must be returned without the picture being
    // there.
    const std::pair<int, const char*> models[] = {
        {0, "QZTM/"},   {2, "QZTM/"},   {10, "K250M/"}, {13, "K250M/"}, {20, "K230M/"},
        {21, "K230M/"}, {22, "K6400/"}, {14, "K270/"},  {30, "K270/"},  {3, "K270/"},
    };
    for (const auto& [type, folder] : models) {
        EXPECT_EQ(pictures + folder + "About.png",
                  CreatePicturePath(static_cast<std::uint8_t>(type), "About.png", true))
            << type;
    }
    // With false the model folder drops out of the path; a null name gives no path at all.
    EXPECT_EQ(pictures + "Caution.png", CreatePicturePath(30, "Caution.png", false));
    EXPECT_EQ(std::nullopt, CreatePicturePath(30, nullptr, true));

    std::string text;
    ASSERT_EQ(0, GetDylibPath("Lib/libOCRHub.so", &text));
    EXPECT_EQ(root() / "Lib/libOCRHub.so", fs::path(text));
    EXPECT_EQ(-50, GetDylibPath(nullptr, &text));
    fs::path folder;
    // The result is the folder that holds the bundle, not the bundle itself.
    ASSERT_EQ(0, GetLvMainAppFolderURL(&folder));
    EXPECT_EQ(root(), folder);
    ASSERT_EQ(0, CreateUserHomeFolderPath(&text));
    EXPECT_EQ(m_home.home(), fs::path(text));

    fs::create_directories(root() / "Lumivane Manager.app/Contents/Resources/ja.lproj");
    setenv("LV_LANG", "ja", 1);
    ASSERT_EQ(0, GetPreferLocalResourcePath(&text));
    EXPECT_EQ(bundle + "/Contents/Resources/ja.lproj", text);
    // No ko.lproj was made, so the answer falls back to English.lproj, although the test has not
    // created that folder either.
    setenv("LV_LANG", "ko", 1);
    ASSERT_EQ(0, GetPreferLocalResourcePath(&text));
    EXPECT_EQ(bundle + "/Contents/Resources/English.lproj", text);
    // The environment belongs to the whole process, so a value left behind would steer the tests
    // that run later.
    unsetenv("LV_LANG");

    fs::remove_all(root() / "Lumivane Manager.app");
    EXPECT_EQ(-43, GetPreferLocalResourcePath(&text));
    EXPECT_EQ(std::nullopt, CreatePicturePath(30, "About.png", true));
}

TEST_F(CommonFiles, FileRoutines)
{
    const fs::path file = m_home.root() / "page.jpg";
    fs::path spec;
    // The file must be new: a second call on the same path gives -48 instead of emptying it. A
    // missing parent folder gives -43 and is not created, and an empty path or null result pointer
    // gives -50.
    ASSERT_EQ(0, CreateFileWithUrl(file, &spec));
    EXPECT_EQ(file, spec);
    EXPECT_EQ(-48, CreateFileWithUrl(file, &spec));
    EXPECT_EQ(-43, CreateFileWithUrl(m_home.root() / "no/such.jpg", &spec));
    EXPECT_EQ(-50, CreateFileWithUrl(fs::path(), &spec));
    EXPECT_EQ(-50, CreateFileWithUrl(file, nullptr));

    writeFile(file.parent_path() / "twelve.bin", "0123456789AB");
    // The link target is relative to the link's own folder. Its name has 10 characters and the
    // file 12 bytes, so 12 shows that the size is taken through the link.
    fs::create_symlink("twelve.bin", file.parent_path() / "link.bin");
    EXPECT_EQ(12u, GetFileSize(file.parent_path() / "link.bin"));
    EXPECT_EQ(0, CheckFileExistence(file));
    EXPECT_EQ(-43, CheckFileExistence(file.parent_path() / "gone.jpg"));
    EXPECT_GT(GetFreeDiskSize(file.parent_path().c_str()), 0u);
    EXPECT_EQ(0u, GetFreeDiskSize((file.parent_path() / "no/such").c_str()));
    EXPECT_EQ(3, CheckFolderAccessProperty(file.parent_path().c_str()));
    EXPECT_EQ(0, CheckFolderAccessProperty(nullptr));

    // The routine empties the path it is handed whether it succeeds or fails, which is why url is
    // filled again before each call.
    fs::path url = file;
    EXPECT_EQ(0, ConvAvailCFURL2FSSpec(&url, &spec));
    EXPECT_TRUE(url.empty());
    EXPECT_EQ(file, spec);
    url = file;
    // The expected code is -43 although the file existed and is gone afterwards, so callers must
    // not read a nonzero result as a failed delete.
    EXPECT_EQ(-43, DeleteFile(&url));
    EXPECT_TRUE(url.empty());
    EXPECT_FALSE(fs::exists(file));
    url = file;
    EXPECT_EQ(-43, ConvAvailCFURL2FSSpec(&url, &spec));
    EXPECT_TRUE(url.empty());
    EXPECT_TRUE(spec.empty());

    lv::plist::Dict dict;
    dict["InstallType"] = "JP";
    const lv::plist::Value list(dict);
    ASSERT_EQ(0, WritePropertyListToFile(&list, m_home.root() / "version.plist"));
    lv::plist::Value back;
    ASSERT_EQ(0, lv::plist::readFile(m_home.root() / "version.plist", &back));
    EXPECT_EQ(list, back);
    EXPECT_EQ(-50, WritePropertyListToFile(nullptr, m_home.root() / "version.plist"));
    // A missing folder gives -4960 here, not the -43 that CreateFileWithUrl returns for the same
    // mistake.
    EXPECT_EQ(-4960, WritePropertyListToFile(&list, m_home.root() / "no/such/x.plist"));
}

TEST(CommonOutput, CreatorTextOfEveryModelAndOfTheConnectedScanner)
{
    const std::pair<int, const char*> texts[] = {
        {0, "Lumivane Manager #vx-8830QZT2M"}, {1, "Lumivane Manager #vx-8830QZT3M"},
        {2, "Lumivane Manager #vx-8830QZTM"},  {10, "Lumivane Manager #K250M"},
        {12, "Lumivane Manager #K250M"},       {11, "Lumivane Manager #K260M"},
        {13, "Lumivane Manager #K260M"},       {14, "Lumivane Manager #K6600M"},
        {20, "Lumivane Manager #K230M"},       {21, "Lumivane Manager #K230M"},
        {30, "Lumivane Manager #K6200"},       {22, "Lumivane Manager #K6400"},
        {3, "Lumivane Manager #K6400"},        {255, "Lumivane Manager #K6400"},
    };
    for (const auto& [type, text] : texts) {
        const auto t = static_cast<std::uint8_t>(type);
        EXPECT_STREQ(text, GetCommentWithHardWareType(&t)) << type;
    }
    // A null type asks for the connected scanner. With no provider set the text is that of type
    // 30; with one, the provider's type decides.
    EXPECT_STREQ("Lumivane Manager #K6200", GetCommentWithHardWareType(nullptr));
    lv::core::setConnectedHardwareTypeProvider([] { return std::uint8_t{14}; });
    EXPECT_STREQ("Lumivane Manager #K6600M", GetCommentWithHardWareType(nullptr));
    lv::core::setConnectedHardwareTypeProvider(nullptr);
}

TEST(CommonPreview, PreviewGoesToTheScanController)
{
    lv::plist::Dict seen;
    lv::core::setPreviewHandler([&seen](const lv::plist::Dict& d) { seen = d; });
    EXPECT_EQ(0, SetPreview2Monitor({0xFF, 0xD8, 0xFF}));
    // The handler holds a reference to the local seen, so it has to be removed before the test
    // returns.
    lv::core::setPreviewHandler(nullptr);
    EXPECT_EQ(lv::plist::Value(lv::plist::Data{0xFF, 0xD8, 0xFF}), seen["ScanPreviewData"]);
    EXPECT_EQ(lv::plist::Value(3), seen["ScanPreviewHandleSize"]);
    EXPECT_EQ(0, SetPreview2Monitor({1, 2}));  // nobody listening: dropped
}

}  // namespace
