// The mail after saving, through the e-mail destination's client detection and hand-over.
#include "lvfolder/MailAfterSave.h"

#include "lvfolder/FolderRoutines.h"
#include "lvmail/MailErrors.h"
#include "lvmail/MailTools.h"
#include "lvplat/SysLog.h"

namespace lv::folder {

void ClientMailAfterSave::openMessage(const std::vector<std::string>& lines)
{
    std::uint16_t client = lv::mail::kClientDesktopMail;
    // any client xdg-email hands to takes the message; the code only picks the account check
    (void)(m_handOver.detect ? m_handOver.detect(&client)
                             : lv::mail::detectDefaultMailTools(&client));
    if (client == lv::mail::kClientDesktopMail) {
        const bool check = m_handOver.needsAccountCheck ? m_handOver.needsAccountCheck()
                                                        : lv::mail::isNeedAccountChecked();
        if (check && !(m_handOver.accountConfigured ? m_handOver.accountConfigured()
                                                    : lv::mail::isAccountConfigured())) {
            folderAlert("STF_MSG_NO_SUPPORT_TOOL");
            lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                      "NO MailAccount!!! Failed to open Mail");
            return;
        }
    }
    std::string body;
    for (const std::string& line : lines) {
        body += line + "\n";
    }
    lv::mail::STMMailController controller =
        m_handOver.controller ? m_handOver.controller() : lv::mail::STMMailController();
    // the body is one argument of the program: nothing in a name is read as a command
    (void)controller.compose(body);
}

}  // namespace lv::folder
