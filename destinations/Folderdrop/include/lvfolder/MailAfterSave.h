// The mail after saving: a new message in the user's mail program that lists where the saved
// files now lie. No file is attached and nothing is sent: the message is left open.
#pragma once

#include "lvmail/STMMailController.h"

#include <string>
#include <vector>

namespace lv::folder {

class MailAfterSave
{
public:
    virtual ~MailAfterSave() = default;
    virtual bool available() const = 0;
    /// Opens the message with one line per saved file (location + "/" + name).
    virtual void openMessage(const std::vector<std::string>& lines) = 0;
};

/// The message goes to the default mail client through the e-mail destination's hand-over:
/// the lines, each ended by "\n", are the body, passed as one argument. An unsupported
/// default client, or the desktop's own client without an account when the manager asks for
/// the check, gives the alert "STF_MSG_NO_SUPPORT_TOOL" and no message.
class ClientMailAfterSave final : public MailAfterSave
{
public:
    /// handOver: the client detection, account check and hand-over (tests replace them).
    explicit ClientMailAfterSave(lv::mail::MailHandOver handOver = {})
        : m_handOver(std::move(handOver))
    {
    }
    bool available() const override { return true; }
    void openMessage(const std::vector<std::string>& lines) override;

private:
    lv::mail::MailHandOver m_handOver;
};

}  // namespace lv::folder
