// A private session bus with its own gnome-keyring secret service, for the tests of stored
// passwords: nothing reaches the user's keyring.
#pragma once

#include <string>
#include <sys/types.h>

namespace lv::test {

/// Starts dbus-daemon and gnome-keyring-daemon (an unlocked login collection in the test's
/// XDG_DATA_HOME) and points DBUS_SESSION_BUS_ADDRESS at the new bus; the destructor stops
/// both and restores the variable. Create it after lv::test::TempHome and before the first
/// use of the secret store in the process.
class PrivateKeyring
{
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    /// False when either daemon could not be started (the test should fail then).
    bool ready() const { return m_ready; }
    const std::string& address() const { return m_address; }

private:
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
    std::string m_address;
    std::string m_savedAddress;
    bool m_hadAddress = false;
    bool m_ready = false;
};

}  // namespace lv::test
