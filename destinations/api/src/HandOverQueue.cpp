// The hand-overs one destination program takes, one run at a time.
#include "lvdest/HandOverQueue.h"

#include "lvplat/MainLoop.h"

namespace lv::dest {

HandOverQueue::HandOverQueue(Handlers handlers) : m_handlers(std::move(handlers)) {}

HandOverQueue::~HandOverQueue() { *m_alive = false; }

void HandOverQueue::say(const std::string& line) const
{
    if (m_handlers.log) {
        m_handlers.log(line);
    }
}

void HandOverQueue::done(std::uint32_t ticket, std::optional<int> code) const
{
    if (ticket != 0 && m_handlers.listDone) {
        m_handlers.listDone(ticket, code);
    }
}

void HandOverQueue::currentDone(std::optional<int> code)
{
    const std::uint32_t ticket = m_runTicket;
    m_runTicket = 0;
    done(ticket, code);
}

HandOverQueue::Taken HandOverQueue::offer(Files files, std::uint32_t ticket)
{
    if (m_ending) {
        say("ending; the " + std::to_string(files.size()) + " file(s) are left to the next start");
        return Taken::Refused;
    }
    if (m_running || !m_waiting.empty()) {
        // The run going on keeps its windows and questions; these files get a run of their
        // own after it, so nothing is taken from it and nothing waits in a nested loop.
        say("a run is going on; " + std::to_string(files.size()) + " file(s) wait for it to end");
        m_waiting.push_back({ticket, std::move(files)});
        return Taken::Waiting;
    }
    (void)begin({ticket, std::move(files)});
    return Taken::Started;
}

bool HandOverQueue::begin(const List& list)
{
    // running before the call: a run may end inside it (runEnded), before it returns
    m_running = true;
    m_runTicket = list.ticket;
    const bool started = m_handlers.startRun && m_handlers.startRun(list.files);
    if (!started) {
        m_running = false;
        currentDone(std::nullopt);
    }
    return started;
}

void HandOverQueue::runEnded(std::optional<int> code)
{
    m_running = false;
    currentDone(code);
    if (m_ending) {
        return;
    }
    if (m_waiting.empty()) {
        m_ending = true;
        if (m_handlers.endProgram) {
            m_handlers.endProgram();
        }
        return;
    }
    (void)lv::plat::MainLoop::post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); a && *a) {
            startNext();
        }
    });
}

void HandOverQueue::startNext()
{
    if (m_running || m_ending || m_waiting.empty()) {
        return;
    }
    List list = std::move(m_waiting.front());
    m_waiting.erase(m_waiting.begin());
    if (!begin(list) && !m_ending) {
        runEnded();  // that run did not start: the next one does, or the program ends
    }
}

void HandOverQueue::endProgram()
{
    if (m_ending) {
        return;
    }
    m_ending = true;
    m_running = false;
    currentDone(std::nullopt);
    const std::vector<List> dropped = std::move(m_waiting);
    m_waiting.clear();
    for (const List& list : dropped) {
        std::string names;
        for (const std::string& f : list.files) {
            names += "\n  " + f;
        }
        say("not handed over; the files stay where they are:" + names);
        done(list.ticket, std::nullopt);
    }
    if (m_handlers.endProgram) {
        m_handlers.endProgram();
    }
}

}  // namespace lv::dest
