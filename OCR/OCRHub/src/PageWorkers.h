// Recognition worker processes of a searchable run: each runs its own instance of this
// library with its own engine (the engines keep a page's objects in library-wide state, so
// one instance reads one page at a time) and reads the pages it is given; the run takes
// their results in its own page order.
#pragma once

#include "lvplat/WorkerProcess.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// The worker program's file name; it sits beside this library.
inline constexpr const char* kWorkerProgramName = "lumivane-ocr-worker";

/// One page as a worker read it.
struct WorkerPage
{
    int image = kOcrOk;                    // the page image's code (GetPageImageInfo)
    int recognised = kOcrOk;               // the recognition's code (ExecRecognize)
    tagPAGEOCRWORDRESULT* list = nullptr;  // the taker releases it (OCRFreeSearchPDFResult)
    bool overran = false;                  // its reading was stopped at the page's bound
    double seconds = 0;                    // how long it was read
    int textUnsure = 0;  // blocks of its text left out because they were not read surely
};

/// A page of the PDF `path` (index from 0, its image named by `number`) read as the run reads
/// a page in-process, within the page's bound (PageReadingBound).
WorkerPage readPageFile(const std::string& path, std::size_t index, int number);

/// The workers of one run. Pages planned ahead are read as workers (or the run's own thread,
/// while it waits) come free, a few ahead of the run; the run takes each page's result by its
/// key, and reads the pages that no worker took itself (as it reads every page while no
/// worker has started). Every
/// worker is killed and reaped when the object goes, so no early return of the run leaves
/// one behind.
class PageWorkers
{
public:
    enum class Outcome
    {
        Read,
        Here,     // no worker reads the page: the run reads it itself
        Stopped,  // the run flag went to 0 while waiting
        Failed,   // a worker ended or broke the protocol
    };

    PageWorkers() = default;
    ~PageWorkers();
    PageWorkers(const PageWorkers&) = delete;
    PageWorkers& operator=(const PageWorkers&) = delete;

    /// Starts up to `count` workers reading `language`, without waiting for their engines:
    /// each is given pages once it has said that its engine started, and one that cannot
    /// start it is left out. The number started (0: the run reads in-process).
    int start(int count, int language);
    std::size_t size() const { return m_workers.size(); }

    /// Page 1 of the PDF `path` is to be read under `key` (keys are the run's page order).
    void plan(int key, const std::string& path);
    /// A planned page the run no longer wants: its result is thrown away.
    void drop(int key);
    /// The result of page `key`; Here (the run reads it now) for a page not planned, one that
    /// no worker is free to take, or one planned when no worker is left to read it. While a
    /// worker reads it, the run reads the next page that no worker has taken, or waits while
    /// the run flag stays 1.
    Outcome take(int key, const std::atomic<int>& runFlag, WorkerPage* out);
    /// Tells the workers that nothing more comes and reaps them as they end.
    void finish();
    /// Ends the workers at once (a stop, or a run that failed) and reaps them.
    void stop();

private:
    struct Worker
    {
        std::unique_ptr<lv::plat::WorkerProcess> process;
        std::string inbox;
        std::deque<int> asked;  // the keys sent, in order: the first is being read
        bool started = false;   // its engine started: it takes pages
        std::chrono::steady_clock::time_point startBy;
    };
    struct Planned
    {
        int key;
        std::string path;
    };
    static bool holds(const Worker& worker, int key);
    bool requested(int key) const;
    bool dispatch();
    Outcome collect(int ms);
    std::size_t outstanding() const;  // pages with the workers and results not taken yet
    bool greeted(Worker& worker);
    void failed(Worker& worker, const char* what);

    std::vector<Worker> m_workers;
    std::deque<Planned> m_queue;
    std::map<int, WorkerPage> m_ready;
    std::set<int> m_dropped;
    int m_urgent = -1;  // a page the run waits for that was not planned
    std::size_t m_window = 0;
};

/// The workers' side: reads pages for the run that started this process until it closes
/// the socket. The process's exit status.
int runPageWorker(int language);

/// The worker program beside this library; empty when there is none.
std::filesystem::path workerProgram();

/// Workers for a run that recognises `pages` pages on `processors` processors, the run's own
/// thread reading beside them: one for each kPagesPerWorker pages, no more than the other
/// processors, and none that would find no page left. A worker's start (its process, its
/// engine, the engine's first page) costs about a third of a page's processor time, which
/// that many pages make up for; fewer pages are read in this process alone.
inline constexpr int kPagesPerWorker = 6;
int workerCount(int pages, int processors);

/// Tests: this many workers whatever the processors (0: as many as workerCount gives).
void setWorkerCountForTesting(int count);

}  // namespace lv::ocr
