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

AlertPort& alertPort();
void setAlertPort(AlertPort* port);  // null restores the default (recording) port

/// Keeps every request and answers with a scripted button (1 unless told otherwise).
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
