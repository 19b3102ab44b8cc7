// The wait for the note application's import.
#include "lvdestcommon/ImportWait.h"

#include "lvplat/KeepOnScreen.h"
#include "lvplat/MainLoop.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv::dest {

namespace {

// Its close box stops waiting as its button does.
class WaitDialog final : public QDialog
{
public:
    explicit WaitDialog(ImportWait& owner) : m_owner(owner) {}
    // Escape also arrives here. The base reject() is not called, since stopWaiting() hides the
    // window itself.
    void reject() override { m_owner.stopWaiting(); }

private:
    ImportWait& m_owner;
};

}  // namespace

// The window is built at once but stays hidden until start()'s delay has passed. The cancel flag
// is shared with the caller, who learns through it that the user gave up.
ImportWait::ImportWait(const Texts& texts, std::shared_ptr<std::atomic<bool>> cancel)
    : m_window(std::make_unique<WaitDialog>(*this)), m_cancel(std::move(cancel))
{
    m_window->setObjectName("ImportWaitWindow");
    m_window->setWindowTitle(QString::fromStdString(texts.title));
    auto* layout = new QVBoxLayout(m_window.get());
    auto* message = new QLabel(QString::fromStdString(texts.message));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);  // no end is known
    progress->setMinimumWidth(320);
    layout->addWidget(progress);
    auto* stop = new QPushButton(QString::fromStdString(texts.stop));
    stop->setObjectName("StopWaiting");
    layout->addWidget(stop, 0, Qt::AlignRight);
    QObject::connect(stop, &QPushButton::clicked, [this] { stopWaiting(); });
    lv::plat::keepOnScreen(m_window.get());
}

// A pending callAfter callback holds a bare window pointer; this flag keeps it from touching the
// destroyed window.
ImportWait::~ImportWait() { *m_finished = true; }

// An import that ends early shows no window: with a delay of 500 ms and finish() at 300 ms, the
// callback finds the flag set and does nothing.
void ImportWait::start(std::chrono::milliseconds after)
{
    (void)lv::plat::MainLoop::callAfter(
        after, [window = m_window.get(), finished = std::weak_ptr<bool>(m_finished)] {
            const std::shared_ptr<bool> done = finished.lock();
            if (done && !*done) {
                window->show();
                window->raise();
            }
        });
}

void ImportWait::finish()
{
    *m_finished = true;
    m_window->hide();
}

// Only raises the flag and hides the window; ending the import is left to the code that reads the
// flag.
void ImportWait::stopWaiting()
{
    *m_cancel = true;
    m_window->hide();
}

}  // namespace lv::dest
