// Keeps the machine from going to sleep on its own while a destination works (an upload, a
// long conversion): the system may still be put to sleep by the user.
#pragma once

#include <memory>
#include <string>

namespace lv::dest {

/// Holds an idle-sleep inhibitor while it is alive. Main thread.
class IdleSleepVeto
{
public:
    /// `who` names the destination in the system's list of inhibitors.
    explicit IdleSleepVeto(const std::string& who);
    ~IdleSleepVeto();
    IdleSleepVeto(const IdleSleepVeto&) = delete;
    IdleSleepVeto& operator=(const IdleSleepVeto&) = delete;
    /// False when logind could not be asked (the machine may then sleep).
    bool held() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lv::dest
