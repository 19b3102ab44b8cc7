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
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ocrhub/OCRHub.h"

extern char** environ;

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

/// Runs a program with its arguments and extra environment entries; its processor seconds, or
/// a negative number when it could not run or failed. Its standard output goes to `output`.
inline double runChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::filesystem::path& output = "/dev/null")
{
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText(env);
    for (char** e = environ; *e != nullptr; ++e) {
        envText.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (const std::string& e : envText) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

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
