// Preference domains: one XML property-list file per domain in the preferences folder,
// with the set-then-synchronise model the settings stores are written against.
#pragma once

#include "lvplat/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::core::prefs {

/// <preferences folder>/<domain>.plist; empty for a domain that is no plain file name.
std::filesystem::path domainFile(std::string_view domain);

/// The domain's value of a key: a change not yet synchronised wins over the file. None when
/// the key is absent (or removed), or the domain name is unusable. The file is read as
/// lv::plist::readSettingsFile reads it; one that still cannot be read, or whose root is not
/// a dictionary, reads as an empty domain. Main thread.
std::optional<lv::plist::Value> copyAppValue(std::string_view key, std::string_view domain);

/// The whole domain as copyAppValue sees it: the file with the changes not yet synchronised.
/// A file that cannot be read (missing, or not whole: written in place by another program) is
/// read again as lv::plist::readSettingsFile does. None when it still cannot be read and no
/// change is pending, or the name is unusable.
std::optional<lv::plist::Dict> copyDomain(std::string_view domain);

/// Records a change for the next synchronisation; null removes the key there.
void setAppValue(std::string_view key, const lv::plist::Value* value, std::string_view domain);

/// Writes the recorded changes on top of the values the file holds now (atomically: no reader
/// ever sees a half-written file) and forgets them. A write never starts from a failed read
/// (lv::plist::updateSettingsFile): a file that stays unreadable is first kept as
/// "<domain>.plist.bak" and the changes go on top of the last values read from it. True when
/// nothing was pending or the write worked; otherwise the changes stay pending.
bool synchronize(std::string_view domain);

/// Keeps the domain's file, before defaults replace it, as "<domain>.plist.bak" (or the next
/// free numbered name) beside it: copied when it reads, moved when it does not. A file this
/// process wrote itself is not kept again. True when there was nothing to keep or it was kept.
bool keepBackup(std::string_view domain);

/// Forgets every unsynchronised change (tests start from the files alone).
void discardPendingForTesting();

}  // namespace lv::core::prefs
