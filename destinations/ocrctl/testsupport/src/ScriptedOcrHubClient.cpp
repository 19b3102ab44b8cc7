/*
 * Drives the scripted recognition library by opening it directly and calling its exported control
 * functions by name. The constructor drops the controller's binding, points the library folder at
 * the scripted one, opens the module and empties the script. Every setter and query then looks its
 * function up in that module and calls it. The script and the call record live in the loaded
 * library; the object itself holds just the handle.
 */
#include "lvdestocr/OcrController.h"
#include "lvdestocrtest/ScriptedOcrHub.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"

#include <sstream>
#include <stdexcept>

namespace lv::desttest {

namespace {

// Throws when the export is missing, so callers can invoke the result at once without a null
// check. Fn is the caller's word for the exported signature; nothing here compares the two.
template <typename Fn>
Fn entry(void* module, const char* name)
{
    const auto fn = lv::plat::findFunction<Fn>(module, name);
    if (fn == nullptr) {
        throw std::runtime_error(std::string("scripted libOCRHub lacks ") + name);
    }
    return fn;
}

}  // namespace

std::filesystem::path ScriptedOcrHub::libraryFolder() { return LV_SCRIPTED_OCRHUB_DIR; }

ScriptedOcrHub::ScriptedOcrHub()
{
    // The old binding goes before the folder changes, so a library bound by an earlier test is not
    // carried into this one.
    lv::dest::resetOcrLibraryForTesting();
    lv::paths::setLibDirForTesting(libraryFolder());
    // kept open by the test, so the script survives the controller's closing of the library
    m_module = lv::plat::openLibrary(libraryFolder() / "libOCRHub.so",
                                     lv::plat::kOpenNow | lv::plat::kOpenLocal);
    if (m_module == nullptr) {
        throw std::runtime_error("scripted libOCRHub: " + lv::plat::lastLoaderError());
    }
    entry<void (*)()>(m_module, "ScriptedOcrHub_reset")();
}

ScriptedOcrHub::~ScriptedOcrHub()
{
    lv::dest::resetOcrLibraryForTesting();
    lv::paths::setLibDirForTesting({});
    (void)lv::plat::closeLibrary(m_module);
}

void ScriptedOcrHub::reset()
{
    lv::dest::resetOcrLibraryForTesting();
    entry<void (*)()>(m_module, "ScriptedOcrHub_reset")();
}

void ScriptedOcrHub::setMask(int mask)
{
    entry<void (*)(int)>(m_module, "ScriptedOcrHub_setMask")(mask);
}

void ScriptedOcrHub::setResult(const std::string& function, int result)
{
    entry<void (*)(const char*, int)>(m_module, "ScriptedOcrHub_setResult")(function.c_str(),
                                                                            result);
}

void ScriptedOcrHub::setMissingPath(const std::string& path)
{
    entry<void (*)(const char*)>(m_module, "ScriptedOcrHub_setMissingPath")(path.c_str());
}

void ScriptedOcrHub::setPageSteps(const std::vector<int>& steps)
{
    // Passed as pointer and count. An empty list gives count 0, and data() may then be null, so
    // the count decides what may be read.
    entry<void (*)(const int*, int)>(m_module, "ScriptedOcrHub_setPageSteps")(
        steps.data(), static_cast<int>(steps.size()));
}

void ScriptedOcrHub::setWaitForStop(bool wait)
{
    entry<void (*)(int)>(m_module, "ScriptedOcrHub_setWaitForStop")(wait ? 1 : 0);
}

bool ScriptedOcrHub::waitUntilExecuting()
{
    return entry<int (*)()>(m_module, "ScriptedOcrHub_waitUntilExecuting")() != 0;
}

std::vector<std::string> ScriptedOcrHub::calls() const
{
    // The library hands back one text with a call per line. The stream works on its own copy, and
    // a final newline adds no empty entry: "a\nb\n" gives two lines.
    std::istringstream text(entry<const char* (*)()>(m_module, "ScriptedOcrHub_calls")());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace lv::desttest
