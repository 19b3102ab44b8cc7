// The scripted recognition library from a test's side: while an instance lives, the
// process's library folder is the scripted library's and its script starts empty (the
// European engine installed, every call succeeding). Main thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lv::desttest {

class ScriptedOcrHub
{
public:
    ScriptedOcrHub();
    ~ScriptedOcrHub();
    ScriptedOcrHub(const ScriptedOcrHub&) = delete;
    ScriptedOcrHub& operator=(const ScriptedOcrHub&) = delete;

    /// The folder holding the scripted libOCRHub.so (for an install tree's Lib folder).
    static std::filesystem::path libraryFolder();

    /// An empty script and no calls; the process forgets its binding of the library.
    void reset();
    void setMask(int mask);
    /// The result of a function; LoadLibrary and InitEngine are named with their language
    /// ("LoadLibrary 10").
    void setResult(const std::string& function, int result);
    void setMissingPath(const std::string& path);
    /// The steps a run reports for its pages in turn (one page per file): 4 for a page whose
    /// words were drawn, fewer for one without text. Pages beyond the list take 4.
    void setPageSteps(const std::vector<int>& steps);
    /// A run waits until SetExecPDF(0) before it goes on.
    void setWaitForStop(bool wait);
    /// Waits until a run has started; false after a safety limit.
    bool waitUntilExecuting();
    /// Every call so far, with its arguments, in order.
    std::vector<std::string> calls() const;

private:
    void* m_module = nullptr;
};

}  // namespace lv::desttest
