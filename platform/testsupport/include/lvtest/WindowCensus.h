// Every top-level window a test shows, checked against the screen it is on: its whole frame
// in the screen's free area, so that no button is out of reach. Header only: the programs that
// include it link Qt Widgets.
#pragma once

#include "lvtest/TimeScale.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace lv::test {

class WindowCensus final : public QObject
{
public:
    /// `windowManager`: a window manager frames the windows (lvtest/XServer.h), and a window
    /// is looked at once its frame is there.
    explicit WindowCensus(bool windowManager = false) : m_windowManager(windowManager)
    {
        qApp->installEventFilter(this);
    }
    ~WindowCensus() override { qApp->removeEventFilter(this); }
    WindowCensus(const WindowCensus&) = delete;
    WindowCensus& operator=(const WindowCensus&) = delete;

    /// The windows shown now that do not fit their screen's free area ("name: frame ...
    /// area ..."), once each is on the screen: exposed, and framed when a window manager
    /// frames it (up to 10 s, scaled, for each).
    std::vector<std::string> misfits()
    {
        QApplication::processEvents();
        std::vector<std::string> out;
        for (const QPointer<QWidget>& w : m_windows) {
            if (w == nullptr || !w->isVisible()) {
                continue;
            }
            settle(w);
            if (w == nullptr || !w->isVisible()) {
                continue;  // closed while it settled (a question answered meanwhile)
            }
            const QScreen* screen = w->screen();
            const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
            const QRect frame = w->frameGeometry();
            if (!area.contains(frame)) {
                out.push_back(nameOf(w) + ": frame " + text(frame) + " area " + text(area));
            }
        }
        return out;
    }

    /// The names of the windows shown so far, each once.
    const std::vector<std::string>& seen() const { return m_names; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && type != Qt::Popup && type != Qt::ToolTip &&
                std::find(m_windows.begin(), m_windows.end(), w) == m_windows.end()) {
                m_windows.emplace_back(w);
                const std::string name = nameOf(w);
                if (std::find(m_names.begin(), m_names.end(), name) == m_names.end()) {
                    m_names.push_back(name);
                }
            }
        }
        return false;
    }

    static std::string nameOf(const QWidget* w)
    {
        const std::string object = w->objectName().toStdString();
        return (object.empty() ? std::string(w->metaObject()->className()) : object) + " \"" +
               w->windowTitle().toStdString() + "\"";
    }

private:
    // Until the window is exposed, has its size (a loaded machine can show a window before
    // its first layout has sized it) and, when a window manager frames it, framed.
    void settle(const QPointer<QWidget>& w) const
    {
        const bool framed = m_windowManager &&
                            !w->windowFlags().testFlag(Qt::FramelessWindowHint) &&
                            !w->windowFlags().testFlag(Qt::BypassWindowManagerHint);
        const auto end = std::chrono::steady_clock::now() + scaled(std::chrono::seconds{10});
        while (w != nullptr && w->isVisible() && std::chrono::steady_clock::now() < end &&
               (w->windowHandle() == nullptr || !w->windowHandle()->isExposed() ||
                w->geometry().isEmpty() || (framed && w->frameGeometry() == w->geometry()))) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        QApplication::processEvents();  // the keeping that follows the frame
    }

    static std::string text(const QRect& r)
    {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    }

    bool m_windowManager;
    std::vector<QPointer<QWidget>> m_windows;
    std::vector<std::string> m_names;
};

}  // namespace lv::test
