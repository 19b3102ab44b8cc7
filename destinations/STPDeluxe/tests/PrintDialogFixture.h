// The print fixture for runs through a print bundle: the manager's bundle staged, the launcher's
// services, and the modal windows of a run answered as they show: the print dialog by m_answer
// (rejected unless a test says otherwise, each one counted), a question by its button
// m_questionAnswer ("No" unless a test says otherwise, its text recorded).
#pragma once

#include "PrintFixture.h"

#include "lvdesttest/FakeHopdeck.h"
#include "lvlauncher/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvtest/TimeScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lv::printtest {

class PrintDialogFixture : public PrintFixture
{
protected:
    PrintDialogFixture() : m_manager(stageManagerName())
    {
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
                ++m_dialogs;
                m_answer(dialog);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                m_alertTexts.push_back(box->informativeText().toStdString());
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == m_questionAnswer) {
                        b->click();
                        return;
                    }
                }
                box->done(0);
            }
        });
        m_watch.start(50);
    }

    lv::launcher::LauncherServices services()
    {
        lv::launcher::LauncherServices s;
        s.terminate = [this] { ++m_terminated; };
        s.alerts = &m_alerts;
        return s;
    }
    /// Whether the fake Zarer Aror heard a report within 20 s (scaled).
    bool reported(const lv::desttest::FakeHopdeck& hopdeck)
    {
        return lv::plat::MainLoop::runUntil([&] { return !hopdeck.reports().empty(); },
                                            lv::test::scaled(std::chrono::milliseconds{20000}));
    }

    std::string m_manager;
    QTimer m_watch;
    std::function<void(QPrintDialog*)> m_answer = [](QPrintDialog* d) { d->reject(); };
    std::vector<std::string> m_alertTexts;
    QString m_questionAnswer = "No";
    int m_dialogs = 0;
    int m_terminated = 0;
};

}  // namespace lv::printtest
