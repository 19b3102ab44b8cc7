// The mail after saving: a new message in the user's mail program that lists where the saved
// files now lie. The e-mail destination provides the real one; until then the stand-in
// below says that it is not available, and the window keeps its check box off.
#pragma once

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

/// Stand-in until the e-mail destination's mail hand-over is wired in: never available.
class MailNotAvailable final : public MailAfterSave
{
public:
    bool available() const override { return false; }
    void openMessage(const std::vector<std::string>&) override {}
};

}  // namespace lv::folder
