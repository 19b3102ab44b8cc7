// The remote control of the manager's tests: what they ask of the windows, by name.
#include "lvcoord/HeadlessControl.h"

#include "lvapp/ExtAppRequest.h"
#include "lvapp/LvScanController.h"
#include "lvcoord/EventLog.h"
#include "lvcoord/RecordingPresenter.h"
#include "lvcore/MonitorNotification.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/MainLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::coord {

namespace {

using lv::app::kExtAppUnreadable;

constexpr std::uint32_t kEventClassHeadless = MonitorFourCharCode("lvhd");
constexpr std::uint32_t kEventMenu = MonitorFourCharCode("menu");
constexpr std::uint32_t kEventAnswers = MonitorFourCharCode("answ");
constexpr std::uint32_t kEventQMWindow = MonitorFourCharCode("qmwd");
constexpr std::uint32_t kEventPress = MonitorFourCharCode("pres");
constexpr std::uint32_t kEventWindows = MonitorFourCharCode("wins");

// What a test asks of any window without a display: "WINDOW/CONTROL" clicks the shown button
// or check box of that object name (else of that title) in the shown top-level window of that
// object name. 0 when done; 1 when that window or control is not on show.
std::int32_t pressInWindow(const std::string& path)
{
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) {
        return 1;
    }
    const QString window = QString::fromStdString(path.substr(0, slash));
    const QString control = QString::fromStdString(path.substr(slash + 1));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != window || !w->isVisible()) {
            continue;
        }
        for (const bool byTitle : {false, true}) {
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
                const bool named = byTitle ? b->text() == control : b->objectName() == control;
                if (named && b->isVisibleTo(w) && b->isEnabled()) {
                    b->click();
                    return 0;
                }
            }
        }
    }
    return 1;
}

// The object names of the shown top-level windows, sorted, as one "windows ..." event.
std::string shownWindows()
{
    std::vector<std::string> names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !w->objectName().isEmpty()) {
            names.push_back(w->objectName().toStdString());
        }
    }
    std::sort(names.begin(), names.end());
    std::string line = "windows";
    for (const std::string& n : names) {
        line += " " + n;
    }
    return line;
}

// What a test asks of the Zarer Aror's window, on a display or without one: 'esc ' presses Esc in
// the window, 'btn0' to 'btn2' the message panel's default, alternate and other button, 'dst0' to
// 'dst9' clicks that destination. 0 when done; 1 when that window or button is not on show.
std::int32_t actOnQMWindow(std::uint32_t action)
{
    const auto shown = [](const char* name) -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    };
    if (action == MonitorFourCharCode("esc ")) {
        QWidget* window = shown("QMMainMenu");
        if (window == nullptr) {
            return 1;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window, &press);
        return 0;
    }
    for (char i = 0; i < 10; ++i) {
        const char name[5] = {'d', 's', 't', static_cast<char>('0' + i), 0};
        if (action == MonitorFourCharCode(name)) {
            QWidget* window = shown("QMMainMenu");
            auto* button = window ? window->findChild<QAbstractButton*>(
                                        QString("QMButton%1").arg(static_cast<int>(i)))
                                  : nullptr;
            if (button == nullptr) {
                return 1;
            }
            button->click();
            return 0;
        }
    }
    constexpr std::uint32_t kButtons[] = {MonitorFourCharCode("btn0"), MonitorFourCharCode("btn1"),
                                          MonitorFourCharCode("btn2")};
    for (int i = 0; i < 3; ++i) {
        if (action == kButtons[i]) {
            QWidget* panel = shown("m_ErrorMsgWnd");
            const auto buttons =
                panel ? panel->findChildren<QAbstractButton*>() : QList<QAbstractButton*>{};
            if (i >= buttons.size() || !buttons[i]->isVisibleTo(panel)) {
                return 1;
            }
            buttons[i]->click();
            return 0;
        }
    }
    return 1;
}

}  // namespace

bool headlessControlWanted()
{
    const char* control = std::getenv("LUMIVANE_HEADLESS_CONTROL");
    return control && std::strcmp(control, "1") == 0;
}

HeadlessControl::HeadlessControl(lv::plat::DBusRequestServer& requests,
                                 lv::app::LvScanController& sc, RecordingPresenter* recording,
                                 EventLog* log)
    : m_requests(requests), m_alive(std::make_shared<bool>(true))
{
    // A menu command is answered once it is taken and carried out right after, on the main
    // loop, as a choice in the tray menu is: the start of a scan (a recognition engine
    // started for the job, the scanner's settings written, the scan window opened) can take
    // longer than the caller waits for an answer.
    requests.setEventHandler(
        kEventClassHeadless, kEventMenu,
        [&sc, alive = std::weak_ptr<bool>(m_alive)](
            const std::optional<std::vector<std::uint8_t>>& p) -> std::int32_t {
            if (!p || p->size() != 4) {
                return kExtAppUnreadable;
            }
            std::uint32_t command = 0;
            std::memcpy(&command, p->data(), 4);
            (void)lv::plat::MainLoop::post([&sc, alive, command] {
                if (alive.lock()) {
                    sc.sendCommondToMonitor(command);
                }
            });
            return 0;
        });
    if (recording != nullptr && log != nullptr) {
        requests.setEventHandler(
            kEventClassHeadless, kEventAnswers,
            [recording](const std::optional<std::vector<std::uint8_t>>& p) -> std::int32_t {
                if (!p || p->size() % 4 != 0) {
                    return kExtAppUnreadable;
                }
                std::vector<int> answers(p->size() / 4);
                std::memcpy(answers.data(), p->data(), p->size());
                recording->answerAlertsWith(std::move(answers));
                return 0;
            });
        requests.setEventHandler(
            kEventClassHeadless, kEventPress,
            [](const std::optional<std::vector<std::uint8_t>>& p) -> std::int32_t {
                if (!p || p->empty() || p->size() > 256) {
                    return kExtAppUnreadable;
                }
                return pressInWindow(std::string(p->begin(), p->end()));
            });
        requests.setEventHandler(
            kEventClassHeadless, kEventWindows,
            [log](const std::optional<std::vector<std::uint8_t>>&) -> std::int32_t {
                log->record(shownWindows());
                return 0;
            });
    }
    // the window's buttons are pressed the same way on a display and without one
    requests.setEventHandler(kEventClassHeadless, kEventQMWindow,
                             [](const std::optional<std::vector<std::uint8_t>>& p) -> std::int32_t {
                                 if (!p || p->size() != 4) {
                                     return kExtAppUnreadable;
                                 }
                                 std::uint32_t action = 0;
                                 std::memcpy(&action, p->data(), 4);
                                 return actOnQMWindow(action);
                             });
}

HeadlessControl::~HeadlessControl()
{
    for (const std::uint32_t event :
         {kEventMenu, kEventAnswers, kEventQMWindow, kEventPress, kEventWindows}) {
        m_requests.setEventHandler(kEventClassHeadless, event, {});
    }
}

}  // namespace lv::coord
