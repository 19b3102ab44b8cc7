// Recognition worker processes: the run's side (start, plan, take, finish) and the worker's
// side (runPageWorker), with the messages they exchange on the worker socket.
//
// Notes
//   (1) Messages are fixed records in this machine's byte order, as both ends are the same
//       build: a request names a one-page PDF; a reply gives the page image's code, the
//       recognition's code and the word list node by node. The first reply of a worker is
//       its start: key kStartKey with the engine's start code.
//   (2) Workers read at most a few pages ahead of the run (m_window), so the results that
//       wait for their turn stay few whatever the length of the job.
//   (3) A worker that ends while the run needs it fails the run: the pages it held cannot
//       be told apart from pages without text. One that never starts its engine is left out.
//   (4) Workers start without being waited for, and no page is set aside for anyone: the
//       run reads with the engine this process has started the page it needs when no worker
//       is free to take it, and the next page no worker has taken while it waits for one that
//       a worker reads; each worker is sent its next page while it reads one.
#include "PageWorkers.h"

#include "Engine.h"
#include "PageImage.h"
#include "Recognize.h"

#include "lvplat/Paths.h"
#include "lvplat/PdfDocument.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace lv::ocr {

namespace {

constexpr std::size_t kAskedAhead = 2;  // pages sent to a worker at once
constexpr std::uint32_t kStartKey = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxPathBytes = 1u << 16;
constexpr std::uint32_t kMaxNodes = 1u << 24;
constexpr int kPollMs = 100;          // the run flag is read at least this often
constexpr int kStartLimitMs = 60000;  // an engine that has not started by then never will
constexpr int kEndLimitMs = 10000;    // an idle worker ends at once when told

int g_workersForTesting = 0;

struct Request
{
    std::uint32_t key;
    std::int32_t index;  // page of the PDF, from 0
    std::int32_t number;
    std::uint32_t pathBytes;  // the path follows
};

struct Reply
{
    std::uint32_t key;
    std::int32_t image;
    std::int32_t recognised;
    std::uint32_t nodes;    // WireNode records follow
    std::uint32_t overran;  // 1: the reading was stopped at the page's bound
    std::uint32_t readMs;   // how long the page was read
    std::uint32_t unsure;   // blocks of text left out because they were not read surely
};

struct WireNode
{
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
    std::uint16_t code;
    std::uint16_t direction;
    std::uint32_t reserved;
    double fontSize;
};
static_assert(sizeof(WireNode) == 32);

// The list in the form the run's recognition gives it: malloc'ed nodes. Null when there
// are none (or memory ran out: *complete false).
tagPAGEOCRWORDRESULT* listOf(const WireNode* nodes, std::uint32_t count, bool* complete)
{
    *complete = true;
    tagPAGEOCRWORDRESULT* head = nullptr;
    tagPAGEOCRWORDRESULT** next = &head;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* node =
            static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
        if (node == nullptr) {
            *complete = false;
            break;
        }
        WireNode w;
        std::memcpy(&w, &nodes[i], sizeof w);
        node->left = w.left;
        node->top = w.top;
        node->right = w.right;
        node->bottom = w.bottom;
        node->code = w.code;
        node->direction = w.direction;
        node->fontSize = w.fontSize;
        *next = node;
        next = &node->next;
    }
    return head;
}

std::string replyOf(std::uint32_t key, const WorkerPage& page)
{
    std::vector<WireNode> nodes;
    for (const tagPAGEOCRWORDRESULT* n = page.list; n != nullptr; n = n->next) {
        nodes.push_back(
            WireNode{n->left, n->top, n->right, n->bottom, n->code, n->direction, 0, n->fontSize});
    }
    const Reply head{key,
                     page.image,
                     page.recognised,
                     static_cast<std::uint32_t>(nodes.size()),
                     page.overran ? 1u : 0u,
                     static_cast<std::uint32_t>(std::clamp(page.seconds * 1000.0, 0.0, 4.0e9)),
                     static_cast<std::uint32_t>(std::max(page.textUnsure, 0))};
    std::string out(reinterpret_cast<const char*>(&head), sizeof head);
    out.append(reinterpret_cast<const char*>(nodes.data()), nodes.size() * sizeof(WireNode));
    return out;
}

// The worker's reading of one page.
std::string readPage(const Request& request, const std::string& path)
{
    WorkerPage page = readPageFile(path, static_cast<std::size_t>(request.index), request.number);
    std::string reply = replyOf(request.key, page);
    OCRFreeSearchPDFResult(&page.list);
    return reply;
}

}  // namespace

WorkerPage readPageFile(const std::string& path, std::size_t index, int number)
{
    WorkerPage page;
    lv::plat::PdfDocument document;
    if (document.open(path) != 0) {
        page.image = kOcrNoPageImage;
        return page;
    }
    _P2IIMG record{};
    StoredImage stored;
    page.image = GetPageImageInfo(document, index, number, &record, &stored);
    if (page.image != kOcrOk) {
        return page;
    }
    const PageReadingBound bound;
    page.recognised =
        ExecRecognize(&record, hub().g_iLangID, 12, &page.list, static_cast<int>(stored.boxWidth),
                      static_cast<int>(stored.boxHeight));
    std::free(record.data);  // recognition may have replaced the buffer
    page.overran = bound.overran();
    page.seconds = bound.seconds();
    page.textUnsure = hub().pageTextUnsure;
    return page;
}

PageWorkers::~PageWorkers() { stop(); }

bool PageWorkers::holds(const Worker& worker, int key)
{
    return std::find(worker.asked.begin(), worker.asked.end(), key) != worker.asked.end();
}

void PageWorkers::stop()
{
    for (Worker& w : m_workers) {
        (void)w.process->kill();
    }
    m_workers.clear();
    m_queue.clear();
    for (auto& [key, page] : m_ready) {
        OCRFreeSearchPDFResult(&page.list);
    }
    m_ready.clear();
    m_dropped.clear();
}

int PageWorkers::start(int count, int language)
{
    const std::filesystem::path program = workerProgram();
    if (program.empty() || count <= 0) {
        return 0;
    }
    // the worker finds the engine wrappers where this library found them
    const std::vector<std::string> environment{"LUMIVANE_ROOT=" +
                                               lv::paths::libDir().parent_path().string()};
    const auto startBy =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
    for (int i = 0; i < count; ++i) {
        auto process = std::make_unique<lv::plat::WorkerProcess>();
        if (process->start(program, {std::to_string(language)}, environment) == 0) {
            m_workers.push_back(Worker{std::move(process), {}, {}, false, startBy});
        }
    }
    m_window = (kAskedAhead + 1) * m_workers.size();
    return static_cast<int>(m_workers.size());
}

void PageWorkers::plan(int key, const std::string& path) { m_queue.push_back(Planned{key, path}); }

void PageWorkers::drop(int key)
{
    const auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&](const Planned& p) { return p.key == key; });
    if (queued != m_queue.end()) {
        m_queue.erase(queued);
        return;
    }
    if (const auto ready = m_ready.find(key); ready != m_ready.end()) {
        OCRFreeSearchPDFResult(&ready->second.list);
        m_ready.erase(ready);
        return;
    }
    if (requested(key)) {
        m_dropped.insert(key);  // thrown away when it comes
    }
}

bool PageWorkers::requested(int key) const
{
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [&](const Planned& p) { return p.key == key; }) ||
           std::any_of(m_workers.begin(), m_workers.end(),
                       [&](const Worker& w) { return holds(w, key); });
}

PageWorkers::Outcome PageWorkers::take(int key, const std::atomic<int>& runFlag, WorkerPage* out)
{
    m_urgent = key;
    // the workers' pages that came meanwhile are taken in and the workers given more, the
    // page the run waits for first
    if (collect(0) == Outcome::Failed || !dispatch()) {
        return Outcome::Failed;
    }
    for (;;) {
        if (const auto ready = m_ready.find(key); ready != m_ready.end()) {
            *out = ready->second;
            m_ready.erase(ready);
            m_urgent = -1;
            return Outcome::Read;
        }
        const bool busy = std::any_of(m_workers.begin(), m_workers.end(),
                                      [&](const Worker& w) { return holds(w, key); });
        if (!busy) {
            // a page not planned, one no worker is free to take (none has started yet, or
            // each has its next page), or one planned for workers of which none is left:
            // the run reads it itself rather than wait
            const auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                             [&](const Planned& p) { return p.key == key; });
            if (queued != m_queue.end()) {
                m_queue.erase(queued);
            }
            drop(key);
            m_urgent = -1;
            return Outcome::Here;
        }
        if (runFlag.load() == 0) {
            return Outcome::Stopped;
        }
        if (!m_queue.empty() && outstanding() < m_window) {
            // a worker has the page: rather than wait, the run reads the next page no
            // worker has taken, then gives the workers more
            const Planned own = m_queue.front();
            m_queue.pop_front();
            m_ready[own.key] = readPageFile(own.path, 0, 1);
            if (collect(0) == Outcome::Failed || !dispatch()) {
                return Outcome::Failed;
            }
            continue;
        }
        if (collect(kPollMs) == Outcome::Failed || !dispatch()) {
            return Outcome::Failed;
        }
    }
}

std::size_t PageWorkers::outstanding() const
{
    std::size_t count = m_ready.size();
    for (const Worker& w : m_workers) {
        count += w.asked.size();
    }
    return count;
}

bool PageWorkers::dispatch()
{
    // a worker is sent its next page while it reads one, so that it goes on while the run
    // reads a page of its own; the idle ones are served first
    for (std::size_t depth = 0; depth < kAskedAhead; ++depth) {
        for (Worker& w : m_workers) {
            if (!w.started || w.asked.size() != depth || m_queue.empty()) {
                continue;
            }
            // the page the run waits for goes first, whatever is read ahead
            auto next = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&](const Planned& p) { return p.key == m_urgent; });
            if (next == m_queue.end()) {
                // near the end a page waits for whoever comes free first rather than queue
                // behind another worker's page while others stand idle
                if (outstanding() >= m_window ||
                    (depth > 0 && m_queue.size() <= m_workers.size())) {
                    return true;
                }
                next = m_queue.begin();
            }
            const Planned page = *next;
            m_queue.erase(next);
            const Request request{static_cast<std::uint32_t>(page.key), 0, 1,
                                  static_cast<std::uint32_t>(page.path.size())};
            std::string message(reinterpret_cast<const char*>(&request), sizeof request);
            message += page.path;
            if (!w.process->send(message.data(), message.size())) {
                failed(w, "went away");
                return false;
            }
            w.asked.push_back(page.key);
        }
    }
    return true;
}

PageWorkers::Outcome PageWorkers::collect(int ms)
{
    std::vector<lv::plat::WorkerProcess*> processes;
    for (Worker& w : m_workers) {
        processes.push_back(w.process.get());
    }
    std::vector<bool> leaving(m_workers.size(), false);  // workers that never started
    for (const std::size_t i : lv::plat::waitForWorkers(processes, ms)) {
        Worker& w = m_workers[i];
        const bool open = w.process->receive(&w.inbox);
        if (!w.started) {
            // its first reply says whether its engine started; until then it has no page
            if (w.inbox.size() >= sizeof(Reply)) {
                leaving[i] = !greeted(w) || !open;
            } else if (!open) {
                logLine("OCRHub: a recognition worker ended as it started.");
                leaving[i] = true;
            }
            continue;
        }
        while (w.inbox.size() >= sizeof(Reply)) {
            Reply head;
            std::memcpy(&head, w.inbox.data(), sizeof head);
            if (head.nodes > kMaxNodes || w.asked.empty() ||
                static_cast<int>(head.key) != w.asked.front()) {
                failed(w, "broke the protocol");
                return Outcome::Failed;
            }
            const std::size_t bytes = sizeof head + head.nodes * sizeof(WireNode);
            if (w.inbox.size() < bytes) {
                break;
            }
            bool complete = true;
            WorkerPage page{head.image,
                            head.recognised,
                            listOf(reinterpret_cast<const WireNode*>(w.inbox.data() + sizeof head),
                                   head.nodes, &complete),
                            head.overran != 0,
                            head.readMs / 1000.0,
                            static_cast<int>(std::min(head.unsure, 1000u))};
            w.inbox.erase(0, bytes);
            w.asked.pop_front();
            if (!complete) {
                logLine("OCRHub: recognition worker result: memory not enough.");
                page.recognised = kOcrProcessFailed;
            }
            const int key = static_cast<int>(head.key);
            if (m_dropped.erase(key) != 0) {
                OCRFreeSearchPDFResult(&page.list);
            } else {
                m_ready[key] = page;
            }
        }
        if (!open) {
            failed(w, "ended");
            return Outcome::Failed;
        }
    }
    // an engine that has not started by its time never will
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        if (!m_workers[i].started && now >= m_workers[i].startBy) {
            leaving[i] = true;
        }
    }
    std::vector<Worker> staying;
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        if (leaving[i]) {
            (void)m_workers[i].process->kill();
        } else {
            staying.push_back(std::move(m_workers[i]));
        }
    }
    m_workers = std::move(staying);
    return Outcome::Read;
}

// A starting worker's first reply (in its inbox): whether it says that its engine started,
// after which it is given pages. One that could not start it is logged.
bool PageWorkers::greeted(Worker& worker)
{
    Reply hello;
    std::memcpy(&hello, worker.inbox.data(), sizeof hello);
    worker.inbox.erase(0, sizeof hello);
    worker.started = hello.key == kStartKey && hello.image == kOcrOk;
    if (!worker.started) {
        logLine("OCRHub: a recognition worker could not start its engine.");
    }
    return worker.started;
}

void PageWorkers::failed(Worker& worker, const char* what)
{
    const long id = worker.process->processId();
    const int status = worker.process->kill();
    logLine("OCRHub: recognition worker " + std::to_string(id) + " " + what + " (status " +
            std::to_string(status) + ").");
}

void PageWorkers::finish()
{
    for (Worker& w : m_workers) {
        if (!w.started) {
            (void)w.process->kill();  // still starting: nothing more comes for it
            continue;
        }
        const long id = w.process->processId();
        if (const int status = w.process->finish(kEndLimitMs); status != 0) {
            logLine("OCRHub: recognition worker " + std::to_string(id) + " ended with status " +
                    std::to_string(status) + ".");
        }
    }
    m_workers.clear();
}

int runPageWorker(int language)
{
    if (!lv::plat::endWithParent()) {
        return 2;
    }
    // the engine starts as the run's own library started it: loaded, started, then set to
    // the job's language
    short started = loadLibrary(language);
    if (started == kOcrOk) {
        started = initEngine(language);
    }
    (void)setLangAndEngine(language);
    WorkerPage greeting;
    greeting.image = started;
    const std::string hello = replyOf(kStartKey, greeting);
    if (!lv::plat::writeToParent(hello.data(), hello.size()) || started != kOcrOk) {
        return 1;
    }
    // each page's reading is bounded here as in the run's own process
    const StopReadingWithTheRun stopReading;
    int status = 0;
    for (;;) {
        Request request;
        if (!lv::plat::readFromParent(&request, sizeof request)) {
            break;  // the run is over
        }
        if (request.pathBytes > kMaxPathBytes) {
            status = 1;
            break;
        }
        std::string path(request.pathBytes, '\0');
        if (!lv::plat::readFromParent(path.data(), path.size())) {
            status = 1;
            break;
        }
        const std::string reply = readPage(request, path);
        if (!lv::plat::writeToParent(reply.data(), reply.size())) {
            status = 1;
            break;
        }
    }
    (void)freeEngine();
    (void)unLoadLibrary();
    return status;
}

std::filesystem::path workerProgram()
{
    const std::filesystem::path program = lv::paths::libDir() / kWorkerProgramName;
    std::error_code ec;
    return std::filesystem::is_regular_file(program, ec) ? program : std::filesystem::path();
}

int workerCount(int pages, int processors)
{
    if (pages <= 1) {
        return 0;  // the run reads a page at once
    }
    if (g_workersForTesting > 0) {
        return std::min(g_workersForTesting, pages - 1);
    }
    return std::max(0, std::min(pages / kPagesPerWorker, processors - 1));
}

void setWorkerCountForTesting(int count) { g_workersForTesting = count; }

}  // namespace lv::ocr
