// Stored passwords against gnome-keyring on a private bus: round trip of non-ASCII text,
// the duplicate answer, removal.
#include "lvplat/SecretStore.h"

#include "lvtest/PrivateKeyring.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using lv::plat::kSecretDuplicateItem;
using lv::plat::kSecretItemNotFound;

// One bus and keyring for the whole program: the process binds the first session bus it
// reaches for good, so a second private bus would never be seen. They end with the program;
// each test uses services of its own and leaves nothing behind.
bool keyringReady()
{
    static lv::test::TempHome home;
    static lv::test::PrivateKeyring keyring;
    return keyring.ready();
}

TEST(SecretStore, ItemsRoundTripAndDuplicatesAreRefused)
{
    ASSERT_TRUE(keyringReady());
    lv::plat::SecretStore& store = lv::plat::systemSecretStore();
    const std::string secret = "pässwörd ✓ 鍵";
    std::string read;
    EXPECT_EQ(kSecretItemNotFound, store.find("Svc", "Jürgen", &read));
    ASSERT_EQ(0, store.add("Svc", "Jürgen", secret));
    EXPECT_EQ(kSecretDuplicateItem, store.add("Svc", "Jürgen", "other"));
    ASSERT_EQ(0, store.find("Svc", "Jürgen", &read));
    EXPECT_EQ(secret, read);
    EXPECT_EQ(kSecretItemNotFound, store.find("Svc", "jürgen", &read));  // accounts are exact
    EXPECT_EQ(0, store.remove("Svc", "Jürgen"));
    EXPECT_EQ(kSecretItemNotFound, store.find("Svc", "Jürgen", &read));
    EXPECT_EQ(kSecretItemNotFound, store.remove("Svc", "Jürgen"));
}

TEST(SecretStore, AccountsOfOneServiceAreListed)
{
    ASSERT_TRUE(keyringReady());
    lv::plat::SecretStore& store = lv::plat::systemSecretStore();
    std::vector<std::string> accounts{"x"};
    ASSERT_EQ(0, store.accounts("Listed", &accounts));
    EXPECT_TRUE(accounts.empty());
    ASSERT_EQ(0, store.add("Listed", "Jürgen", "1"));
    ASSERT_EQ(0, store.add("Listed", "Ann", "2"));
    ASSERT_EQ(0, store.add("Unlisted", "Bob", "3"));
    ASSERT_EQ(0, store.accounts("Listed", &accounts));
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ((std::vector<std::string>{"Ann", "Jürgen"}), accounts);
    for (const auto& [service, account] :
         {std::pair{"Listed", "Jürgen"}, std::pair{"Listed", "Ann"},
          std::pair{"Unlisted", "Bob"}}) {
        EXPECT_EQ(0, store.remove(service, account));
    }
}

}  // namespace
