// Tesseract readers of one engine, kept per thread between pages and calls.
//
// Notes
//   (1) Each engine library links its own copy of this file, so every engine has its own
//       readers on every thread that uses it.
//   (2) A reader is started once per thread and language set; starting one costs far more than
//       reading a small area, which is why they are kept.
//   (3) endReaders() moves a generation on; a thread whose readers are of an older generation
//       ends them before it uses any.
//   (4) A thread's readers are ended with the thread, and may be destroyed before the engine is
//       unloaded on that thread (a process that unloads its recognition libraries from a
//       static's destructor at exit does so after its main thread's readers are gone). The
//       plain flag below outlives them: after it is set the thread neither touches its readers
//       again nor starts new ones.
#include "lvtess/Readers.h"

#include <atomic>
#include <map>
#include <memory>
#include <omp.h>
#include <sstream>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

namespace lv::tess {

namespace {

std::atomic<unsigned> g_generation{1};
std::atomic<StopQuery> g_stopQuery{nullptr};

bool stopAsked(void*, int)
{
    const StopQuery query = g_stopQuery.load();
    return query != nullptr && query() != 0;
}

// set once the calling thread's readers are destroyed; trivially destructible, so it stays
// readable for as long as the thread runs code
thread_local bool t_readersGone = false;

struct ThreadReaders
{
    unsigned generation = 0;
    std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> readers;

    void endAll()
    {
        for (auto& [key, api] : readers) {
            api->End();
        }
        readers.clear();
    }
    ~ThreadReaders()
    {
        t_readersGone = true;
        endAll();
    }
};

ThreadReaders& threadReaders()
{
    thread_local ThreadReaders readers;
    return readers;
}

std::string keyText(const ReaderKey& key)
{
    return key.languages + '\n' + key.dataFolder + '\n' + (key.legacy ? "L" : "N") + '\n' +
           key.variables;
}

void setVariables(tesseract::TessBaseAPI& api, const std::string& variables)
{
    std::stringstream list(variables);
    std::string pair;
    while (std::getline(list, pair, ';')) {
        const auto equals = pair.find('=');
        if (equals != std::string::npos) {
            (void)api.SetVariable(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str());
        }
    }
}

}  // namespace

void keepSingleThreaded()
{
    // no nested or outer team: a parallel region entered from this thread runs on it alone,
    // so no helper thread spins while it waits for work on a busy machine
    thread_local bool done = false;
    if (!done) {
        omp_set_max_active_levels(0);
        done = true;
    }
}

tesseract::TessBaseAPI* reader(const ReaderKey& key)
{
    if (t_readersGone) {
        return nullptr;
    }
    keepSingleThreaded();
    ThreadReaders& mine = threadReaders();
    const unsigned generation = g_generation.load(std::memory_order_acquire);
    if (mine.generation != generation) {
        mine.endAll();
        mine.generation = generation;
    }
    const std::string text = keyText(key);
    const auto found = mine.readers.find(text);
    if (found != mine.readers.end()) {
        return found->second.get();
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const char* folder = key.dataFolder.empty() ? nullptr : key.dataFolder.c_str();
    const auto mode = key.legacy ? tesseract::OEM_TESSERACT_ONLY : tesseract::OEM_LSTM_ONLY;
    if (api->Init(folder, key.languages.c_str(), mode) != 0) {
        return nullptr;
    }
    // an unreadable line is not read a second time as white on black
    (void)api->SetVariable("tessedit_do_invert", "0");
    setVariables(*api, key.variables);
    return mine.readers.emplace(text, std::move(api)).first->second.get();
}

void endReaders()
{
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    if (t_readersGone) {
        return;
    }
    ThreadReaders& mine = threadReaders();
    mine.endAll();
    mine.generation = g_generation.load(std::memory_order_acquire);
}

void setStopQuery(StopQuery query) { g_stopQuery = query; }

bool stopAsked() { return stopAsked(nullptr, 0); }

int recognise(tesseract::TessBaseAPI& api, bool* stopped)
{
    // the words are read one by one; the query is asked before each
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopAsked;
    const int rc = api.Recognize(&monitor);
    const bool stop = rc != 0 && stopAsked(nullptr, 0);
    if (stopped != nullptr) {
        *stopped = stop;
    }
    return rc;
}

}  // namespace lv::tess
