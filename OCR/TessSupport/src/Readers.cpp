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
//   (5) Tesseract writes its own messages ("Too few characters. Skipping this page", the
//       resolution it assumed, a language it could not load) to its debug file, and Leptonica
//       its errors to standard error. Both go to the console log instead, never the terminal:
//       the debug file is a pipe of this process, read after each call of these readers
//       (Tesseract keeps its lines in its stream until a flush, so each read flushes first),
//       and Leptonica's lines go through its handler. Several engine libraries in one
//       process share the pipe: the first sets it up, the others find it named in the
//       debug file's setting. Tesseract stays loaded once loaded (its library holds unique
//       symbols), so the pipe is made once per process and never closed: a writer never
//       finds it without a reader. An engine library unloaded before Leptonica gives the
//       handler back as it goes.
#include "lvtess/Readers.h"

#include "lvplat/SysLog.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <omp.h>
#include <sstream>
#include <string_view>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <unistd.h>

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
           key.variables + '\n' + std::to_string(key.copy);
}

constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";

// The read end of the pipe Tesseract's debug file names (non-blocking), and the start of a
// line read without its end yet. Never destroyed, since a reading may end while the program
// exits; kept in static storage, not on the heap, so that an unloaded engine library leaves
// no block behind.
struct DebugOutput
{
    std::mutex mutex;
    int readEnd = -1;     // guarded by mutex
    std::string partial;  // guarded by mutex
};

DebugOutput& debugOutput()
{
    alignas(DebugOutput) static unsigned char storage[sizeof(DebugOutput)];
    static DebugOutput* output = new (storage) DebugOutput;
    return *output;
}

// Leptonica keeps the handler's address; this library may be unloaded while it stays.
struct LeptonicaHandler
{
    bool installed = false;
    ~LeptonicaHandler()
    {
        if (installed) {
            leptSetStderrHandler(nullptr);  // its own again: standard error
        }
    }
};

LeptonicaHandler g_leptonicaHandler;

void leptonicaLine(const char* text)
{
    std::string_view line = text != nullptr ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (!line.empty()) {
        lv::plat::console().write(lv::plat::SysLogPriority::Info, std::string(line));
    }
}

// Once per engine library, before its first reader starts (the caller holds the output's
// mutex).
void routeDebugOutput(DebugOutput& output)
{
    static bool routed = false;
    if (routed) {
        return;
    }
    routed = true;
    leptSetStderrHandler(&leptonicaLine);
    g_leptonicaHandler.installed = true;
    // the setting is Tesseract's own, one per process: a reader that is never started reads
    // and writes it
    tesseract::TessBaseAPI settings;
    (void)settings.SetVariable("tessedit_do_invert", "0");
    std::string named;
    if (settings.GetVariableAsString("debug_file", &named) && !named.empty()) {
        // another engine library of this process has made the pipe
        const std::string_view path = named;
        int fd = -1;
        if (path.substr(0, kOwnDescriptors.size()) == kOwnDescriptors) {
            const std::string_view number = path.substr(kOwnDescriptors.size());
            const auto [end, ec] =
                std::from_chars(number.data(), number.data() + number.size(), fd);
            if (ec == std::errc() && end == number.data() + number.size()) {
                output.readEnd = fd;
            }
        }
        return;
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // its lines go to standard error as before
    }
    ::close(ends[1]);  // Tesseract opens the pipe for writing by its name
    (void)::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);  // room for many calls' lines
    const std::string path = std::string(kOwnDescriptors) + std::to_string(ends[0]);
    if (!settings.SetVariable("debug_file", path.c_str())) {
        ::close(ends[0]);
        return;
    }
    output.readEnd = ends[0];
}

// Every whole line Tesseract has written so far, into the console log (the caller holds the
// output's mutex).
void readDebugLines(DebugOutput& output)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output.readEnd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;  // nothing more now (EAGAIN), or no writer yet
        }
        output.partial.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end = output.partial.find('\n'); end != std::string::npos;
             end = output.partial.find('\n', start)) {
            std::string line = output.partial.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                lv::plat::console().write(lv::plat::SysLogPriority::Info, line);
            }
            start = end + 1;
        }
        output.partial.erase(0, start);
    }
}

// Tesseract's lines of the calls so far into the console log. Any thread; never waits on the
// pipe.
void passDebugOutput()
{
    DebugOutput& output = debugOutput();
    std::lock_guard lock(output.mutex);
    if (output.readEnd < 0) {
        return;
    }
    // room first, so that a writer waiting on a full pipe lets go of its stream
    readDebugLines(output);
    std::fflush(nullptr);
    readDebugLines(output);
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
    passDebugOutput();  // what the readers' last calls wrote
    const auto found = mine.readers.find(text);
    if (found != mine.readers.end()) {
        return found->second.get();
    }
    {
        DebugOutput& output = debugOutput();
        std::lock_guard lock(output.mutex);
        routeDebugOutput(output);
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const char* folder = key.dataFolder.empty() ? nullptr : key.dataFolder.c_str();
    const auto mode = key.legacy ? tesseract::OEM_TESSERACT_ONLY : tesseract::OEM_LSTM_ONLY;
    const int started = api->Init(folder, key.languages.c_str(), mode);
    passDebugOutput();  // why a language did not load
    if (started != 0) {
        return nullptr;
    }
    // an unreadable line is not read a second time as white on black
    (void)api->SetVariable("tessedit_do_invert", "0");
    setVariables(*api, key.variables);
    return mine.readers.emplace(text, std::move(api)).first->second.get();
}

tesseract::TessBaseAPI* startedReader(const ReaderKey& key)
{
    if (t_readersGone) {
        return nullptr;
    }
    ThreadReaders& mine = threadReaders();
    if (mine.generation != g_generation.load(std::memory_order_acquire)) {
        return nullptr;  // ended: the next reader() call ends it
    }
    const auto found = mine.readers.find(keyText(key));
    return found != mine.readers.end() ? found->second.get() : nullptr;
}

void endReaders()
{
    passDebugOutput();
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
    passDebugOutput();
    const bool stop = rc != 0 && stopAsked(nullptr, 0);
    if (stopped != nullptr) {
        *stopped = stop;
    }
    return rc;
}

}  // namespace lv::tess
