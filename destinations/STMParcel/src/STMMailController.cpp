// The hand-over of the attachment files to the mail client.
#include "lvmail/STMMailController.h"

#include "lvmail/MailErrors.h"
#include "lvmail/MailTools.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace lv::mail {

namespace fs = std::filesystem;

namespace {

std::chrono::milliseconds g_handOverWait{kHandOverWait};

// What went wrong with a mail, for the console log (the terminal never sees it).
void mailNote(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Warning, line);
}

// "file://" and the path with every byte but letters, digits, "-._~" and "/" escaped: a
// comma or a quote in a name then cannot end an entry of the client's list.
std::string fileUrl(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        // Made unsigned before the shift below: a negative char would give a negative index into
        // the digit table.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0x0F];
        }
    }
    return url;
}

}  // namespace

// The return value tells whether the helper could be started; how it ended is in *exitStatus.
// Callers need both to be 0 for success.
std::int32_t handOverToHelper(const std::vector<std::string>& argv, int* exitStatus)
{
    *exitStatus = -1;
    std::shared_ptr<const lv::plat::HelperExit> helper;
    if (const std::int32_t rc = lv::plat::startHelper(argv, &helper); rc != 0) {
        return rc;
    }
    // A helper that fails does so at once; one that runs on has started the client, whose
    // window stays with the user. On the main loop the windows keep drawing meanwhile.
    const bool ended =
        lv::plat::MainLoop::isMainThread()
            ? lv::plat::MainLoop::runUntil([&helper] { return helper->exited(); }, g_handOverWait)
            : helper->waitFor(g_handOverWait);
    // Asked once more because the helper may end between the last look and the timeout; its real
    // exit status then counts.
    if (ended || helper->exited()) {
        *exitStatus = helper->exitStatus();
        return 0;
    }
    lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                              argv.front() + " still runs: the mail client has the message");
    *exitStatus = 0;
    return 0;
}

void setHandOverWaitForTesting(std::chrono::milliseconds wait) { g_handOverWait = wait; }

STMMailController::STMMailController(std::string program, ProgramRunner runner)
    : m_program(std::move(program)), m_runner(std::move(runner))
{
    // An empty runner selects the real hand-over, so m_runner can be called without a test from
    // here on.
    if (!m_runner) {
        m_runner = handOverToHelper;
    }
}

// The two clients with a command line of their own are recorded; another code leaves m_client as
// it was constructed.
STMMailController STMMailController::forClient(std::uint16_t client, std::string program,
                                               ProgramRunner runner)
{
    STMMailController controller(std::move(program), std::move(runner));
    if (client == kClientClawsMail || client == kClientThunderbird) {
        controller.m_client = client;
    }
    return controller;
}

// A path is checked when it is added, so a missing file is found before a program is started.
std::int32_t STMMailController::append(const std::string& path)
{
    if (path.empty()) {
        return kBadArgument;
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        mailNote("FSPathMakeRef err -43");
        mailNote("FSPathMakeRef err path " + path);
        return kFileNotFound;
    }
    m_files.push_back(path);
    return kOk;
}

// Tries the chosen client first and the helper program second. The list is emptied after success
// and kept after a failure.
std::int32_t STMMailController::send()
{
    if (m_files.empty()) {
        return kBadArgument;
    }
    std::vector<std::string> argv;
    if (m_client == kClientClawsMail) {
        // The paths follow the single --attach as separate arguments, so blanks in a name need no
        // quoting.
        argv = {"claws-mail", "--compose", "--attach"};
        argv.insert(argv.end(), m_files.begin(), m_files.end());
    } else if (m_client == kClientThunderbird) {
        std::string list;
        for (const std::string& file : m_files) {
            list += (list.empty() ? "" : ",") + fileUrl(file);
        }
        argv = {"thunderbird", "-compose", "attachment='" + list + "'"};
    }
    int status = -1;
    std::int32_t rc = argv.empty() ? -1 : m_runner(argv, &status);
    // Falls back when no client is set or the client could not be started. A client that started
    // and exited with an error is not followed by a second program, which might open another
    // message.
    if (argv.empty() || rc != 0) {
        argv = {m_program};
        for (const std::string& file : m_files) {
            argv.push_back("--attach");
            argv.push_back(file);  // one argument whatever it holds: no shell sees it
        }
        // Cleared so that the result of the first attempt is not taken for that of the second.
        status = -1;
        rc = m_runner(argv, &status);
    }
    if (rc != 0 || status != 0) {
        mailNote("theResult err: " + argv[0] + " gave " + std::to_string(rc) + " (exit status " +
                 std::to_string(status) + ")");
        return kUnreadable;
    }
    m_files.clear();
    return kOk;
}

// Opens a message with a text and no files; it goes straight to the helper program and leaves the
// list of attachments alone.
std::int32_t STMMailController::compose(const std::string& body)
{
    int status = -1;
    const std::int32_t rc = m_runner({m_program, "--body", body}, &status);
    if (rc != 0 || status != 0) {
        mailNote("sendMail executing failed: " + m_program + " gave " + std::to_string(rc) +
                 " (exit status " + std::to_string(status) + ")");
        return kUnreadable;
    }
    return kOk;
}

std::int32_t STMMailController::doSend(const std::vector<std::string>& paths)
{
    if (paths.empty()) {
        return kBadArgument;
    }
    // Nothing is sent unless the whole list can be added: the first bad path ends the call with
    // its error.
    for (const std::string& path : paths) {
        if (const std::int32_t rc = append(path); rc != kOk) {
            return rc;
        }
    }
    return send();
}

// The check is off unless the program's Info.plist asks for it, so a missing or unreadable plist
// means that no account is required.
bool isNeedAccountChecked()
{
    lv::plist::Value info;
    const fs::path plist = lv::paths::mainBundle() / "Contents/Info.plist";
    if (lv::plist::readFile(plist, &info) != 0 || !info.isDict()) {
        mailNote("get /Lumivane/Info.plist failed !");
        return false;
    }
    const lv::plist::Value* check = info.find("MailAccountCheck");
    if (check == nullptr) {
        return false;
    }
    if (const bool* b = check->asBool()) {
        return *b;
    }
    std::int32_t n = 0;
    return check->toInt32(&n) && n != 0;
}

// Looks through Evolution's source files for a "[Mail Identity]" section with an address. One is
// enough, and the remaining files are then not read.
bool isAccountConfigured()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const fs::path config =
        configHome && *configHome ? fs::path(configHome) : lv::paths::home() / ".config";
    const fs::path sources = config / "evolution/sources";
    std::error_code ec;
    // A missing folder sets the error code, so the loop does not start and the answer is false; no
    // exception is thrown.
    for (fs::directory_iterator it(sources, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".source") {
            continue;
        }
        std::ifstream in(it->path());
        bool identity = false;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.front() == '[') {
                // "Address=" is 8 characters long, so a longer line has something after the sign.
                // An address under another heading is skipped.
                identity = line.rfind("[Mail Identity]", 0) == 0;
            } else if (identity && line.rfind("Address=", 0) == 0 && line.size() > 8) {
                return true;
            }
        }
    }
    mailNote("mailAccounts count error");
    return false;
}

// The refusals come before the preparation: a missing client or account ends the call before
// copies are made. The hooks in handOver replace the real detection, account check and controller
// where they are set.
std::int32_t sendMail(const std::vector<std::string>& files, const MailHandOver& handOver,
                      const PrepareFiles& prepare)
{
    std::uint16_t client = kClientDesktopMail;
    const std::int32_t detected =
        handOver.detect ? handOver.detect(&client) : detectDefaultMailTools(&client);
    if (detected != kOk) {
        return detected;
    }
    // The account check reads the desktop client's own settings, so it applies to that client
    // alone.
    if (client == kClientDesktopMail) {
        const bool check =
            handOver.needsAccountCheck ? handOver.needsAccountCheck() : isNeedAccountChecked();
        if (check &&
            !(handOver.accountConfigured ? handOver.accountConfigured() : isAccountConfigured())) {
            return kNoMailAccount;
        }
    }
    // The preparation step may replace the list, for instance by copies under new names; the
    // caller's list stays as it is.
    std::vector<std::string> handed = files;
    if (prepare) {
        if (const std::int32_t rc = prepare(&handed); rc != kOk) {
            return rc;
        }
    }
    STMMailController controller =
        handOver.controller ? handOver.controller() : STMMailController::forClient(client);
    return controller.doSend(handed);
}

}  // namespace lv::mail
