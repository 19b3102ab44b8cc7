// The tray icon's stand-in window.
#include "lvui/LvStatusWindow.h"

#include "lvplat/Strings.h"
#include "lvports/UIControllerPort.h"
#include "lvui/Forms.h"

#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace lv::ui {

namespace {

// Runs a small window with an icon button, a status label and a menu button. openWindow() loads
// it, finds the three widgets and wires their clicks to the constructor's two callbacks.
// setImage(), showState() and statusText() test those widget pointers first, so they tolerate
// being called before the window is loaded.
QString text(const char* key)
{
    // A key with no localized text is shown as the key itself, so the label is not left blank.
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

// Every text the status line shows.
constexpr const char* kStatusKeys[] = {"StatusWndBusy", "StatusWndScanning", "StatusWndError",
                                       "StatusWndDisconnected", "StatusWndReady"};

}  // namespace

LvStatusWindow::LvStatusWindow(std::function<void()> activated, std::function<QMenu*()> menu)
    : LvMonitorWndController(forms()), m_activated(std::move(activated)), m_menu(std::move(menu))
{
}

LvStatusWindow::~LvStatusWindow() = default;

std::int32_t LvStatusWindow::openWindow()
{
    // Must be read before open(), which creates the window; afterwards a first load could not be
    // told from a reopening, and the clicks would be connected twice.
    const bool firstLoad = window() == nullptr;
    if (const std::int32_t r = open("LvStatusWindow"); r != 0) {
        return r;
    }
    QWidget* w = window();
    if (firstLoad) {
        m_btnIcon = w->findChild<QToolButton*>("m_btnIcon");
        m_txtStatus = w->findChild<QLabel*>("m_txtStatus");
        m_btnMenu = w->findChild<QPushButton*>("m_btnMenu");
        QObject::connect(m_btnIcon, &QToolButton::clicked, this, [this] {
            if (m_activated) {
                m_activated();
            }
        });
        QObject::connect(m_btnMenu, &QPushButton::clicked, this, [this] {
            if (QMenu* menu = m_menu ? m_menu() : nullptr) {
                menu->popup(m_btnMenu->mapToGlobal(QPoint(0, m_btnMenu->height())));
            }
        });
        // Replays an image that was set before the button existed; setImage() had only stored it.
        setImage(m_image);
        // the status line has room for its longest text on one line, so no state wraps
        int widest = 0;
        for (const char* key : kStatusKeys) {
            widest = std::max(widest, m_txtStatus->fontMetrics().horizontalAdvance(text(key)));
        }
        m_txtStatus->setWordWrap(false);
        // With a widest text of 120 pixels and a margin of 4, the minimum is 120 + 8 + 2 = 130.
        m_txtStatus->setMinimumWidth(widest + 2 * m_txtStatus->margin() + 2);
    }
    w->adjustSize();
    repositionWindow(nullptr);
    w->show();
    m_bIsWindowOpened = 1;
    return 0;
}

void LvStatusWindow::setImage(const QImage& image)
{
    m_image = image;
    if (m_btnIcon != nullptr) {
        m_btnIcon->setIcon(QIcon(QPixmap::fromImage(image)));
    }
    if (window() != nullptr && !image.isNull()) {
        window()->setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
}

// The order of the tests is the priority: a scan in progress hides an error, and an error hides a
// lost connection. Busy is what remains when no test matches. A state passed before the first load
// is not kept.
void LvStatusWindow::showState(const lv::coord::MonitorState& state)
{
    if (m_txtStatus == nullptr) {
        return;
    }
    const char* key = "StatusWndBusy";
    if (state.scanning) {
        key = "StatusWndScanning";
    } else if (state.status == lv::app::kStatusError) {
        key = "StatusWndError";
    } else if (!state.connected) {
        key = "StatusWndDisconnected";
    } else if (state.status == lv::app::kStatusIdle) {
        key = "StatusWndReady";
    }
    m_txtStatus->setText(text(key));
}

std::string LvStatusWindow::statusText() const
{
    return m_txtStatus ? m_txtStatus->text().toStdString() : std::string();
}

bool LvStatusWindow::windowShouldClose()
{
    // the manager's one visible sign: it goes to the task bar instead
    if (window() != nullptr) {
        window()->showMinimized();
    }
    return false;
}

}  // namespace lv::ui
