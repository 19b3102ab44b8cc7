// The process-wide alert port: a recording port until the windows install theirs.
#include "lvplat/AlertPort.h"

#include <algorithm>
#include <atomic>

namespace lv::plat {

namespace {

std::atomic<AlertPort*> g_port{nullptr};

RecordingAlertPort& defaultPort()
{
    static RecordingAlertPort* port = new RecordingAlertPort;  // outlives static destructors
    return *port;
}

}  // namespace

AlertPort& alertPort()
{
    AlertPort* p = g_port.load(std::memory_order_acquire);
    return p ? *p : defaultPort();
}

void setAlertPort(AlertPort* port) { g_port.store(port, std::memory_order_release); }

int unansweredButton(const AlertRequest& request)
{
    const int count = static_cast<int>(request.buttons.size());
    if (request.escapeButton >= 1 && request.escapeButton <= std::max(count, 1)) {
        return request.escapeButton;
    }
    return count >= 2 ? 2 : 1;
}

int RecordingAlertPort::run(const AlertRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (m_answers.empty()) {
        return 1;
    }
    const int answer = m_answers.front();
    m_answers.erase(m_answers.begin());
    return answer;
}

void RecordingAlertPort::notify(const AlertRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
}

void RecordingAlertPort::answerWith(std::vector<int> buttons)
{
    std::lock_guard lock(m_mutex);
    m_answers = std::move(buttons);
}

std::vector<AlertRequest> RecordingAlertPort::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int TextAlertPort::run(const AlertRequest& request)
{
    // fputs: the texts are shown as they stand, never read as formats
    std::fputs(request.title.c_str(), m_stream);
    std::fputs("\n", m_stream);
    if (!request.message.empty()) {
        std::fputs(request.message.c_str(), m_stream);
        std::fputs("\n", m_stream);
    }
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        std::fputs(i == 0 ? "[" : " [", m_stream);
        std::fputs(request.buttons[i].c_str(), m_stream);
        std::fputs("]", m_stream);
    }
    if (!request.buttons.empty()) {
        std::fputs("\n", m_stream);
    }
    std::fflush(m_stream);
    return unansweredButton(request);
}

void TextAlertPort::notify(const AlertRequest& request)
{
    // one line at a time from any thread: the stream's own lock keeps each whole
    (void)run(request);
}

}  // namespace lv::plat
