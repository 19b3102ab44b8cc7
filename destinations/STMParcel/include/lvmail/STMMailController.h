// Hands the attachment files to the user's mail client: a new message with the files
// attached, opened by xdg-email. Also the account check that applies to the desktop's own
// mail client.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lv::mail {

/// Starts a program (argv[0] a path or a name looked up in PATH; each element one
/// argument) and learns how it went: 0 with its exit status, or a negative code.
using ProgramRunner =
    std::function<std::int32_t(const std::vector<std::string>& argv, int* exitStatus)>;

/// How long the hand-over waits for xdg-email to answer before it counts the message as
/// with the client: xdg-email fails within moments, but when it has to start the client it
/// stays until the client quits.
inline constexpr std::chrono::milliseconds kHandOverWait{5000};

/// The default runner: starts the program without waiting for its end; while the main loop
/// keeps turning (main thread) it waits at most kHandOverWait for its exit status, and a
/// program still running then has handed over (exit status 0, logged).
[[nodiscard]] std::int32_t handOverToHelper(const std::vector<std::string>& argv, int* exitStatus);
void setHandOverWaitForTesting(std::chrono::milliseconds wait);

/// One sending: append the files, then send. Main thread.
class STMMailController
{
public:
    /// program: the hand-over program ("xdg-email", found in PATH); runner: null starts it
    /// with handOverToHelper.
    explicit STMMailController(std::string program = "xdg-email", ProgramRunner runner = {});
    /// The hand-over for a client code (MailTools.h). Two clients get the files on their own
    /// command line, as xdg-email loses some names on the way to them: Claws Mail as
    /// `claws-mail --compose --attach <file>...` (xdg-email's mailto link escapes every
    /// character of a path but letters, digits and ".-@/", and Claws Mail looks for a file of
    /// the escaped name), Thunderbird as `thunderbird -compose attachment='<file URL>,...'`
    /// with each path escaped in its URL (xdg-email gives it the plain paths in that list,
    /// which a comma or a quote in a name breaks). Where that program cannot be started the
    /// files go through `program` after all, as they do for every other client.
    static STMMailController forClient(std::uint16_t client, std::string program = "xdg-email",
                                       ProgramRunner runner = {});

    /// Adds a file to the attachments: 0, -50 for an empty path, -43 when it does not exist.
    [[nodiscard]] std::int32_t append(const std::string& path);
    /// Starts the program as `program --attach <file> ...` (or the client's own form, see
    /// forClient), every path one argument (no shell). 0 when it reported success; -50 without
    /// files; -3 when it could not be started or failed. The attachments are kept after a failure;
    /// nothing is sent twice on success.
    [[nodiscard]] std::int32_t send();
    /// Opens a new message whose body is `body`, as `program --body <body>` (one argument,
    /// no shell). 0, or -3 when the program could not be started or failed.
    [[nodiscard]] std::int32_t compose(const std::string& body);
    /// append() for each path, then send(); the first failing code is returned.
    [[nodiscard]] std::int32_t doSend(const std::vector<std::string>& paths);

    const std::vector<std::string>& attachments() const { return m_files; }

private:
    std::string m_program;
    std::uint16_t m_client = 0;  // a client with a command line of its own, or 0
    ProgramRunner m_runner;
    std::vector<std::string> m_files;
};

/// Whether the main application asks for the account check: the boolean "MailAccountCheck"
/// of its Info.plist (false when absent or unreadable).
bool isNeedAccountChecked();
/// Whether the desktop's own mail client has an account with an address: an identity source
/// of its settings with a non-empty "Address".
bool isAccountConfigured();

/// What the sending needs, injectable for tests.
struct MailHandOver
{
    std::function<std::int32_t(std::uint16_t*)> detect;  // null: GetDefaultMailTools
    std::function<bool()> needsAccountCheck;             // null: isNeedAccountChecked
    std::function<bool()> accountConfigured;             // null: isAccountConfigured
    std::function<STMMailController()> controller;       // null: STMMailController::forClient
};

/// Turns the files into what the client gets (the attachment copies); a non-zero code stops
/// the sending with that code.
using PrepareFiles = std::function<std::int32_t(std::vector<std::string>* files)>;

/// The bundle's sending step: detect the client (a non-zero result is returned at once);
/// for the desktop's own client 0x1000003 when the check applies and finds no account;
/// otherwise the files (after `prepare`, when given) go to the client. The caller shows the
/// alerts for the codes.
[[nodiscard]] std::int32_t sendMail(const std::vector<std::string>& files,
                                    const MailHandOver& handOver = {},
                                    const PrepareFiles& prepare = {});

}  // namespace lv::mail
