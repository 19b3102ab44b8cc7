// How the Zarer Aror reaches the application it runs in: the host's notification centre,
// alerts and main preferences, through the services table the host gave the principal
// class's factory. Main thread only.
#pragma once

#include "lvhopdeckapi/QMBundleApi.h"
#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lv::hopdeck {

/// Copies the host's table (null: none). The last call wins.
void setHostServices(const QMHostServices* services);

/// "QMCLOSE" and "QMREOPEN" for the host; returns once the host's observers have run.
void postToHost(const std::string& name, const lv::plist::Dict* userInfo = nullptr);

/// The host's modal alert: 1 default, 0 alternate, -1 other.
int runAlertOnHost(const QMAlert& alert);

/// The main application's preferences as its settings store sees them. 0, or -43 when they
/// cannot be read (*out is then empty). Without a host the preference file itself is read.
[[nodiscard]] std::int32_t copyMainPreferences(lv::plist::Dict* out);

/// Sets (value) or removes (null) one top-level key of the main application's preferences
/// through the host's settings store; true once saved. Never written behind the store's
/// back: without a host nothing is written and the answer is false.
[[nodiscard]] bool setMainPreference(std::string_view key, const lv::plist::Value* value);

/// The host's card-mode conversion (front and, when not empty, back): 0 with *out set, its
/// codes, or -4960 when the host offers none.
[[nodiscard]] std::int32_t convertCardOnHost(const std::filesystem::path& front,
                                             const std::filesystem::path& back,
                                             std::filesystem::path* out);

/// One line of the bundle's log (the console channel).
void qmLog(const std::string& line);

}  // namespace lv::hopdeck
