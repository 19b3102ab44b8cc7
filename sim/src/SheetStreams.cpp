// Command-block sheets' JPEG streams and the worker that makes them ahead.
#include "SheetStreams.h"

#include <algorithm>

namespace lv::sim {

namespace {

// Crops a sheet's two drawn faces to the scan's windows, codes them as JPEG, and does this on a
// worker thread ahead of the host's request. makeStreams does the image work and keeps no state.
// prepare and take place a job in m_pending, run moves it to m_working, and make leaves the result
// in m_made and m_streams. That state is guarded by m_mutex, and m_changed wakes the worker as
// well as waiting callers. make lets go of the mutex while it draws and codes, so another sheet
// can be asked for meanwhile.
constexpr std::uint8_t kBackingLevel = 24;  // the dark backing behind the paper path

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// Sheets feed centred, and so do the windows: a window's upper-left x moves it right of
// the centred position (SET WINDOW keeps it inside the path).
ScanWindow scanWindow(const std::array<std::uint8_t, 64>& w, std::uint32_t pathWidth)
{
    ScanWindow v;
    v.xRes = be16(&w[2]);
    v.yRes = be16(&w[4]);
    v.width = be32(&w[14]);
    // With a path of 10000, a window 8000 wide and an x of 100, left is 1000 + 100 = 1100. The
    // arithmetic is unsigned, so the width must not exceed the path.
    v.left = (pathWidth - v.width) / 2 + be32(&w[6]);
    v.top = be32(&w[10]);
    v.length = be32(&w[18]);
    v.pathWidth = pathWidth;
    return v;
}

Image whiteLike(const Image& other)
{
    Image white;
    // The clamp gives even a face of zero width and height a page of 8 by 8.
    const bool made = makePattern("white", std::clamp(other.width, 8u, 20000u),
                                  std::clamp(other.height, 8u, 20000u), &white, nullptr);
    return made ? white : Image{};
}

}  // namespace

std::vector<MadeStream> makeStreams(const Image& front, const Image& back, unsigned dpi,
                                    const StreamScan& scan)
{
    // Without a first scanned window that was also set there is no resolution to code at; the at()
    // below relies on this check.
    if (scan.scanned.empty() || !scan.windows.count(scan.scanned.front())) {
        return {};
    }
    // a missing face is a white page the size of the other one
    Image white;
    if (front.empty() || back.empty()) {
        white = whiteLike(front.empty() ? back : front);
    }
    const Image& frontFace = front.empty() ? white : front;
    const Image& backFace = back.empty() ? white : back;
    const auto& win = scan.windows.at(scan.scanned.front());
    // The first scanned window sets the resolution of every stream, the other face's included.
    const unsigned dpiX = be16(&win[2]);
    const unsigned dpiY = be16(&win[4]);
    // the window of each face (the front window serves both faces when only one was set)
    auto window = [&](std::uint8_t id) {
        const auto it = scan.windows.find(id);
        return scanWindow(it != scan.windows.end() ? it->second : win, scan.pathWidth);
    };
    auto seen = [&](std::uint8_t id, const Image& face) {
        return windowImage(face, dpi, dpi, window(id), kBackingLevel);
    };
    // Rows of the taller face, rescaled from the drawing's dpi to the scan's: 3300 rows at 300 dpi
    // are 2200 lines at 200. A dpi of 0 divides by dpiY and leaves the rows as they are. The
    // product is 64-bit so it cannot overflow.
    const auto sheetLength =
        static_cast<std::uint32_t>(std::uint64_t{std::max(frontFace.height, backFace.height)} *
                                   dpiY / (dpi != 0 ? dpi : dpiY));
    auto stream = [&](std::uint8_t id, const Image& image, unsigned restart) {
        MadeStream s;
        s.window = id;
        s.data = encodeJpeg(image, dpiX, dpiY, scan.quality, restart);
        s.width = image.width;
        s.lines = image.height;
        s.paperLines = sheetLength;
        return s;
    };
    const bool front0 = scan.scanned.size() == 1 && scan.scanned[0] == 0x00;
    const bool back0 = scan.scanned.size() == 1 && scan.scanned[0] == 0x80;
    std::vector<MadeStream> out;
    if (front0) {
        out.push_back(stream(0x00, seen(0x00, frontFace), 0));
    } else if (back0) {
        out.push_back(stream(0x80, seen(0x80, backFace), 0));
    } else if (scan.twoStreams) {
        out.push_back(stream(0x00, seen(0x00, frontFace), 0));
        out.push_back(stream(0x80, seen(0x80, backFace), 0));
    } else {
        // one stream, both faces side by side, a restart interval per face and band
        const Image pair = windowsSideBySide(frontFace, window(0x00), backFace, window(0x80), dpi,
                                             dpi, kBackingLevel);
        // The interval counts blocks 8 pixels wide: a pair 3456 pixels wide has 1728 per face, so
        // 216 blocks.
        out.push_back(stream(0x00, pair, pair.width / 2 / 8));
    }
    return out;
}

// ---- the worker ----------------------------------------------------------------------

StreamMaker::~StreamMaker()
{
    {
        // Setting the flag under the mutex keeps the worker from missing it between its test and
        // its sleep. The lock ends before the join because the worker needs the mutex to finish; a
        // job under way is completed first.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// The caller holds m_mutex, so two first requests cannot both start a thread.
void StreamMaker::startLocked()
{
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
    }
}

void StreamMaker::prepare(std::uint64_t facesId, const Draw& draw, unsigned dpi,
                          const StreamScan& scan)
{
    std::lock_guard lock(m_mutex);
    for (const auto* known : {&m_made, &m_working, &m_pending}) {
        if (*known && (*known)->same(facesId, dpi, scan)) {
            return;
        }
    }
    m_pending = Job{facesId, draw, dpi, scan};
    startLocked();
    // Callers of take wait on the same condition, so waking just one thread could miss the worker.
    m_changed.notify_all();
}

std::vector<MadeStream> StreamMaker::take(std::uint64_t facesId, const Draw& draw, unsigned dpi,
                                          const StreamScan& scan)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_made && m_made->same(facesId, dpi, scan)) {
            return m_streams;  // the worker keeps them for a repeat of the sheet
        }
        const bool coming = (m_working && m_working->same(facesId, dpi, scan)) ||
                            (m_pending && m_pending->same(facesId, dpi, scan));
        // Checked again after each wake: another caller may have replaced the pending job, or a
        // later sheet the finished one, and then this sheet is queued anew.
        if (!coming) {
            m_pending = Job{facesId, draw, dpi, scan};
            startLocked();
            m_changed.notify_all();
        }
        m_changed.wait(lock);
    }
}

std::size_t StreamMaker::facesDrawn() const
{
    std::lock_guard lock(m_mutex);
    return m_drawn;
}

std::size_t StreamMaker::streamsMade() const
{
    std::lock_guard lock(m_mutex);
    return m_coded;
}

void StreamMaker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_pending.has_value(); });
        if (m_stopping) {
            return;
        }
        // A moved-from optional still holds a value, so without the reset below the loop would run
        // an emptied job. Only this thread changes m_working, which keeps make's reference valid
        // while the mutex is free.
        m_working = std::move(m_pending);
        m_pending.reset();
        make(*m_working, lock);
        m_working.reset();
        m_changed.notify_all();
    }
}

// Entered and left with the lock held.
void StreamMaker::make(const Job& job, std::unique_lock<std::mutex>& lock)
{
    if (m_made && m_made->same(job.facesId, job.dpi, job.scan)) {
        return;
    }
    // Faces are matched by id alone: a new scan of the same id recodes the kept images without
    // drawing, so one id must stand for one drawing.
    if (m_facesId != job.facesId || !m_front || !m_back) {
        // another sheet: the last one's faces go before the new ones are drawn
        m_facesId = 0;
        m_front.reset();
        m_back.reset();
        m_made.reset();
        m_streams.clear();
        auto front = std::make_shared<Image>();
        auto back = std::make_shared<Image>();
        lock.unlock();
        if (job.draw) {
            job.draw(front.get(), back.get());
        }
        lock.lock();
        m_facesId = job.facesId;
        m_front = std::move(front);
        m_back = std::move(back);
        ++m_drawn;
    }
    const std::shared_ptr<const Image> front = m_front;
    const std::shared_ptr<const Image> back = m_back;
    lock.unlock();
    std::vector<MadeStream> streams = makeStreams(*front, *back, job.dpi, job.scan);
    lock.lock();
    // The record is kept for comparison, which ignores draw; leaving it null frees whatever the
    // function captured.
    m_made = Job{job.facesId, nullptr, job.dpi, job.scan};
    m_streams = std::move(streams);
    ++m_coded;
}

}  // namespace lv::sim
