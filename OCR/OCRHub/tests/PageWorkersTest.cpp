// The scan job's searchable run with its pages recognised by worker processes: the files
// and the progress are those of the run in-process, and a worker that is killed, a worker
// whose engine does not start and a stop each end as the run's own failure, in-process run or
// stop would, with no process left behind.
#include "PageWorkers.h"

#include "Engine.h"
#include "OcrHubFixture.h"
#include "SearchablePdf.h"

#include "lvplat/WorkerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

using namespace lv::test;
using namespace lv::ocr;

constexpr const char* kWorkerLines = "Invoice {page} number\nTotal due today";

// What a run reported, in order: "P file page count" per page, "s" per step.
std::vector<std::string> g_reported;
int g_stopAtFile = 0;  // the progress of this file clears the run flag (0: never)

void reportPage(int file, int page, int count)
{
    g_reported.push_back("P " + std::to_string(file) + " " + std::to_string(page) + " " +
                         std::to_string(count));
    if (file == g_stopAtFile) {
        (void)setExecPDF(0);
    }
}
void reportStep() { g_reported.push_back("s"); }

// True when this process has no child left, ended or not.
bool noChildLeft()
{
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

class WorkerRunTest : public OcrHubTest
{
protected:
    void SetUp() override
    {
        OcrHubTest::SetUp();
        g_reported.clear();
        g_stopAtFile = 0;
        installFineShim();
        FakeScript s;
        s.lines = kWorkerLines;
        script(s);
        ASSERT_EQ(kEngineFine, setLangAndEngine(10));
        ::setenv("LV_FAKESHIM_LINES", kWorkerLines, 1);
    }
    // The run's first page waits until a worker's wrapper has made the file that `variable`
    // (LV_FAKESHIM_START_MARK or LV_FAKESHIM_END_MARK) names.
    void holdFirstPageUntilMark(const char* variable, const char* name)
    {
        m_mark = (m_work / name).string();
        ::setenv(variable, m_mark.c_str(), 1);
        FakeScript s;
        s.lines = kWorkerLines;
        s.waitForFile = m_mark.c_str();
        script(s);
    }

    void TearDown() override
    {
        setWorkerCountForTesting(0);
        for (const char* name :
             {"LV_FAKESHIM_LINES", "LV_FAKESHIM_LOAD_RESULT", "LV_FAKESHIM_KILLED_AT_DEPTH",
              "LV_FAKESHIM_START_MARK", "LV_FAKESHIM_END_MARK"}) {
            ::unsetenv(name);
        }
        OcrHubTest::TearDown();
    }

    void installWorker()
    {
        fs::create_symlink(LV_OCR_WORKER, m_lib / kWorkerProgramName);
        setWorkerCountForTesting(3);  // more than one, whatever the machine
    }

    struct Job
    {
        std::vector<fs::path> inputs;
        std::vector<fs::path> pages;
        std::vector<fs::path> outputs;
    };
    // One result file per group and a one-page file per page; pages listed in `unreadable`
    // (by their place in the job) get a one-page file that is no PDF.
    Job makeJob(const std::vector<std::vector<PageKind>>& files, std::vector<int> unreadable = {})
    {
        Job job;
        int n = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            job.inputs.push_back(writePdf("Scan" + std::to_string(i) + ".pdf", files[i], n));
            job.outputs.push_back(m_work / ("Out" + std::to_string(i) + ".pdf"));
            for (const PageKind kind : files[i]) {
                const std::string name = "page" + std::to_string(n) + ".pdf";
                job.pages.push_back(writePdf(name, {kind}, n));
                if (std::find(unreadable.begin(), unreadable.end(), n) != unreadable.end()) {
                    std::ofstream(job.pages.back(), std::ios::trunc) << "not a PDF";
                }
                ++n;
            }
        }
        return job;
    }
    short run(const Job& job, int perFile, int firstPageOnly)
    {
        const PathList in(job.inputs);
        const PathList pages(job.pages);
        const PathList out(job.outputs);
        return execSearchablePDFWithUrls(&in.list, firstPageOnly, 10, reportPage, reportStep,
                                         &pages.list, perFile, &out.list);
    }
    std::vector<std::string> outputBytes(const Job& job)
    {
        std::vector<std::string> bytes;
        for (const fs::path& out : job.outputs) {
            bytes.push_back(fs::exists(out) ? slurp(out) : "(none)");
        }
        return bytes;
    }
    void removeOutputs(const Job& job)
    {
        for (const fs::path& out : job.outputs) {
            fs::remove(out);
        }
    }

    std::string m_mark;  // the file a held first page waits for
};

struct WorkerCase
{
    const char* name;
    std::vector<std::vector<PageKind>> files;
    int perFile;
    int firstPageOnly;
    std::vector<int> unreadable;
    int stopAtFile;
};

void PrintTo(const WorkerCase& c, std::ostream* os) { *os << c.name; }

const PageKind Col = PageKind::Colour;
const PageKind Gry = PageKind::Gray;
const PageKind Bit = PageKind::Bitonal;

const WorkerCase kWorkerCases[] = {
    {"one_file_of_seven_pages", {{Col, Gry, Bit, Gry, Col, Bit, Gry}}, 0, 0, {}, 0},
    {"three_files_split_at_three", {{Col, Gry, Bit}, {Gry, Bit, Col}, {Bit}}, 3, 0, {}, 0},
    {"an_unreadable_page_is_left_out", {{Gry, Bit, Gry, Col}}, 0, 0, {1}, 0},
    // the first page of the second file is no PDF: its second page is read instead
    {"first_page_only", {{Gry, Bit, Col}, {Col, Gry, Bit}, {Bit, Gry, Col}}, 3, 1, {3}, 0},
    {"stopped_in_the_second_file", {{Gry, Col}, {Bit, Gry}, {Col, Bit}}, 2, 0, {}, 2},
};

class WorkerRunCases : public WorkerRunTest, public ::testing::WithParamInterface<WorkerCase>
{
};

TEST_P(WorkerRunCases, GiveTheFilesAndTheProgressOfTheRunInProcess)
{
    const WorkerCase& c = GetParam();
    const Job job = makeJob(c.files, c.unreadable);
    g_stopAtFile = c.stopAtFile;
    ASSERT_EQ(kOcrOk, run(job, c.perFile, c.firstPageOnly));
    const std::vector<std::string> inProcess = outputBytes(job);
    const std::vector<std::string> reported = g_reported;
    ASSERT_NE(std::string::npos, pdfText(job.outputs[0]).find("Invoice"));

    removeOutputs(job);
    g_reported.clear();
    installWorker();
    ASSERT_EQ(kOcrOk, run(job, c.perFile, c.firstPageOnly));
    if (c.stopAtFile == 0) {
        EXPECT_EQ(reported, g_reported);
    } else {
        // a stop gives up at once a page a worker still reads, where the run in-process
        // finishes the page it reads: the same report, or that report ending with the first
        // step of the stopped file's page
        const std::string stopped = "P " + std::to_string(c.stopAtFile) + " 1";
        const auto at = std::find_if(reported.begin(), reported.end(), [&](const std::string& r) {
            return r.rfind(stopped, 0) == 0;
        });
        ASSERT_NE(reported.end(), at);
        const std::vector<std::string> cut(reported.begin(), at + 2);
        EXPECT_TRUE(g_reported == reported || g_reported == cut)
            << ::testing::PrintToString(g_reported);
    }
    const std::vector<std::string> byWorkers = outputBytes(job);
    ASSERT_EQ(inProcess.size(), byWorkers.size());
    for (std::size_t i = 0; i < inProcess.size(); ++i) {
        EXPECT_TRUE(inProcess[i] == byWorkers[i]) << "file " << i + 1;
    }
    EXPECT_TRUE(noChildLeft());
}

INSTANTIATE_TEST_SUITE_P(Runs, WorkerRunCases, ::testing::ValuesIn(kWorkerCases),
                         [](const ::testing::TestParamInfo<WorkerCase>& test) {
                             return std::string(test.param.name);
                         });

TEST_F(WorkerRunTest, AKilledWorkerFailsTheRunWithOneAndRemovesItsOutputs)
{
    // one page per file, the first written whole before the kill
    const Job job = makeJob({{Gry}, {Bit}, {Bit}, {Col}, {Gry}, {Col}}, {});
    installWorker();
    ::setenv("LV_FAKESHIM_KILLED_AT_DEPTH", "1", 1);  // the black-and-white pages
    // the run reads its first page once a worker's engine has started, so that a worker
    // takes a black-and-white page however busy the machine: the second page when the run
    // hears the worker at it, the third when it hears it only after reading the second
    // itself (and the second, with the first, when it heard it before the first)
    holdFirstPageUntilMark("LV_FAKESHIM_START_MARK", "worker-started");
    EXPECT_EQ(kOcrProcessFailed, run(job, 1, 0));
    for (const fs::path& out : job.outputs) {
        EXPECT_FALSE(fs::exists(out)) << out;
    }
    EXPECT_TRUE(logged("ocr finished, err:[1]."));
    // the worker given a black-and-white page ended as it was killed
    const auto lines = m_console.entries();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& e) {
        return e.line.rfind("OCRHub: recognition worker ", 0) == 0 &&
               e.line.find(" ended (status 137).") != std::string::npos;
    }));
    EXPECT_TRUE(noChildLeft());
}

TEST_F(WorkerRunTest, WorkersWhoseEngineDoesNotStartLeaveTheRunToThisProcess)
{
    const Job job = makeJob({{Gry, Bit, Col}}, {});
    installWorker();
    ::setenv("LV_FAKESHIM_LOAD_RESULT", "1", 1);
    // the run reads its first page once a worker has said that its engine did not start and
    // ended, so that the run hears it at its next page
    holdFirstPageUntilMark("LV_FAKESHIM_END_MARK", "worker-ended");
    ASSERT_EQ(kOcrOk, run(job, 0, 0));
    // every page read here, with the words this process's wrapper gives
    const std::string text = pdfText(job.outputs[0]);
    std::size_t pages = 0;
    for (std::size_t at = text.find("Total due today"); at != std::string::npos;
         at = text.find("Total due today", at + 1)) {
        ++pages;
    }
    EXPECT_EQ(3u, pages) << text;
    EXPECT_TRUE(logged("OCRHub: a recognition worker could not start its engine."));
    EXPECT_TRUE(noChildLeft());
}

// The manager killed outright cannot reap its workers: the kernel ends each worker with the
// thread that started it.
TEST_F(WorkerRunTest, AWorkerEndsWithTheThreadThatStartedIt)
{
    installWorker();
    lv::plat::WorkerProcess worker;
    std::string hello;
    std::thread starter([&] {
        ASSERT_EQ(0, worker.start(m_lib / kWorkerProgramName, {"10"},
                                  {"LUMIVANE_ROOT=" + m_home.root().string()}));
        // it has asked to end with this thread once it says it has started
        while (worker.receive(&hello) && hello.empty()) {
            (void)lv::plat::waitForWorkers({&worker}, -1);
        }
    });
    starter.join();
    ASSERT_FALSE(hello.empty());
    EXPECT_EQ(128 + SIGKILL, worker.finish(60000));  // an idle worker told to end gives 0
}

// A worker's start costs part of a page's processor time, and the run's own thread reads
// beside the workers: one worker for each kPagesPerWorker pages, up to the other processors;
// a five-page job is read in-process and a 50-page one on every processor.
TEST(WorkerCount, OneForEachFewPagesBesideTheRunsOwnThread)
{
    const struct
    {
        int pages;
        int processors;
        int workers;
    } cases[] = {{0, 8, 0},
                 {1, 8, 0},
                 {5, 8, 0},
                 {50, 8, 7},
                 {kPagesPerWorker - 1, 8, 0},
                 {kPagesPerWorker, 8, 1},
                 {5 * kPagesPerWorker + 1, 8, 5},
                 {50 * kPagesPerWorker, 8, 7},
                 {50 * kPagesPerWorker, 2, 1},
                 {50 * kPagesPerWorker, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.workers, workerCount(c.pages, c.processors))
            << c.pages << " pages, " << c.processors << " processors";
    }
}

}  // namespace
