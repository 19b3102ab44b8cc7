// The stored account of the online document destination (STGDKeychain): one item of the
// secret store per account, of the service "Docs Relay", whose account is the item name the
// settings keep under "KeyChain"; the item's secret holds the user name and the password.
// Main thread.
#pragma once

#include "lvplat/SecretStore.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::docs {

inline constexpr const char* kKeychainService = "Docs Relay";

class STGDKeychain
{
public:
    explicit STGDKeychain(lv::plat::SecretStore& store) : m_store(store) {}

    /// The item the next calls act on; "" is logged and ignored.
    void setKeychain(const std::string& name);
    const std::string& keychain() const { return m_strKeychain; }
    /// 0 with the user name and password (UTF-8, as stored); -50 without an item name;
    /// the store's status otherwise.
    std::int32_t getNameAndPwd(std::string* user, std::string* password) const;
    /// Stores a new item; 0 (the item is then modified) or the store's status.
    std::int32_t saveUserNameAndPwd(const std::string& user, const std::string& password);
    std::int32_t deleteKeychain();
    void setModifyKeychain(bool modify) { m_bModify = modify; }
    bool isModifyKeychain() const { return m_bModify; }

    /// Names of every item of the destination.
    static std::vector<std::string> getAllKeychainName(lv::plat::SecretStore& store);
    /// Deletes every item that no setting names: neither `inUse` (the current settings'
    /// name) nor the manager's preferences file, nor its copy in the private temporary
    /// folder (read, then deleted).
    static void delKeychain(lv::plat::SecretStore& store, const std::string& inUse);

private:
    lv::plat::SecretStore& m_store;
    std::string m_strKeychain;
    bool m_bModify = false;
};

}  // namespace lv::docs
