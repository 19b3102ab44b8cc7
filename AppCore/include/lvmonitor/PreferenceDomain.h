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
/// readDomain reads it; one that cannot be read (and stands in no values read before) has no
/// values. Main thread.
std::optional<lv::plist::Value> copyAppValue(std::string_view key, std::string_view domain);

/// The whole domain: the file as lv::plist::readSettingsFile reads it (another program's
/// write in place is waited for), with the changes not yet synchronised on top. A file that
/// stays unreadable gives the values this process last read from it or wrote to it, which
/// are then put back in its place (lv::plist::restoreSettingsFile, the unreadable file kept
/// as "<domain>.plist.bak"), so a read failure is never an empty domain nor a first start.
/// 0 with *out set; -43 no file (a first start: *out holds the pending changes); -4960 the
/// file stays unreadable and no values were read before; -49 another program keeps writing it
/// and no values were read before; -50 unusable name. *out is empty on the last three.
/// Main thread.
std::int32_t readDomain(std::string_view domain, lv::plist::Dict* out);

/// The whole domain as readDomain gives it; none when it gives no values (missing or
/// unreadable) and no change is pending, or the name is unusable.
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
/// free numbered name) beside it: a plain file copied (an empty one is not kept), anything
/// else moved. A file this process wrote itself, or kept already as it stands, is not kept
/// again. True when there was nothing to keep or it was kept.
bool keepBackup(std::string_view domain);

/// Forgets every unsynchronised change (tests start from the files alone).
void discardPendingForTesting();

}  // namespace lv::core::prefs
