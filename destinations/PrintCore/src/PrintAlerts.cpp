// The print destination's alerts.
#include "lvprint/PrintAlerts.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/AlertPort.h"

namespace lv::print {

// Shows the destination's message boxes under the localized title "PrintRelay". Up to three
// buttons are taken in the order default, alternate, other, with empty titles for those not given.
// codeAlert looks up the text of a result code and shows it with OK.
int printAlert(const std::string& message, const std::vector<std::string>& buttons,
               bool keepsByDefault)
{
    lv::dest::AlertButtons titles;
    titles.keepsByDefault = keepsByDefault;
    titles.defaultButton = buttons.size() > 0 ? buttons[0] : std::string();
    titles.alternateButton = buttons.size() > 1 ? buttons[1] : std::string();
    titles.otherButton = buttons.size() > 2 ? buttons[2] : std::string();
    return lv::dest::runAlert(lv::plat::alertPort(), localText("PrintRelay"), titles, "%@",
                              {message}, localText("No"), localText("Cancel"));
}

void codeAlert(int code)
{
    const std::optional<std::string> text = STPPlistInfo::getLocalizableString(code);
    // A code without a message shows nothing.
    if (text) {
        (void)printAlert(*text, {localText("OK")});
    }
}

}  // namespace lv::print
