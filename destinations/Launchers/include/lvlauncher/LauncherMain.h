// A launcher program's side of the launcher library: its main(), the events between our
// programs on the session bus and the Help key in its windows. The launcher itself is in
// Launcher.h.
#pragma once

#include "lvlauncher/Launcher.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace lv::launcher {

/// The answer to an open-documents event that comes while the program ends (procNotFound):
/// the files were not taken.
inline constexpr std::int32_t kRefusedWhileEnding = -600;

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

/// The distributed notification the one instance posts when it is done with a list another
/// start handed it (object: the program's service name, user info {"Ticket": the answer that
/// start was given, "Return code": the code the list's run ended with, when it ran and its
/// code is known}), so that the start can answer for the list's run.
inline constexpr const char* kHandOverDone = "Hand-over done";
/// Posts kHandOverDone for `ticket`.
void announceHandOverDone(const std::string& service, std::uint32_t ticket,
                          std::optional<int> code = std::nullopt);
/// The answer to an open-documents event from another start of the program: the ticket of the
/// list (kHandOverDone names it once the list is done with), or kRefusedWhileEnding.
std::int32_t handOverAnswer(bool taken, std::uint32_t ticket);
/// A new ticket for a list handed over (1, 2, ...). Main thread.
std::uint32_t nextHandOverTicket();

/// How a program that takes hand-overs (a launcher, EvernoteNote) starts.
enum class InstanceStart
{
    First,          // this process is the one instance: it goes on
    HandedOver,     // the running one took the files (or, without files, came forward)
    NotHandedOver,  // the running one kept refusing them: they stay where they are (logged)
};
/// Claims `service` on the session bus as the one instance of the program (`name` in the log).
/// When another runs, it comes forward and the files of this start (the items of its command
/// line) go to it as an open-documents event, which it runs after the run it is busy with;
/// when it is ending and refuses them, this process takes its place once it has gone.
/// With `answerForTheRun` (the Zarer Aror started this process and waits for its report and
/// its end) a start that handed its files over stays until the running one is done with them,
/// then reports the code their run ended with to the Zarer Aror as its own and waits for its
/// answer (while the manager is there), so the Zarer Aror hears of the run it asked for. It
/// returns HandedOver then, also when the running one ended first (nothing is reported).
InstanceStart startAsOneInstance(const std::string& service, const std::string& name,
                                 const std::vector<std::string>& items,
                                 bool answerForTheRun = false);

/// A launcher program's main(): single instance per user (startAsOneInstance: a second start
/// hands its files to the first and ends with 0, once they are done with when the Zarer Aror
/// started it), the events from other programs on the session bus, the files of the command
/// line as the first open-documents event.
int runLauncherMain(const LauncherProfile& profile, int argc, char** argv);

}  // namespace lv::launcher
