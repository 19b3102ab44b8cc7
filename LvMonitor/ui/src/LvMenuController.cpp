// The menus and their commands.
#include "lvui/LvMenuController.h"

#include "lvapp/LvScanController.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvui/LvUIController.h"
#include "lvui/MenuStates.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <string>

namespace lv::ui {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

void addItem(QMenu* menu, const char* key, QObject* context, std::function<void()> action)
{
    QAction* item = menu->addAction(text(key));
    QObject::connect(item, &QAction::triggered, context, std::move(action));
}

void applyStates(QMenu* menu, const std::vector<ItemState>& states, MenuId id)
{
    if (menu == nullptr) {
        return;
    }
    const QList<QAction*> items = menu->actions();
    for (const ItemState& s : states) {
        if (s.menu == id && s.index >= 0 && s.index < items.size()) {
            items[s.index]->setEnabled(s.enabled);
        }
    }
}

}  // namespace

LvMenuController::LvMenuController(LvUIController& ui, lv::app::LvScanController& sc)
    : m_pUIController(ui), m_pScanController(sc)
{
    m_bar = std::make_unique<QMenu>(text("MenuApplication"));
    m_menuBar = m_bar.get();
    addItem(m_menuBar, "MenuAbout", this, [this] { aboutAction(); });
    m_menuBar->addSeparator();
    addItem(m_menuBar, "MenuPreferences", this, [this] { preferencesAction(); });
    addItem(m_menuBar, "MenuScanSettings", this, [this] { openMainWindowSetting(); });
    addItem(m_menuBar, "MenuProfileManager", this, [this] { openProfileManagerSettingAction(); });
    m_menuBar->addSeparator();
    addItem(m_menuBar, "MenuConsumables", this, [this] { openMainpAction(); });
    addItem(m_menuBar, "MenuOnlineUpdate", this, [this] { freshline(); });
    m_menuBar->addSeparator();
    addItem(m_menuBar, "MenuQuit", this, [this] { quitAction(); });

    m_barHelp = std::make_unique<QMenu>(text("MenuHelp"));
    m_menuBarHelp = m_barHelp.get();
    addItem(m_menuBarHelp, "MenuHelpTopics", this, [this] { helpAction(); });
    addItem(m_menuBarHelp, "MenuTroubleshooting", this, [this] { helpTroubleAction(); });
    addItem(m_menuBarHelp, "FAQTitle", this, [this] { clickFAQAction(); });
    m_menuBarHelp->addSeparator();
    addItem(m_menuBarHelp, "MenuOnlineUpdate", this, [this] { freshline(); });

    m_dock = std::make_unique<lv::app::DockMenu>();
    m_menuDock = m_dock.get();
    addItem(m_menuDock, "MenuSimplexScan", this, [this] { simplexScanAction(); });
    addItem(m_menuDock, "MenuDuplexScan", this, [this] { duplexScanAction(); });
    m_menuDock->addSeparator();
    addItem(m_menuDock, "MenuUseHopdeck", this, [this] { useQMAction(); });
    addItem(m_menuDock, "MenuScanSettings", this, [this] { openMainWindowSetting(); });
    addItem(m_menuDock, "MenuSelectProfile", this, [this] { selectProfileAction(); });
    m_menuDock->addSeparator();
    addItem(m_menuDock, "MenuConsumables", this, [this] { openMainpAction(); });
    m_menuDock->addSeparator();
    m_menuDockHelp = buildHelpMenu(m_menuDock, true);
    m_menuDock->addMenu(m_menuBar);

    m_dockK6200 = std::make_unique<lv::app::DockMenu>();
    m_menuDockK6200 = m_dockK6200.get();
    addItem(m_menuDockK6200, "MenuScan", this, [this] { simplexScanAction(); });
    m_menuDockK6200->addSeparator();
    addItem(m_menuDockK6200, "MenuUseHopdeck", this, [this] { useQMAction(); });
    addItem(m_menuDockK6200, "MenuScanSettings", this, [this] { openMainWindowSetting(); });
    addItem(m_menuDockK6200, "MenuSelectProfile", this, [this] { selectProfileAction(); });
    m_menuDockK6200->addSeparator();
    m_menuDockHelpK6200 = buildHelpMenu(m_menuDockK6200, true);
    m_menuDockK6200->addMenu(m_menuBar);

    for (QMenu* menu : {static_cast<QMenu*>(m_menuDock), static_cast<QMenu*>(m_menuDockK6200),
                        m_menuBar, m_menuBarHelp}) {
        QObject::connect(menu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
    }
    // the Zarer Aror item shows the switch
    for (QMenu* menu : {static_cast<QMenu*>(m_menuDock), static_cast<QMenu*>(m_menuDockK6200)}) {
        QAction* qm = menu->actions()[menu == m_menuDock ? 3 : 2];
        qm->setCheckable(true);
    }
}

LvMenuController::~LvMenuController() = default;

QMenu* LvMenuController::buildHelpMenu(QMenu* parent, bool)
{
    QMenu* help = parent->addMenu(text("MenuHelp"));
    addItem(help, "MenuHelpTopics", this, [this] { helpAction(); });
    addItem(help, "MenuTroubleshooting", this, [this] { helpTroubleAction(); });
    addItem(help, "FAQTitle", this, [this] { clickFAQAction(); });
    help->addSeparator();
    addItem(help, "MenuAbout", this, [this] { aboutAction(); });
    addItem(help, "MenuPreferences", this, [this] { preferencesAction(); });
    addItem(help, "MenuOnlineUpdate", this, [this] { freshline(); });
    return help;
}

void LvMenuController::afterAction(bool statesFirst)
{
    if (statesFirst) {
        m_pUIController.updateDockMenu();
    }
    m_pUIController.updateDockIcon();
}

void LvMenuController::simplexScanAction()
{
    m_pScanController.sendCommondToMonitor(lv::app::kCommandSimplexScan);
    afterAction(true);
}

void LvMenuController::duplexScanAction()
{
    m_pScanController.sendCommondToMonitor(lv::app::kCommandDuplexScan);
    afterAction(true);
}

void LvMenuController::openMainWindowSetting()
{
    m_pUIController.openMainWindow();
    afterAction(false);
}

void LvMenuController::openProfileManagerSettingAction()
{
    m_pUIController.openManagerSettingWinndow();
    afterAction(false);
}

void LvMenuController::selectProfileAction()
{
    if (m_pUIController.m_MonitorStatus.load() == lv::app::kStatusIdle) {
        m_pUIController.openClickMenu();
    }
    afterAction(true);
}

void LvMenuController::useQMAction()
{
    if (m_pUIController.m_MonitorStatus.load() == lv::app::kStatusIdle) {
        lv::core::AppState& state = lv::core::appState();
        if (state.m_bHopdeck.load() != 0) {
            state.m_bHopdeck = 0;
        } else {
            state.m_bHopdeck = 1;
            if (state.m_iHopdeck.load() == 0) {
                state.m_iHopdeck = 1;  // the custom Zarer Aror profile
            }
        }
    }
    afterAction(true);
}

void LvMenuController::openMainpAction()
{
    m_pUIController.openManipulateWindow();
    afterAction(false);
}

void LvMenuController::preferencesAction()
{
    m_pUIController.openPreferencesWindow();
    afterAction(false);
}

void LvMenuController::aboutAction()
{
    m_pUIController.openAboutWinndow();
    afterAction(false);
}

void LvMenuController::helpAction()
{
    const std::optional<std::string> page = lv::plat::localizedString("TopicSearchURL");
    (void)LocateHelpPage(page ? page->c_str() : nullptr, nullptr);
    afterAction(true);
}

void LvMenuController::helpTroubleAction()
{
    const std::optional<std::string> page = lv::plat::localizedString("DlgTrbleHlpURL");
    (void)LocateHelpPage(page ? page->c_str() : nullptr, nullptr);
    afterAction(true);
}

void LvMenuController::clickFAQAction()
{
    const std::optional<std::string> link = lv::plat::localizedString(
        lv::core::appState().g_bIsEnglishLanguageVersion.load() ? "FAQURLLink" : "FAQURLLinkJP");
    if (link) {
        const QUrl url(QString::fromStdString(*link));
        // only a web address is handed to the desktop
        if (url.scheme() == "https" || url.scheme() == "http") {
            (void)QDesktopServices::openUrl(url);
        }
    }
    afterAction(false);
}

void LvMenuController::freshline()
{
    const std::filesystem::path root = lv::paths::installRoot();
    const std::vector<std::filesystem::path> manager = {lv::paths::mainBundle()};
    if (LauchApplication(root / "Freshline.app", &manager, nullptr, false) != 0) {
        std::fputs("open online update failed!\n", stderr);
    }
    afterAction(false);
}

void LvMenuController::quitAction() { lv::app::requestTermination(); }

void LvMenuController::menuNeedsUpdate()
{
    m_pUIController.updateMonitorStatus();
    updateDockMenu();
    m_pUIController.updateDockIcon();
    m_pUIController.closeClickMenu();
    m_pUIController.closeQMPopWindow();
}

lv::app::DockMenu* LvMenuController::getDockMenu(std::uint8_t deviceType)
{
    const bool english = lv::core::appState().g_bIsEnglishLanguageVersion.load();
    const QString faq = text(english ? "FAQTitle" : "FAQTitleJP");
    QMenu* help = deviceType < 30 ? m_menuDockHelp : m_menuDockHelpK6200;
    help->actions()[2]->setText(faq);
    m_menuBarHelp->actions()[2]->setText(faq);
    return deviceType < 30 ? m_menuDock : m_menuDockK6200;
}

void LvMenuController::updateDockMenu()
{
    MenuInputs in;
    in.status = m_pUIController.m_MonitorStatus.load();
    in.connected = m_pScanController.m_IsDeviceConnected.load();
    in.qmOn = lv::core::appState().m_bHopdeck.load() != 0;
    in.deviceType = m_pScanController.hardWareType();
    in.modal = m_pUIController.isQMModal() || QApplication::activeModalWidget() != nullptr;
    in.clickMenuOpen = m_pUIController.isClickMenuOpening();
    const std::vector<ItemState> states = menuItemStates(in);
    const bool k6200 = in.deviceType >= 30;
    applyStates(k6200 ? m_menuDockK6200 : m_menuDock, states, MenuId::Dock);
    applyStates(k6200 ? m_menuDockHelpK6200 : m_menuDockHelp, states, MenuId::DockHelp);
    applyStates(m_menuBar, states, MenuId::Bar);
    applyStates(m_menuBarHelp, states, MenuId::BarHelp);
    for (QMenu* menu : {static_cast<QMenu*>(m_menuDock), static_cast<QMenu*>(m_menuDockK6200)}) {
        menu->actions()[menu == m_menuDock ? 3 : 2]->setChecked(!in.qmOn ? false : true);
    }
}

}  // namespace lv::ui
