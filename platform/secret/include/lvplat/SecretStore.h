// Stored passwords: generic items named by a service and an account in the user's default
// secret collection (the keychain's generic-password items). Linux: libsecret over the
// session bus's secret service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plat {

inline constexpr std::int32_t kSecretItemNotFound = -25300;   // no such item
inline constexpr std::int32_t kSecretDuplicateItem = -25299;  // the item exists already
inline constexpr std::int32_t kSecretFailure = -4960;         // no secret service, or it failed

/// Main thread only. The secret's bytes are stored and given back exactly; nothing here
/// logs a secret.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    /// Adds the item; kSecretDuplicateItem when (service, account) has one already (it is
    /// left unchanged), 0 on success, kSecretFailure otherwise.
    [[nodiscard]] virtual std::int32_t add(std::string_view service, std::string_view account,
                                           std::string_view secret) = 0;
    /// Stores the secret, replacing the item's secret in place when it exists. 0 or
    /// kSecretFailure.
    [[nodiscard]] virtual std::int32_t replace(std::string_view service, std::string_view account,
                                               std::string_view secret) = 0;
    /// 0 and the secret, kSecretItemNotFound, or kSecretFailure (*secret emptied).
    [[nodiscard]] virtual std::int32_t find(std::string_view service, std::string_view account,
                                            std::string* secret) = 0;
    /// 0, kSecretItemNotFound, or kSecretFailure.
    [[nodiscard]] virtual std::int32_t remove(std::string_view service,
                                              std::string_view account) = 0;
    /// The accounts of every item of the service, in the store's order: 0 (none: empty) or
    /// kSecretFailure. A store that cannot list answers kSecretFailure.
    [[nodiscard]] virtual std::int32_t accounts(std::string_view service,
                                                std::vector<std::string>* out)
    {
        out->clear();
        (void)service;
        return kSecretFailure;
    }
};

/// The secret service of the session bus. Reading and removing never start the service (no
/// service running: kSecretItemNotFound); storing does.
SecretStore& systemSecretStore();

}  // namespace lv::plat
