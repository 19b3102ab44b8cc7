// lv_pageset_eval: the generated page set (lvpageset) through the product, beside tesseract on
// the same pages, printed per language and per half (tuning, held out). Run on demand, never in
// ctest; bench/README.md says how.
//
//   lv_pageset_eval list   [filters]   the pages and their truth, and the split
//   lv_pageset_eval orient [filters]   each page through the orientation entry as a page chain
//       asks it, searchable PDF on and off, beside `tesseract <page> stdout --psm 0`
//
// Filters: --language ja,ko (the text's) --profile en --half tuning|held-out --layout note2,...
//   --paper grainy,... --turn 0,90 --dpi 150 --kind text|photo --reported --name 'ru-*'
//   --count N; the set: --seed N --per-layout N. --jobs N reads the pages in N processes (each
//   starts its own recognition libraries; processor seconds are each process's own); --limit S
//   stops a decision that takes more than S processor seconds (120) and counts it "over the
//   limit", the rest of that page left out; --keep DIR keeps the page images; --no-tesseract
//   leaves tesseract out. LV_BENCH_DETAIL=1 prints every
//   page's line, not only the wrong ones.
//
// orient, per page and searchable setting: right (turned right, or an upright page kept),
// named (code 5: kept as fed, named), wrong in silence (left turned or turned wrong, without a
// word), upright turned, upright named; a photograph is decided under every language of the
// menus and counts when turned or named. Processor seconds of the entry per page against
// tesseract's orientation step (one thread, timed by the child's rusage), and whether that step
// read the page right. The entry's console lines are printed for every wrong page.
#include "OcrBenchSupport.h"
#include "OrientationEntryDecide.h"

#include "lvpageset/PageSet.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::pageset::Half;
using lv::pageset::Language;
using lv::pageset::PageSpec;

constexpr int kNamed = 5;

bool detail()
{
    const char* v = std::getenv("LV_BENCH_DETAIL");
    return v != nullptr && *v == '1';
}

double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) {
        out.push_back(part);
    }
    return out;
}

struct Options
{
    std::string mode;
    lv::pageset::CatalogueOptions set;
    lv::pageset::Filter filter;
    int jobs = 1;
    int limit = 120;  // processor seconds one decision may take before it is stopped
    std::string keep;
    bool tesseract = true;
};

template <typename T, typename F>
bool parseList(const std::string& text, std::vector<T>* out, F parse)
{
    for (const std::string& item : split(text, ',')) {
        T v{};
        if (!parse(item, &v)) {
            std::fprintf(stderr, "lv_pageset_eval: unknown value '%s'\n", item.c_str());
            return false;
        }
        out->push_back(v);
    }
    return true;
}

template <typename E, std::size_t N>
bool byName(const std::string& s, E* out, const E (&all)[N])
{
    for (const E e : all) {
        if (s == lv::pageset::nameOf(e)) {
            *out = e;
            return true;
        }
    }
    return false;
}

constexpr lv::pageset::Layout kAllLayouts[] = {
    lv::pageset::Layout::Note1,       lv::pageset::Layout::Note2,
    lv::pageset::Layout::Note3,       lv::pageset::Layout::Sticky,
    lv::pageset::Layout::HalfPage,    lv::pageset::Layout::FullPage,
    lv::pageset::Layout::DensePage,   lv::pageset::Layout::Receipt,
    lv::pageset::Layout::TwoColumns,  lv::pageset::Layout::PhotoCaption,
    lv::pageset::Layout::Vertical,    lv::pageset::Layout::Photograph,
    lv::pageset::Layout::PrintOnSheet};
constexpr lv::pageset::PaperKind kAllPapers[] = {
    lv::pageset::PaperKind::White,    lv::pageset::PaperKind::Grainy,
    lv::pageset::PaperKind::Blotchy,  lv::pageset::PaperKind::Gradient,
    lv::pageset::PaperKind::Coloured, lv::pageset::PaperKind::Stained,
    lv::pageset::PaperKind::Dark};
constexpr Half kAllHalves[] = {Half::Tuning, Half::HeldOut};

bool parseArgs(int argc, char** argv, Options* o)
{
    if (argc < 2) {
        return false;
    }
    o->mode = argv[1];
    const auto toInt = [](const std::string& s, int* v) {
        char* end = nullptr;
        *v = static_cast<int>(std::strtol(s.c_str(), &end, 10));
        return end != s.c_str() && *end == '\0';
    };
    const auto toLanguage = [](const std::string& s, Language* l) {
        return lv::pageset::languageOfCode(s, l);
    };
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string v = hasValue ? argv[i + 1] : "";
        bool ok = true;
        if (a == "--reported") {
            o->filter.reportedOnly = true;
            continue;
        }
        if (a == "--no-tesseract") {
            o->tesseract = false;
            continue;
        }
        if (!hasValue) {
            return false;
        }
        ++i;
        int n = 0;
        if (a == "--language") {
            ok = parseList(v, &o->filter.languages, toLanguage);
        } else if (a == "--profile") {
            ok = parseList(v, &o->filter.profiles, toLanguage);
        } else if (a == "--half") {
            ok = parseList(v, &o->filter.halves,
                           [](const std::string& s, Half* h) { return byName(s, h, kAllHalves); });
        } else if (a == "--layout") {
            ok = parseList(v, &o->filter.layouts,
                           [](const std::string& s, auto* l) { return byName(s, l, kAllLayouts); });
        } else if (a == "--paper") {
            ok = parseList(v, &o->filter.papers,
                           [](const std::string& s, auto* p) { return byName(s, p, kAllPapers); });
        } else if (a == "--turn") {
            ok = parseList(v, &o->filter.turns, toInt);
        } else if (a == "--dpi") {
            ok = parseList(v, &o->filter.dpis, toInt);
        } else if (a == "--kind") {
            o->filter.kind = v == "text" ? 1 : v == "photo" ? 2 : 0;
        } else if (a == "--name") {
            o->filter.namePattern = v;
        } else if (a == "--count" && toInt(v, &n)) {
            o->filter.count = n;
        } else if (a == "--seed" && toInt(v, &n)) {
            o->set.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--per-layout" && toInt(v, &n)) {
            o->set.perLayout = n;
        } else if (a == "--limit" && toInt(v, &n)) {
            o->limit = std::max(1, n);
        } else if (a == "--jobs" && toInt(v, &n)) {
            o->jobs = std::max(1, n);
        } else if (a == "--keep") {
            o->keep = v;
        } else {
            return false;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// One decision of the entry on one page.
struct Decision
{
    int dir = -1;
    double seconds = 0;
    std::string lines;  // the entry's console lines, joined by " | "
};

Decision decide(const lv::orienttest::GrayPage& page, Language profile, bool searchable)
{
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    Decision d;
    const double start = processorSeconds();
    d.dir = lv::bench::entryDecision(page, lv::pageset::ocrLanguageOf(profile), searchable);
    d.seconds = processorSeconds() - start;
    lv::plat::setConsoleForTesting(nullptr);
    for (const auto& e : console.entries()) {
        std::string line = e.line;
        std::replace(line.begin(), line.end(), '\t', ' ');
        std::replace(line.begin(), line.end(), '\n', ' ');
        d.lines += (d.lines.empty() ? "" : " | ") + line;
    }
    return d;
}

// tesseract's orientation step on the page file: its processor seconds, and the turn it would
// right (0, 90, 180, 270, as the page's own turn), -1 when it names none, -2 when it failed.
struct Osd
{
    double seconds = 0;
    int turn = -2;
};

Osd osdOf(const fs::path& image, int dpi)
{
    Osd o;
    const fs::path out = image.string() + ".osd";
    o.seconds = lv::bench::runChild(
        {"tesseract", image.string(), "stdout", "--psm", "0", "--dpi", std::to_string(dpi)},
        {"OMP_THREAD_LIMIT=1"}, out);
    const std::string text = lv::bench::readAll(out);
    const auto at = text.find("Orientation in degrees:");
    if (at != std::string::npos) {
        // the page's clockwise turn is the angle tesseract reads its text at
        o.turn = std::atoi(text.c_str() + at + 23);
    } else {
        o.turn = -1;  // too few characters: it names no turn
        o.seconds = std::max(o.seconds, 0.0);
    }
    return o;
}

// One page's results, as a worker writes them for the parent (one line, tab-separated).
struct Result
{
    std::size_t index = 0;
    std::string profile;  // the profile language's code
    Decision on;
    Decision off;
    Osd osd;
    bool osdHere = false;  // tesseract's figures counted on this line (once per page)
};

std::string clean(std::string s)
{
    std::replace(s.begin(), s.end(), '\t', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::string serialise(const Result& r)
{
    std::ostringstream out;
    out << r.index << '\t' << r.profile << '\t' << r.on.dir << '\t' << r.on.seconds << '\t'
        << r.off.dir << '\t' << r.off.seconds << '\t' << r.osd.seconds << '\t' << r.osd.turn << '\t'
        << (r.osdHere ? 1 : 0) << '\t' << clean(r.on.lines) << '\t' << clean(r.off.lines) << '\n';
    return out.str();
}

bool parse(const std::string& line, Result* r)
{
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() < 9) {
        return false;
    }
    r->index = std::stoul(f[0]);
    r->profile = f[1];
    r->on.dir = std::stoi(f[2]);
    r->on.seconds = std::stod(f[3]);
    r->off.dir = std::stoi(f[4]);
    r->off.seconds = std::stod(f[5]);
    r->osd.seconds = std::stod(f[6]);
    r->osd.turn = std::stoi(f[7]);
    r->osdHere = f[8] == "1";
    r->on.lines = f.size() > 9 ? f[9] : "";
    r->off.lines = f.size() > 10 ? f[10] : "";
    return true;
}

// Decides the pages from index `first` on, every `step`-th, adding their results to `out`.
// Before each decision it writes a mark ("#", page, profile, setting), so that the parent can
// name a decision that runs past the limit.
int orientWorker(const std::vector<PageSpec>& pages, std::size_t first, std::size_t step,
                 const Options& o, const fs::path& out)
{
    lv::bench::RecognitionLibraries libraries("lv-pageset-eval");
    if (!libraries.ready()) {
        std::fprintf(stderr, "lv_pageset_eval: the recognition libraries did not start\n");
        return 1;
    }
    lv::bench::useStartedLibraries();
    const fs::path images = o.keep.empty() ? libraries.root() : fs::path(o.keep);
    fs::create_directories(images);
    std::ofstream results(out, std::ios::app);
    const auto mark = [&results](std::size_t page, const char* profile, const char* setting) {
        results << "#\t" << page << '\t' << profile << '\t' << setting << '\n';
        results.flush();
    };
    for (std::size_t i = first; i < pages.size(); i += step) {
        mark(i, "-", "render");
        const PageSpec& spec = pages[i];
        const lv::pageset::Page page = lv::pageset::render(spec);
        Osd osd;
        if (o.tesseract) {
            const fs::path image = images / (spec.name + ".pgm");
            (void)lv::pageset::writeImage(page, image.string());
            osd = osdOf(image, spec.dpi);
            if (o.keep.empty()) {
                fs::remove(image);
            }
        }
        std::vector<Language> profiles;
        if (spec.hasText) {
            profiles.push_back(spec.profile);
        } else {
            profiles.assign(std::begin(lv::pageset::kLanguages), std::end(lv::pageset::kLanguages));
        }
        bool firstProfile = true;
        for (const Language profile : profiles) {
            Result r;
            r.index = i;
            r.profile = lv::pageset::codeOf(profile);
            mark(i, r.profile.c_str(), "on");
            r.on = decide(page.gray, profile, true);
            mark(i, r.profile.c_str(), "off");
            r.off = decide(page.gray, profile, false);
            r.osd = osd;
            r.osdHere = firstProfile;
            firstProfile = false;
            results << serialise(r);
        }
        results.flush();
    }
    return 0;
}

// What a decision makes of the page.
enum class Verdict
{
    Right,
    Named,
    Silent,         // a turned text page left turned, or turned wrong, without a word
    UprightTurned,  // an upright text page turned
    UprightNamed,
    PhotoTurned,
    PhotoNamed,
    OverLimit,  // stopped: the decision ran past the processor-time limit
};

constexpr int kOverLimit = -3;  // the code recorded for a decision stopped at the limit

Verdict verdictOf(const PageSpec& p, int dir)
{
    if (dir == kOverLimit) {
        return Verdict::OverLimit;
    }
    if (!p.hasText) {
        return dir >= 2 && dir <= 4 ? Verdict::PhotoTurned
               : dir == kNamed      ? Verdict::PhotoNamed
                                    : Verdict::Right;
    }
    if (p.turn == 0) {
        return dir >= 2 && dir <= 4 ? Verdict::UprightTurned
               : dir == kNamed      ? Verdict::UprightNamed
                                    : Verdict::Right;
    }
    if (dir == lv::pageset::rightingCode(p)) {
        return Verdict::Right;
    }
    return dir == kNamed ? Verdict::Named : Verdict::Silent;
}

const char* wordOf(Verdict v)
{
    switch (v) {
        case Verdict::Right:
            return "right";
        case Verdict::Named:
            return "named";
        case Verdict::Silent:
            return "WRONG IN SILENCE";
        case Verdict::UprightTurned:
            return "UPRIGHT TURNED";
        case Verdict::UprightNamed:
            return "upright named";
        case Verdict::PhotoTurned:
            return "PHOTO TURNED";
        case Verdict::PhotoNamed:
            return "PHOTO NAMED";
        case Verdict::OverLimit:
            return "OVER THE LIMIT";
    }
    return "?";
}

struct Tally
{
    int decisions = 0;
    int counts[2][8] = {};  // [searchable on 0 / off 1][verdict]
    double seconds[2] = {};
    int osdPages = 0;
    int osdRight = 0;
    double osdSeconds = 0;
    double worst = 0;  // the largest ratio of one page's cost to tesseract's on it
};

void printTallies(const std::map<std::string, Tally>& tallies)
{
    std::printf("\n%-18s %-8s %5s | %-37s | %-37s | %8s %8s %8s %6s %6s %6s\n", "language", "half",
                "pages", "searchable on: right nam sil upT upN phT phN lim",
                "off: right nam sil upT upN phT phN lim", "on s", "off s", "osd s", "on/osd",
                "worst", "osd ok");
    for (const auto& [key, t] : tallies) {
        const auto half = key.substr(key.rfind(' ') + 1);
        const auto language = key.substr(0, key.rfind(' '));
        std::printf("%-18s %-8s %5d |", language.c_str(), half.c_str(), t.decisions);
        for (int s = 0; s < 2; ++s) {
            std::printf(" %s %5d %3d %3d %3d %3d %3d %3d %3d |",
                        s == 0 ? "      on:" : "off:", t.counts[s][0], t.counts[s][1],
                        t.counts[s][2], t.counts[s][3], t.counts[s][4], t.counts[s][5],
                        t.counts[s][6], t.counts[s][7]);
        }
        const double n = std::max(1, t.decisions);
        const double osd = t.osdPages > 0 ? t.osdSeconds / t.osdPages : 0;
        std::printf(" %8.3f %8.3f %8.3f %6.2f %6.2f %3d/%-3d\n", t.seconds[0] / n, t.seconds[1] / n,
                    osd, osd > 0 ? t.seconds[0] / n / osd : 0, t.worst, t.osdRight, t.osdPages);
    }
}

// The processor seconds a process has spent so far; -1 when it is gone.
double processorSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14 || k == 15) {  // user and system time
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Worker
{
    pid_t pid = 0;
    std::size_t step = 1;
    fs::path file;
    std::uintmax_t size = 0;
    double secondsAtProgress = 0;
};

pid_t startWorker(const std::vector<PageSpec>& pages, std::size_t first, std::size_t step,
                  const Options& o, const fs::path& file)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const fs::path state = file.string() + "-state";
        fs::create_directories(state);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        _exit(orientWorker(pages, first, step, o, file));
    }
    return pid;
}

// The last mark of a worker's file: the page and profile it was deciding, and the setting.
bool lastMark(const fs::path& file, std::size_t* page, std::string* profile, std::string* setting)
{
    std::ifstream in(file);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (line.rfind("#\t", 0) == 0) {
            last = line;
        }
    }
    const std::vector<std::string> f = split(last, '\t');
    if (f.size() < 4) {
        return false;
    }
    *page = std::stoul(f[1]);
    *profile = f[2];
    *setting = f[3];
    return true;
}

// Runs the workers, each over every jobs-th page; a worker whose decision runs past the limit
// is stopped, the decision recorded as stopped, and a new worker goes on from its next page.
int runWorkers(const std::vector<PageSpec>& pages, const Options& o, const fs::path& work)
{
    std::vector<Worker> running;
    const auto step = static_cast<std::size_t>(o.jobs);
    for (std::size_t w = 0; w < step; ++w) {
        Worker k;
        k.step = step;
        k.file = work / ("results-" + std::to_string(w));
        k.pid = startWorker(pages, w, step, o, k.file);
        running.push_back(k);
    }
    int failed = 0;
    while (!running.empty()) {
        sleep(1);
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
                failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
                it = running.erase(it);
                continue;
            }
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(it->file, ec);
            const double seconds = processorSecondsOf(it->pid);
            if (!ec && size != it->size) {
                it->size = size;
                it->secondsAtProgress = seconds;
            } else if (seconds - it->secondsAtProgress > o.limit) {
                kill(it->pid, SIGKILL);
                waitpid(it->pid, &status, 0);
                // the library folder the stopped worker could not remove
                fs::remove_all(
                    fs::temp_directory_path() / ("lv-pageset-eval-" + std::to_string(it->pid)), ec);
                std::size_t page = 0;
                std::string profile;
                std::string setting;
                if (!lastMark(it->file, &page, &profile, &setting) || page >= pages.size()) {
                    ++failed;
                    it = running.erase(it);
                    continue;
                }
                Result r;
                r.index = page;
                r.profile = profile == "-" ? lv::pageset::codeOf(pages[page].profile) : profile;
                r.on.dir = r.off.dir = kOverLimit;
                r.on.lines = r.off.lines = "stopped after " + std::to_string(o.limit) +
                                           " processor seconds (" + setting +
                                           "); the page's other decisions are left out";
                std::ofstream(it->file, std::ios::app) << serialise(r);
                it->pid = startWorker(pages, page + it->step, it->step, o, it->file);
                it->size = fs::file_size(it->file, ec);
                it->secondsAtProgress = 0;
            }
            ++it;
        }
    }
    return failed;
}

int orient(const std::vector<PageSpec>& pages, const Options& o)
{
    const fs::path work =
        fs::temp_directory_path() / ("lv-pageset-eval-" + std::to_string(getpid()));
    fs::create_directories(work);
    const int failed = runWorkers(pages, o, work);
    std::vector<Result> results;
    for (int w = 0; w < o.jobs; ++w) {
        std::ifstream in(work / ("results-" + std::to_string(w)));
        std::string line;
        while (std::getline(in, line)) {
            Result r;
            if (line.rfind('#', 0) != 0 && parse(line, &r) && r.index < pages.size()) {
                results.push_back(r);
            }
        }
    }
    fs::remove_all(work);
    std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) {
        return a.index != b.index ? a.index < b.index : a.profile < b.profile;
    });
    std::map<std::string, Tally> tallies;
    for (const Result& r : results) {
        const PageSpec& p = pages[r.index];
        std::string language = p.hasText ? lv::pageset::codeOf(p.language) : "photo";
        if (!p.hasText) {
            language += " in " + r.profile;
        } else if (p.profile != p.language) {
            language += std::string(" under ") + lv::pageset::codeOf(p.profile);
        }
        const std::string half = lv::pageset::nameOf(p.half);
        const Verdict v[2] = {verdictOf(p, r.on.dir), verdictOf(p, r.off.dir)};
        for (const std::string& key : {language + " " + half, std::string("all ") + half}) {
            Tally& t = tallies[key];
            ++t.decisions;
            for (int s = 0; s < 2; ++s) {
                ++t.counts[s][static_cast<int>(v[s])];
                t.seconds[s] += s == 0 ? r.on.seconds : r.off.seconds;
            }
            if (r.osdHere && r.osd.turn != -2) {
                ++t.osdPages;
                t.osdSeconds += r.osd.seconds;
                const bool osdRight =
                    p.hasText ? r.osd.turn == p.turn : r.osd.turn == -1 || r.osd.turn == 0;
                t.osdRight += osdRight ? 1 : 0;
                if (r.osd.seconds > 0) {
                    t.worst =
                        std::max(t.worst, std::max(r.on.seconds, r.off.seconds) / r.osd.seconds);
                }
            }
        }
        for (int s = 0; s < 2; ++s) {
            const Decision& d = s == 0 ? r.on : r.off;
            if (detail() || (v[s] != Verdict::Right && v[s] != Verdict::Named)) {
                std::printf(
                    "%-16s %s under %s, searchable %s: code %d (tesseract --psm 0: %d)\n"
                    "    %s\n",
                    wordOf(v[s]), p.name.c_str(), r.profile.c_str(), s == 0 ? "on" : "off", d.dir,
                    r.osd.turn, d.lines.c_str());
            }
        }
    }
    printTallies(tallies);
    std::printf("\n%zu pages, %zu decisions%s\n", pages.size(), results.size(),
                failed != 0 ? " (a worker failed)" : "");
    return failed != 0 ? 1 : 0;
}

void usage()
{
    std::fprintf(
        stderr,
        "usage: lv_pageset_eval list|orient [--language ja,ko] [--profile en] "
        "[--half tuning|held-out] [--layout note2,...] [--paper grainy,...] "
        "[--turn 0,90] [--dpi 150] [--kind text|photo] [--reported] [--name PATTERN] "
        "[--count N] [--seed N] [--per-layout N] [--jobs N] [--limit SECONDS] [--keep DIR] "
        "[--no-tesseract]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseArgs(argc, argv, &o) || (o.mode != "list" && o.mode != "orient")) {
        usage();
        return 2;
    }
    const std::vector<PageSpec> pages =
        lv::pageset::select(lv::pageset::catalogue(o.set), o.filter);
    std::printf("%s", lv::pageset::splitRule().c_str());
    std::printf("seed %u, %d pages of each language's layout in each half; %zu pages kept\n",
                o.set.seed, o.set.perLayout, pages.size());
    if (o.mode == "list") {
        for (const PageSpec& p : pages) {
            std::printf("%s\n", lv::pageset::describe(p).c_str());
        }
        if (!o.keep.empty()) {
            fs::create_directories(o.keep);
            for (const PageSpec& p : pages) {
                const lv::pageset::Page page = lv::pageset::render(p);
                (void)lv::pageset::writeImage(page,
                                              (fs::path(o.keep) / (p.name + ".png")).string());
            }
        }
        return 0;
    }
    std::fflush(stdout);
    return orient(pages, o);
}
