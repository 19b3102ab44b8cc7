// Generic password items over libsecret: attributes "service" and "account" under one schema
// of ours; the secret is stored as given (UTF-8 text).
#include "lvplat/SecretStore.h"

#include "lvplat/SysLog.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <string>

namespace lv::plat {

namespace {

// Keeps passwords as items of the session bus's secret service, found again by their service and
// account attributes. find, remove and accounts first ask the bus whether the service is running
// and answer at once if it is not; replace goes straight to libsecret, and add is a find followed
// by a replace. accounts talks to the service over D-Bus itself. The calls are synchronous and
// block the calling thread; failures of the service calls are logged and returned as
// kSecretFailure.
const SecretSchema* schema()
{
    // The name is stored with each item and matched on lookup, and accounts searches for it too,
    // so changing it would hide the items already stored. The entry with a null name ends the
    // attribute list.
    static const SecretSchema kSchema = {"jp.co.orv.Lumivane.GenericPassword",
                                         SECRET_SCHEMA_NONE,
                                         {
                                             {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         },
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
    return &kSchema;
}

// Takes ownership of error and frees it. A caller that goes on to another GLib call must set its
// own pointer back to null first.
void logError(const char* where, GError* error)
{
    // the message names the service's failure, never the secret
    console().write(SysLogPriority::Notice,
                    std::string("[") + where + "]:" + (error != nullptr ? error->message : "?"));
    if (error != nullptr) {
        g_error_free(error);
    }
}

// Whether a secret service runs on the session bus now. Reading never starts one: a session
// without a running service has no stored passwords to give, and starting the service would
// make a keyring in whatever home the bus was started with.
bool serviceRunning()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A bus that cannot be reached counts as no service, so callers answer "not found" or an empty
    // list instead of a failure, and nothing is logged.
    if (bus == nullptr) {
        if (error != nullptr) {
            g_error_free(error);
        }
        return false;
    }
    // Asks the bus daemon, not the service, so the question itself starts nothing. The timeout of
    // -1 means GDBus's default.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        if (error != nullptr) {
            g_error_free(error);
        }
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

class LibsecretStore final : public SecretStore
{
public:
    std::int32_t add(std::string_view service, std::string_view account,
                     std::string_view secret) override
    {
        std::string existing;
        const std::int32_t found = find(service, account, &existing);
        if (found == 0) {
            return kSecretDuplicateItem;
        }
        // A failed lookup leaves it open whether the item exists, and replace would overwrite it,
        // so the failure is passed on.
        if (found != kSecretItemNotFound) {
            return found;
        }
        return replace(service, account, secret);
    }

    std::int32_t replace(std::string_view service, std::string_view account,
                         std::string_view secret) override
    {
        // libsecret wants strings that end in a null character, which a string_view does not
        // promise, hence the copies.
        const std::string s(service);
        const std::string a(account);
        // Service "mail" and account "ann" give "mail (ann)". The label is for display; lookups go
        // by the attributes.
        const std::string label = s + " (" + a + ")";
        const std::string text(secret);
        GError* error = nullptr;
        // The attributes are passed as name and value pairs closed by a null. An item in the
        // collection with the same attributes gets the new secret instead of a second item being
        // made.
        const gboolean ok = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &error,
            "service", s.c_str(), "account", a.c_str(), nullptr);
        if (!ok) {
            logError("SecretStore store", error);
            return kSecretFailure;
        }
        return 0;
    }

    std::int32_t find(std::string_view service, std::string_view account,
                      std::string* secret) override
    {
        // Emptied first, so that every early return leaves no old secret in the caller's string.
        secret->clear();
        if (!serviceRunning()) {
            return kSecretItemNotFound;
        }
        const std::string s(service);
        const std::string a(account);
        GError* error = nullptr;
        gchar* text = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(),
                                                  "account", a.c_str(), nullptr);
        // A null text can mean a failure or no such item; only error tells them apart, so it is
        // checked first.
        if (error != nullptr) {
            logError("SecretStore find", error);
            return kSecretFailure;
        }
        if (text == nullptr) {
            return kSecretItemNotFound;
        }
        secret->assign(text);
        // Wipes the library's copy before freeing it, which g_free would not do.
        secret_password_free(text);
        return 0;
    }

    std::int32_t remove(std::string_view service, std::string_view account) override
    {
        if (!serviceRunning()) {
            return kSecretItemNotFound;
        }
        const std::string s(service);
        const std::string a(account);
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_sync(
            schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        if (error != nullptr) {
            logError("SecretStore remove", error);
            return kSecretFailure;
        }
        // No match is not an error for libsecret: it returns false and leaves error null.
        return removed ? 0 : kSecretItemNotFound;
    }

    // Asks the secret service over the bus directly: the library's search makes item
    // objects whose asynchronous set-up it never frees.
    std::int32_t accounts(std::string_view service, std::vector<std::string>* out) override
    {
        out->clear();
        if (!serviceRunning()) {
            // No running service means an empty list and success here, where find and remove
            // answer kSecretItemNotFound.
            return 0;
        }
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            logError("SecretStore accounts", error);
            return kSecretFailure;
        }
        const std::string s(service);
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        // libsecret stores the schema name under this attribute, so the search keeps to items of
        // this schema. The account is left out so that all accounts of the service match.
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", schema()->name);
        g_variant_builder_add(&attributes, "{ss}", "service", s.c_str());
        // The call takes over the floating parameters, and g_variant_new uses up the builder, so
        // neither needs freeing here.
        GVariant* found = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attributes),
            G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (found == nullptr) {
            g_object_unref(bus);
            logError("SecretStore accounts", error);
            return kSecretFailure;
        }
        std::int32_t result = 0;
        // The reply holds two arrays of item paths, first the unlocked items and then the locked
        // ones. A failure in the first keeps the second from being read.
        for (int list = 0; list < 2 && result == 0; ++list) {
            GVariant* paths = g_variant_get_child_value(found, list);
            GVariantIter iter;
            g_variant_iter_init(&iter, paths);
            const gchar* path = nullptr;
            // "&o" lends a pointer into paths, so paths is released only after the loop.
            while (g_variant_iter_next(&iter, "&o", &path)) {
                GVariant* reply = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.secrets", path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"),
                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
                if (reply == nullptr) {
                    logError("SecretStore accounts", error);
                    // logError has freed the error, and GLib needs a null pointer before the
                    // variable is used again.
                    error = nullptr;
                    result = kSecretFailure;
                    // Accounts gathered before the failure stay in *out, so the list counts only
                    // when the result is 0.
                    break;
                }
                GVariant* boxed = nullptr;
                g_variant_get(reply, "(v)", &boxed);
                const gchar* account = nullptr;
                // "&s" points into boxed, so the name is copied into the list before boxed is
                // released. An item without an account attribute is passed over.
                if (g_variant_lookup(boxed, "account", "&s", &account) && account != nullptr) {
                    out->emplace_back(account);
                }
                g_variant_unref(boxed);
                g_variant_unref(reply);
            }
            g_variant_unref(paths);
        }
        g_variant_unref(found);
        g_object_unref(bus);
        return result;
    }
};

}  // namespace

SecretStore& systemSecretStore()
{
    // Built on the first call and shared from then on. The store has no fields; its state lives in
    // the secret service.
    static LibsecretStore store;
    return store;
}

}  // namespace lv::plat
