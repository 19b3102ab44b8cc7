// The JPEG streams a command-block scanner sends for a sheet, and the worker that makes the
// next sheet's streams while the host still reads the current one.
//
// Notes
//   (1) A sheet's streams depend only on its faces and on the scan: the windows set, the
//       windows scanned, the model's way of sending two faces and the JPEG quality. The
//       worker guesses that the next sheet is scanned as the last one was and makes its
//       streams ahead; a scan that differs waits for streams made for it instead.
//   (2) Sheets of one script line (a `repeat`ed sheet) share a faces id. The worker keeps
//       the faces of the last id it drew and the streams it made last, one sheet's worth, so
//       a repeated sheet is drawn and coded once. Memory stays that of one sheet however
//       long the stack.
#pragma once

#include "lvsim/Device.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lv::sim {

/// What of a scan decides its streams.
struct StreamScan
{
    std::map<std::uint8_t, std::array<std::uint8_t, 64>> windows;  // SET WINDOW, by id
    std::vector<std::uint8_t> scanned;  // the windows the SCAN names: 0x00, 0x80 or both
    bool twoStreams = false;            // both faces in streams of their own (the K270)
    int quality = 90;
    std::uint32_t pathWidth = 0;  // the paper path in 1/1200 inch

    bool operator==(const StreamScan&) const = default;
};

/// One image stream of a sheet: the window byte the host names it by and its JPEG data.
struct MadeStream
{
    std::uint8_t window = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t lines = 0;       // of the image sent
    std::uint32_t paperLines = 0;  // the sheet's length in lines
};

/// The streams of a sheet with these faces (drawn at `dpi`, 0: at the scan's resolution).
/// A missing face is white, the size of the other one.
std::vector<MadeStream> makeStreams(const Image& front, const Image& back, unsigned dpi,
                                    const StreamScan& scan);

/// Makes sheets' streams on a thread of its own. Thread-safe.
class StreamMaker
{
public:
    using Draw = std::function<void(Image* front, Image* back)>;

    StreamMaker() = default;
    ~StreamMaker();
    StreamMaker(const StreamMaker&) = delete;
    StreamMaker& operator=(const StreamMaker&) = delete;

    /// Starts making the streams of the sheet with faces id `facesId` (non-zero), whose
    /// faces `draw` makes, unless they are made or being made already. Replaces a request
    /// the worker has not begun.
    void prepare(std::uint64_t facesId, const Draw& draw, unsigned dpi, const StreamScan& scan);

    /// The streams of that sheet for that scan, made now when no prepare() asked for them;
    /// waits for the worker when it is making them.
    std::vector<MadeStream> take(std::uint64_t facesId, const Draw& draw, unsigned dpi,
                                 const StreamScan& scan);

    /// Sheets whose faces were drawn and streams made, for tests.
    std::size_t facesDrawn() const;
    std::size_t streamsMade() const;

private:
    struct Job
    {
        std::uint64_t facesId = 0;
        Draw draw;
        unsigned dpi = 0;
        StreamScan scan;

        bool same(std::uint64_t id, unsigned d, const StreamScan& s) const
        {
            return facesId == id && dpi == d && scan == s;
        }
    };

    void run();
    void make(const Job& job, std::unique_lock<std::mutex>& lock);
    void startLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_pending;  // asked for, not begun
    std::optional<Job> m_working;  // being made
    // the last sheet made: its faces and its streams
    std::uint64_t m_facesId = 0;
    std::shared_ptr<const Image> m_front;
    std::shared_ptr<const Image> m_back;
    std::optional<Job> m_made;
    std::vector<MadeStream> m_streams;
    std::size_t m_drawn = 0;
    std::size_t m_coded = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace lv::sim
