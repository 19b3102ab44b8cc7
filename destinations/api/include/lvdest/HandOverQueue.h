// The hand-overs one destination program takes: every list of files it is given starts a run
// of its own, one run at a time. A list that comes while a run goes on (its windows and
// questions open) waits, in the order it came, and starts once the runs before it have ended;
// after the last run the program ends, and from then on it takes no more lists, so that the
// start that brought them can take its place. A list may carry a ticket (the answer its
// sender was given): the queue says when that list's run is over, or that the list was
// dropped, with the code its run ended with, so that the sender can answer for it. The
// launchers and EvernoteNote take their files through it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::dest {

class HandOverQueue
{
public:
    using Files = std::vector<std::string>;
    struct Handlers
    {
        /// Starts a run with the files: true when a run now goes on (it ends with runEnded()),
        /// false when none started (nothing to wait for).
        std::function<bool(const Files& files)> startRun;
        /// The last run has ended and no list waits: the program ends.
        std::function<void()> endProgram;
        /// Says what became of a list (one line, for the program's log).
        std::function<void(const std::string& line)> log;
        /// The list that came with `ticket` (never 0) is done with: its run has ended with
        /// `code` (none when the run's code is not known), it started none, or it was dropped
        /// as the program ended (no code for either). Once per ticket.
        std::function<void(std::uint32_t ticket, std::optional<int> code)> listDone;
    };
    enum class Taken
    {
        Started,  // handed to startRun at once
        Waiting,  // waits for the runs before it
        Refused,  // the program is ending: nothing was done with the files
    };

    explicit HandOverQueue(Handlers handlers);
    ~HandOverQueue();
    HandOverQueue(const HandOverQueue&) = delete;
    HandOverQueue& operator=(const HandOverQueue&) = delete;

    /// A hand-over of files (never empty; the caller has resolved them), with the ticket its
    /// sender was given (0: none). A refused list is not reported as done.
    Taken offer(Files files, std::uint32_t ticket = 0);
    /// The run going on has ended with `code` (none: not known): the next list waiting starts
    /// once the caller has returned to the event loop (the ending run's code may still be on
    /// the stack), or, with none waiting, the program ends now.
    void runEnded(std::optional<int> code = std::nullopt);
    /// The program ends at once, whatever waits (its destination cannot run at all); the
    /// lists still waiting are named in the log.
    void endProgram();

    bool running() const { return m_running; }
    /// The ticket of the list whose run goes on (0: none, or it came without one).
    std::uint32_t runTicket() const { return m_runTicket; }
    bool ending() const { return m_ending; }
    std::size_t waiting() const { return m_waiting.size(); }

private:
    struct List
    {
        std::uint32_t ticket = 0;
        Files files;
    };
    bool begin(const List& list);
    void startNext();
    void say(const std::string& line) const;
    void done(std::uint32_t ticket, std::optional<int> code) const;
    void currentDone(std::optional<int> code);

    Handlers m_handlers;
    std::vector<List> m_waiting;    // the lists for the runs to come, oldest first
    std::uint32_t m_runTicket = 0;  // the ticket of the list whose run goes on
    bool m_running = false;         // a run has its files and has not ended
    bool m_ending = false;          // the program was told to end
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lv::dest
