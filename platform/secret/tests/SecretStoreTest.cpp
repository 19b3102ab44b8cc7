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

TEST(SecretStore, ItemsRoundTripAndDuplicatesAreRefused)
{
    lv::test::TempHome home;
    lv::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ready());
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
    lv::test::TempHome home;
    lv::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ready());
    lv::plat::SecretStore& store = lv::plat::systemSecretStore();
    std::vector<std::string> accounts{"x"};
    ASSERT_EQ(0, store.accounts("Svc", &accounts));
    EXPECT_TRUE(accounts.empty());
    ASSERT_EQ(0, store.add("Svc", "Jürgen", "1"));
    ASSERT_EQ(0, store.add("Svc", "Ann", "2"));
    ASSERT_EQ(0, store.add("Other", "Bob", "3"));
    ASSERT_EQ(0, store.accounts("Svc", &accounts));
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ((std::vector<std::string>{"Ann", "Jürgen"}), accounts);
}

}  // namespace
