// The menus and their commands.
#include "lvui/LvMenuController.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/Common.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvui/Links.h"
#include "lvui/MenuStates.h"

#include <QAction>
#include <QApplication>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lv::ui {

namespace {

using lv::coord::WindowId;

// A key without a translation is shown as the item's title.
QString text(const char* key)
{
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

// The connection is bound to context, so the action can't run after that object is destroyed.
QAction* addItem(QMenu* menu, const char* key, QObject* context, std::function<void()> action)
{
    QAction* item = menu->addAction(text(key));
    QObject::connect(item, &QAction::triggered, context, std::move(action));
    return item;
}

// The list holds states for several menus; only entries with the given id apply. An index is a
// position in menu->actions(), where separators and submenus count too, so adding or moving an
// item shifts the indexes after it. Positions outside the menu are ignored.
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

// Builds two menu bar menus and two dock menus, of which getDockMenu picks one by device type. The
// application menu comes first because both dock menus take it in as a submenu. The order of the
// items is part of the contract: other methods reach them by position.
LvMenuController::LvMenuController(lv::coord::MonitorPort& port) : m_port(port)
{
    m_bar = std::make_unique<QMenu>(text("MenuApplication"));
    // The unique_ptr owns the menu; the plain pointer beside it is for everyday use and must not
    // be deleted. The other three menus are held the same way.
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
    // Each dock menu gets a help submenu of its own, so its titles and states can be set
    // separately.
    m_menuDockHelp = buildHelpMenu(m_menuDock, true);
    // addMenu with an existing menu does not take ownership, so m_bar remains the owner and the
    // same menu can hang in both dock menus.
    m_menuDock->addMenu(m_menuBar);

    m_dockK6200 = std::make_unique<lv::app::DockMenu>();
    m_menuDockK6200 = m_dockK6200.get();
    // The single scan item of this menu sends the one-sided command.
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
        // The help submenus are not connected themselves; they are reached through a dock menu,
        // which has already given the signal.
        QObject::connect(menu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
    }
    // the Zarer Aror item shows the switch
    for (QMenu* menu : {static_cast<QMenu*>(m_menuDock), static_cast<QMenu*>(m_menuDockK6200)}) {
        // In m_menuDock two scan items and a separator come first, so the switch is at 3; in
        // m_menuDockK6200 one scan item and a separator put it at 2. updateDockMenu relies on the
        // same two positions.
        QAction* qm = menu->actions()[menu == m_menuDock ? 3 : 2];
        qm->setCheckable(true);
    }
}

LvMenuController::~LvMenuController() = default;

// The submenu belongs to parent, which deletes it. The FAQ item has to stay at position 2, where
// getDockMenu changes its title. The flag is not used.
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

// From here to aboutAction the commands only pass a request to the port; whether a window can open
// is asked in updateDockMenu, not here.
void LvMenuController::simplexScanAction() { m_port.scan(lv::coord::ScanCommand::OneSided); }

void LvMenuController::duplexScanAction() { m_port.scan(lv::coord::ScanCommand::TwoSided); }

void LvMenuController::openMainWindowSetting() { m_port.openWindow(WindowId::Settings); }

void LvMenuController::openProfileManagerSettingAction()
{
    m_port.openWindow(WindowId::ProfileManager);
}

void LvMenuController::selectProfileAction() { m_port.openWindow(WindowId::ClickMenu); }

// Qt flips the check mark of a checkable item by itself on a click. The mark is set from the
// monitor's state in updateDockMenu, which corrects it if the switch did not follow.
void LvMenuController::useQMAction() { m_port.switchZarerAror(); }

void LvMenuController::openMainpAction() { m_port.openWindow(WindowId::Consumables); }

void LvMenuController::preferencesAction() { m_port.openWindow(WindowId::Preferences); }

void LvMenuController::aboutAction() { m_port.openWindow(WindowId::About); }

// Unlike text(), a missing key is not replaced by its name: LocateHelpPage gets a null page. The
// menus and the icon are refreshed whatever the outcome.
void LvMenuController::openHelp(const char* key)
{
    const std::optional<std::string> page = lv::plat::localizedString(key);
    (void)LocateHelpPage(page ? page->c_str() : nullptr, nullptr);
    updateDockMenu();
    m_port.refreshDockIcon();
}

void LvMenuController::helpAction() { openHelp("TopicSearchURL"); }

void LvMenuController::helpTroubleAction() { openHelp("DlgTrbleHlpURL"); }

void LvMenuController::clickFAQAction()
{
    // The link follows the same englishEdition flag as the title set in getDockMenu, so the two
    // must be changed together. Without a translation no link is opened, but the icon is still
    // refreshed.
    const std::optional<std::string> link =
        lv::plat::localizedString(m_port.state().englishEdition ? "FAQURLLink" : "FAQURLLinkJP");
    if (link) {
        (void)openLink(*link);
    }
    m_port.refreshDockIcon();
}

// Starts the updater found under the installation root and hands it the path of this application's
// bundle. A failure is logged and shown to the user in one of two messages.
void LvMenuController::freshline()
{
    const std::filesystem::path root = lv::paths::installRoot();
    const std::filesystem::path updater = root / "Freshline.app";
    const std::vector<std::filesystem::path> manager = {lv::paths::mainBundle()};
    std::error_code ec;
    // With an error code exists does not throw; a path that can't be examined counts as not
    // installed.
    const bool installed = std::filesystem::exists(updater, ec);
    // The launch is attempted only if the updater exists, so inside this block a true installed
    // means that the launch itself failed.
    if (!installed || LauchApplication(updater, &manager, nullptr, false) != 0) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning, "open online update failed!");
        const std::string title = lv::plat::localizedString("OnlineUpdateTitle").value_or("");
        if (!installed) {
            // nothing to start: the user learns how this installation is updated
            (void)MsgNotifyHasHelp(
                title,
                lv::plat::fillFormat(lv::plat::localizedString("OnlineUpdateNone").value_or(""),
                                     {root.string()}),
                "OnlineUpdateHelpURL");
        } else {
            (void)MsgNotify(title, lv::plat::fillFormat(
                                       lv::plat::localizedString("OnlineUpdateFailed").value_or(""),
                                       {updater.string()}));
        }
    }
    // Reached after a successful launch as well as after either message.
    m_port.refreshDockIcon();
}

void LvMenuController::quitAction() { m_port.quit(); }

void LvMenuController::menuNeedsUpdate() { m_port.menuWillOpen(); }

// Returns the dock menu for the device type and, on the way, sets the FAQ titles for the current
// edition, as the constructor always starts with FAQTitle. It leaves the enabled states alone;
// those come from updateDockMenu. The menu remains owned by this object.
lv::app::DockMenu* LvMenuController::getDockMenu(std::uint8_t deviceType)
{
    const QString faq = text(m_port.state().englishEdition ? "FAQTitle" : "FAQTitleJP");
    const bool k6200 = lv::models::modelRow(deviceType).ownDockMenu;
    QMenu* help = k6200 ? m_menuDockHelpK6200 : m_menuDockHelp;
    // Position 2 follows help topics and troubleshooting in both the dock's help submenu and the
    // help menu of the bar.
    help->actions()[2]->setText(faq);
    m_menuBarHelp->actions()[2]->setText(faq);
    return k6200 ? m_menuDockK6200 : m_menuDock;
}

// Gathers the monitor's state and the windows that can be opened, has the item states worked out
// from them and applies these to the menus. The decisions are made in menuItemStates and
// withMissingWindows; this method only collects and distributes.
void LvMenuController::updateDockMenu()
{
    // One copy serves the whole update, so the values taken from it belong to the same moment.
    const lv::coord::MonitorState state = m_port.state();
    MenuInputs in;
    in.status = state.status;
    in.connected = state.connected;
    in.qmOn = state.zarerArorOn;
    in.deviceType = state.deviceType;
    // Either the monitor's own modal state or any modal Qt window counts.
    in.modal = state.zarerArorModal || QApplication::activeModalWidget() != nullptr;
    in.clickMenuOpen = state.clickMenuOpen;
    WindowsBuilt built;
    built.settings = m_port.canOpen(WindowId::Settings);
    built.clickMenu = m_port.canOpen(WindowId::ClickMenu);
    built.profileManager = m_port.canOpen(WindowId::ProfileManager);
    built.consumables = m_port.canOpen(WindowId::Consumables);
    built.about = m_port.canOpen(WindowId::About);
    built.preferences = m_port.canOpen(WindowId::Preferences);
    const std::vector<ItemState> states = withMissingWindows(menuItemStates(in), in, built);
    // The same test as in getDockMenu, so the states go to the menu that is handed out. They have
    // to: the indexes differ, as the switch is item 3 in one dock menu and item 2 in the other.
    const bool k6200 = lv::models::modelRow(in.deviceType).ownDockMenu;
    applyStates(k6200 ? m_menuDockK6200 : m_menuDock, states, MenuId::Dock);
    applyStates(k6200 ? m_menuDockHelpK6200 : m_menuDockHelp, states, MenuId::DockHelp);
    // One pass is enough for both dock menus, because they share this submenu.
    applyStates(m_menuBar, states, MenuId::Bar);
    applyStates(m_menuBarHelp, states, MenuId::BarHelp);
    // The check mark is set in both dock menus, unlike the enabled states, so it is also right in
    // the one not in use.
    for (QMenu* menu : {static_cast<QMenu*>(m_menuDock), static_cast<QMenu*>(m_menuDockK6200)}) {
        menu->actions()[menu == m_menuDock ? 3 : 2]->setChecked(in.qmOn);
    }
}

}  // namespace lv::ui
