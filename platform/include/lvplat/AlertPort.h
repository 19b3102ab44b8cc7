// Where modal alerts go: the windows once they exist, a recording port until then and in
// tests.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv::plat {

enum class AlertStyle
{
    Plain,    // a notice or a question: title, message and its buttons
    Notice,   // a statement, whatever buttons it offers besides OK (Help): never a question
    Caution,  // caution icon
    Stop,     // a failure of the program itself: stop icon
};

struct AlertRequest
{
    AlertStyle style = AlertStyle::Plain;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::optional<std::string> helpPage;
    /// Seconds after which the alert ends by itself as if the default button were
    /// pressed; 0 keeps it until the user answers.
    int autoCloseSeconds = 0;
    /// 1-based: the button that Esc presses; 0 leaves it to the window.
    int escapeButton = 0;
    /// The window's title bar; empty: the title.
    std::string windowTitle = {};
    /// 1-based: the button that Return presses and that an alert closing by itself takes;
    /// 0: the first. A question whose first button deletes files names its keeping one.
    int defaultButton = 0;
};

/// Called on the main thread only.
class AlertPort
{
public:
    virtual ~AlertPort() = default;
    /// Shows the alert and returns the 1-based index of the button that ended it.
    virtual int run(const AlertRequest& request) = 0;
    /// A notice that wants no answer, sent from any thread: the port shows it when it can,
    /// without making the sender wait or holding the other windows. This one drops it (its
    /// sender logs it as well).
    virtual void notify(const AlertRequest& request) { (void)request; }
};

/// The answer of an alert nobody answers (no display, the program ending under it): what
/// keeps things as they are, never the default button of a question (a "Delete the scanned
/// files?" must not delete): the Esc button when the request names one, else the second
/// button ("No", "Cancel"), else the only one.
int unansweredButton(const AlertRequest& request);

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
    /// Kept among the requests as well.
    void notify(const AlertRequest& request) override;
    void answerWith(std::vector<int> buttons);
    std::vector<AlertRequest> requests() const;

private:
    mutable std::mutex m_mutex;
    std::vector<AlertRequest> m_requests;  // guarded by m_mutex
    std::vector<int> m_answers;            // guarded by m_mutex
};

/// Stand-in for programs without windows: writes the alert's title, message and buttons to a
/// stream (standard error by default) and answers at once with unansweredButton: an OK for a
/// notice, the answer that keeps things as they are for a question. Main thread.
class TextAlertPort final : public AlertPort
{
public:
    explicit TextAlertPort(std::FILE* stream = stderr) : m_stream(stream) {}
    int run(const AlertRequest& request) override;
    /// Written as an alert is.
    void notify(const AlertRequest& request) override;

private:
    std::FILE* m_stream;
};

}  // namespace lv::plat
