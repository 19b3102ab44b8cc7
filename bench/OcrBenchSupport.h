// What the benchmarks of the product's recognition libraries share: the libraries started in a
// private library folder as the application core starts them, a file read whole and a gray
// page compressed as the page writer stores it. A program that includes this header is given
// the libraries' files by lv_bench_recognition_libraries() (bench/CMakeLists.txt).
#pragma once

#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace lv::bench {

/// libOCRHub.so with the European engine, the program's Japanese engine wrapper (the outside
/// library or the Kanji shim, as lv_bench_recognition_libraries() names it) and the glyph
/// manager in a private library folder (named `folder` and the process id, under the temporary
/// folder, removed at the end), loaded and started as the application core starts them and
/// bound into the page engine.
class RecognitionLibraries
{
public:
    explicit RecognitionLibraries(const std::string& folder)
    {
        namespace fs = std::filesystem;
        m_root = fs::temp_directory_path() / (folder + "-" + std::to_string(getpid()));
        const fs::path lib = m_root / "Lib";
        fs::create_directories(lib / "Intel");
        fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
        fs::create_symlink(LV_FINESHIM_MODULE, lib / "libFineShim.so");
        fs::create_symlink(LV_FRENGINE_MODULE, lib / "Intel/libFREngine.so");
        // the wrapper goes in under its installed name, which picks the Japanese engine
        const fs::path japanese = LV_JAPANESE_MODULE;
        fs::create_symlink(japanese, lib / japanese.filename());
        fs::create_symlink(LV_GLYPHMGR_MODULE, lib / "libglyphmgr.so");
        setenv("LUMIVANE_ROOT", m_root.c_str(), 1);
        lv::paths::setLibDirForTesting(lib);
        m_hub =
            lv::plat::openLibrary(lib / "libOCRHub.so", lv::plat::kOpenNow | lv::plat::kOpenLocal);
        if (m_hub == nullptr) {
            return;
        }
        const auto load = lv::plat::findFunction<LoadLibraryFn>(m_hub, "LoadLibrary");
        const auto init = lv::plat::findFunction<InitEngineFn>(m_hub, "InitEngine");
        const auto inUse = lv::plat::findFunction<GetEngineIDInUseFn>(m_hub, "getEngineIDInUse");
        int mask = 0;
        m_ready = inUse(&mask) == 0 && load(kLangJapanese) == 0 && load(kLangEnglish) == 0 &&
                  init(kLangJapanese) == 0 && init(kLangEnglish) == 0 &&
                  dudoru_bind_ocrhub(m_hub) == 0;
        muki_ocr_state().ABBYY_exist = m_ready;
        muki_ocr_state().g_nEGInUseNumber = static_cast<std::uint32_t>(mask);
        run =
            lv::plat::findFunction<ExecSearchPDFWithFileURLsFn>(m_hub, "ExecSearchPDFWithFileURLs");
        setLanguage = lv::plat::findFunction<SetLangAndEngineFn>(m_hub, "SetLangAndEngine");
    }
    ~RecognitionLibraries()
    {
        dudoru_unbind_ocrhub();
        if (m_hub != nullptr) {
            lv::plat::findFunction<UnLoadLibraryFn>(m_hub, "UnLoadLibrary")();
            (void)lv::plat::closeLibrary(m_hub);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    RecognitionLibraries(const RecognitionLibraries&) = delete;
    RecognitionLibraries& operator=(const RecognitionLibraries&) = delete;

    bool ready() const { return m_ready && run != nullptr && setLanguage != nullptr; }
    const std::filesystem::path& root() const { return m_root; }

    ExecSearchPDFWithFileURLsFn run = nullptr;
    SetLangAndEngineFn setLanguage = nullptr;

private:
    std::filesystem::path m_root;
    void* m_hub = nullptr;
    bool m_ready = false;
};

/// The whole of a file; empty when it cannot be read.
inline std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The page as a gray JPEG of quality 80, as the page writer stores a gray or colour scan;
/// false when it cannot be compressed.
inline bool grayJpeg(const lv::orienttest::GrayPage& page, std::vector<std::uint8_t>* jpeg)
{
    lv::plat::JpegEncodeOptions options;
    options.quality = 80;
    return lv::plat::jpegCompress(
               page.pixels.data(), lv::plat::JpegPixels::Gray8,
               static_cast<std::uint32_t>(page.width), static_cast<std::uint32_t>(page.height),
               static_cast<std::uint32_t>(page.bpl), options, *jpeg) == lv::plat::JpegStatus::Ok;
}

}  // namespace lv::bench
