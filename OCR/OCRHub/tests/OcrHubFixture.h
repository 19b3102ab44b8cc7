// Shared set-up of the OCR control library tests: a private library folder holding the
// scripted wrappers under their product names, PDF pages made by the page writer, and the
// console and volume sizes captured.
#pragma once

#include "FakeFineShim.h"

#include "lvplat/SysLog.h"
#include "lvplat/Volume.h"
#include "lvtest/FixedVolume.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace lv::test {

namespace fs = std::filesystem;

/// A list of files as the library's entries take it (their paths kept alive with it).
struct PathList
{
    explicit PathList(const std::vector<fs::path>& files)
    {
        for (const fs::path& f : files) {
            strings.push_back(f.string());
        }
        for (const std::string& s : strings) {
            pointers.push_back(s.c_str());
        }
        list = LvUrlList{static_cast<int>(pointers.size()), pointers.data()};
    }
    std::vector<std::string> strings;
    std::vector<const char*> pointers;
    LvUrlList list{};
};

enum class PageKind
{
    Colour,
    Gray,
    Bitonal,
};

class OcrHubTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Puts the scripted wrapper in the library folder as libFineShim.so (or the variant
    /// without its load function).
    void installFineShim(bool complete = true);
    /// An empty file under a wrapper's name: present for the engine choice only.
    void touchLib(const std::string& name);
    void script(const FakeScript& s);
    FakeCalls calls();

    /// A PDF of the given pages (8.5 x 11 in at 100 dpi), as the page writer makes it.
    /// Page k's picture is made from seed firstSeed + k, so the same seed makes the same page.
    fs::path writePdf(const std::string& name, const std::vector<PageKind>& pages,
                      int firstSeed = 0);
    std::vector<std::string> console() const;
    bool logged(const std::string& line) const;

    TempHome m_home;
    fs::path m_lib;
    fs::path m_work;
    lv::test::FixedVolume m_volumes{std::uint64_t{1} << 40};
    lv::plat::RecordingSysLog m_console;
    void* m_fake = nullptr;
};

/// pdftotext of a file ("" when it fails).
std::string pdfText(const fs::path& pdf);
/// Gray rendering of page `page` at 20 dpi as raw bytes.
std::string render(const fs::path& pdf, int page, const fs::path& work);
std::string slurp(const fs::path& path);

}  // namespace lv::test
