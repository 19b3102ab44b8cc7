// Where modal alerts go: the windows once they exist, a recording port until then and in
// tests.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv::plat {

enum class AlertStyle
{
    Plain,    // title, message, "OK"
    Caution,  // caution icon
};

struct AlertRequest
{
    AlertStyle style = AlertStyle::Plain;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // first is the default button
    std::optional<std::string> helpPage;
};

/// Called on the main thread only.
class AlertPort
{
public:
    virtual ~AlertPort() = default;
    /// Shows the alert and returns the 1-based index of the button that ended it.
    virtual int run(const AlertRequest& request) = 0;
};

/// The process's port: the one last set, else a process-wide RecordingAlertPort. The
/// caller of setAlertPort keeps the port alive while it is installed.
AlertPort& alertPort();
void setAlertPort(AlertPort* port);  // null restores the default (recording) port

/// Keeps every request and answers with the scripted buttons in order, then 1 once they
/// are used up (1 from the start unless told otherwise). Thread-safe.
class RecordingAlertPort final : public AlertPort
{
public:
    int run(const AlertRequest& request) override;
    void answerWith(std::vector<int> buttons);
    std::vector<AlertRequest> requests() const;

private:
    mutable std::mutex m_mutex;
    std::vector<AlertRequest> m_requests;  // guarded by m_mutex
    std::vector<int> m_answers;            // guarded by m_mutex
};

}  // namespace lv::plat
