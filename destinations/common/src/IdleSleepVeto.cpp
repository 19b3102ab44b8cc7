// The idle-sleep veto over logind's inhibitor.
#include "lvdestcommon/IdleSleepVeto.h"

#include "lvplat/Logind.h"

namespace lv::dest {

// Keeps the inhibitor for the object's lifetime: the constructor takes it, destroying Impl drops
// this reference, and held() is false when none was obtained.
struct IdleSleepVeto::Impl
{
    std::shared_ptr<void> inhibitor;
};

IdleSleepVeto::IdleSleepVeto(const std::string& who) : m_impl(std::make_unique<Impl>())
{
    m_impl->inhibitor = lv::plat::inhibitIdleSleep(who, "Sending the scanned files");
}

IdleSleepVeto::~IdleSleepVeto() = default;

bool IdleSleepVeto::held() const { return m_impl->inhibitor != nullptr; }

}  // namespace lv::dest
