// A launcher program's side of the launcher library: its main(), the events between our
// programs on the session bus and the Help key in its windows. The launcher itself is in
// Launcher.h.
#pragma once

#include "lvlauncher/Launcher.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QObject;

namespace lv::launcher {

/// The items of an open-documents event carried between our programs: NUL-separated.
std::vector<std::uint8_t> joinItems(const std::vector<std::string>& items);
std::vector<std::string> splitItems(const std::vector<std::uint8_t>& bytes);

/// Sends the main application (the program whose creator code is 'LMVN') the event
/// 'lvec'/'lvid' with the record over the session bus: true with its answer in *reply.
bool sendRecordToManager(const std::vector<std::uint8_t>& record, std::int32_t* reply);

/// Offers a launcher's Help in every window of its program (the bundle's windows and
/// dialogs): the Help key (F1) that no shortcut of the window takes calls `showHelp`. While it
/// lives; needs the widgets application.
class HelpKey
{
public:
    explicit HelpKey(std::function<void()> showHelp);
    ~HelpKey();
    HelpKey(const HelpKey&) = delete;
    HelpKey& operator=(const HelpKey&) = delete;

private:
    QObject* m_filter;
};

/// Whether the program has a desktop to show windows on; without one the windows go
/// offscreen (call before the application object is made).
bool desktopOrOffscreen();
/// The program's own `.app` folder (its executable is in Contents/MacOS).
std::filesystem::path ownApplicationFolder();

/// A launcher program's main(): single instance per user (a second start hands its files
/// to the first, or with firstInstanceOnly just brings it forward, and ends with 0; when the
/// first is ending and refuses them, the second takes its place once it has gone), the
/// events from other programs on the session bus, the files of the command line as the
/// first open-documents event.
int runLauncherMain(const LauncherProfile& profile, int argc, char** argv);

}  // namespace lv::launcher
