// The destination's stored account. The secret is "<bytes of the user name>:<user name>
// <password>", so neither part needs a separator it could contain.
#include "lvdocs/DocsKeychain.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <algorithm>

namespace lv::docs {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManagerPreferences = "jp.co.orv.Lumivane.V10L10.plist";

void log(const char* where, const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                              std::string("[") + where + "]:" + text);
}

// The count is in bytes, not characters, and ends at the first colon, so a colon inside the user
// name does no harm: "ab:c" with "xy" becomes "4:ab:cxy".
std::string encode(const std::string& user, const std::string& password)
{
    return std::to_string(user.size()) + ":" + user + password;
}

// Reverses encode(). Both outputs are written only after every check has passed, so a false return
// leaves the caller's strings as they were.
bool decode(const std::string& secret, std::string* user, std::string* password)
{
    const std::size_t colon = secret.find(':');
    // At least one and at most ten digits may precede the colon, which keeps the sum built below
    // well inside a 64-bit size.
    if (colon == std::string::npos || colon == 0 || colon > 10) {
        return false;
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (secret[i] < '0' || secret[i] > '9') {
            return false;
        }
        length = length * 10 + static_cast<std::size_t>(secret[i] - '0');
    }
    // The colon was found, so the subtraction cannot wrap. For "4:ab:cxy" six bytes follow the
    // colon and four are the name, leaving "xy"; a length equal to the remainder is accepted and
    // means an empty password.
    if (length > secret.size() - colon - 1) {
        return false;
    }
    *user = secret.substr(colon + 1, length);
    *password = secret.substr(colon + 1 + length);
    return true;
}

}  // namespace

// An empty name leaves the previously selected item in force.
void STGDKeychain::setKeychain(const std::string& name)
{
    if (name.empty()) {
        log("setKeychain", "Parameter strKeychain = nil.");
        return;
    }
    m_strKeychain = name;
}

std::int32_t STGDKeychain::getNameAndPwd(std::string* user, std::string* password) const
{
    if (m_strKeychain.empty() || user == nullptr || password == nullptr) {
        log("getNameAndPwd", "Parameter m_strKeychain = nil.");
        return -50;
    }
    std::string secret;
    const std::int32_t found = m_store.find(kKeychainService, m_strKeychain, &secret);
    if (found != 0) {
        log("getUserNameAndPwd", "find failed. code = [" + std::to_string(found) + "].");
        return found;
    }
    // An item that exists but cannot be decoded is reported with the same status as a missing one.
    if (!decode(secret, user, password)) {
        log("getUserNameAndPwd", "unreadable item.");
        return lv::plat::kSecretItemNotFound;
    }
    return 0;
}

std::int32_t STGDKeychain::saveUserNameAndPwd(const std::string& user, const std::string& password)
{
    const std::int32_t added = m_store.add(kKeychainService, m_strKeychain, encode(user, password));
    if (added != 0) {
        log("saveUserNameAndPwd", "add failed. code = [" + std::to_string(added) + "].");
        return added;
    }
    m_bModify = true;
    return 0;
}

// The item name stays selected after a successful delete; only the modified flag is cleared.
std::int32_t STGDKeychain::deleteKeychain()
{
    if (m_strKeychain.empty()) {
        log("deleteKeychain", "Parameter m_strKeychain = nil");
        return -50;
    }
    const std::int32_t removed = m_store.remove(kKeychainService, m_strKeychain);
    if (removed != 0) {
        log("deleteKeychain", "delete failed. code = [" + std::to_string(removed) + "].");
        return removed;
    }
    m_bModify = false;
    return 0;
}

std::vector<std::string> STGDKeychain::getAllKeychainName(lv::plat::SecretStore& store)
{
    // The status is dropped, so the caller gets names but not whether the listing succeeded.
    std::vector<std::string> names;
    (void)store.accounts(kKeychainService, &names);
    return names;
}

// Gathers every name in use first and deletes last, so each early return leaves the store
// untouched.
void STGDKeychain::delKeychain(lv::plat::SecretStore& store, const std::string& inUse)
{
    std::vector<std::string> used;
    if (!inUse.empty()) {
        used.push_back(inUse);
    }
    // Settings that cannot be read may name any item: then nothing is deleted, since an item
    // deleted is a password the user must type again.
    bool readable = true;
    const std::vector<std::string> manager = lv::dest::getKeychainNameArray(
        lv::paths::preferencesDir() / kManagerPreferences, &readable);
    if (!readable) {
        return;
    }
    used.insert(used.end(), manager.begin(), manager.end());
    fs::path temp;
    // Without a private temporary folder the sweep still runs, on the names gathered so far.
    if (lv::paths::privateTempDir(&temp) == 0) {
        const fs::path copy = temp / kManagerPreferences;
        const std::vector<std::string> copied = lv::dest::getKeychainNameArray(copy, &readable);
        // Leaving here also keeps the unreadable copy on disk.
        if (!readable) {
            return;
        }
        used.insert(used.end(), copied.begin(), copied.end());
        std::error_code ec;
        // The copy's names are already merged. With the error code a failed removal does not
        // throw, and the sweep goes on.
        fs::remove(copy, ec);
    }
    // The loop walks a separate list of names, so removing items does not disturb it. With items
    // A, B and C, `inUse` A and B in the manager's file, only C is removed.
    for (const std::string& name : getAllKeychainName(store)) {
        if (std::find(used.begin(), used.end(), name) == used.end()) {
            (void)store.remove(kKeychainService, name);
        }
    }
}

}  // namespace lv::docs
