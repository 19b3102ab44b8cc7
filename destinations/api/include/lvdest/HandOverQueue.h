// The hand-overs one destination program takes: every list of files it is given starts a run
// of its own, one run at a time. A list that comes while a run goes on (its windows and
// questions open) waits, in the order it came, and starts once the runs before it have ended;
// after the last run the program ends, and from then on it takes no more lists, so that the
// start that brought them can take its place. The launchers and EvernoteNote take their files
// through it. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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

    /// A hand-over of files (never empty; the caller has resolved them).
    Taken offer(Files files);
    /// The run going on has ended: the next list waiting starts once the caller has returned
    /// to the event loop (the ending run's code may still be on the stack), or, with none
    /// waiting, the program ends now.
    void runEnded();
    /// The program ends at once, whatever waits (its destination cannot run at all); the
    /// lists still waiting are named in the log.
    void endProgram();

    bool running() const { return m_running; }
    bool ending() const { return m_ending; }
    std::size_t waiting() const { return m_waiting.size(); }

private:
    bool begin(const Files& files);
    void startNext();
    void say(const std::string& line) const;

    Handlers m_handlers;
    std::vector<Files> m_waiting;  // the lists for the runs to come, oldest first
    bool m_running = false;        // a run has its files and has not ended
    bool m_ending = false;         // the program was told to end
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lv::dest
