// The carrier-sheet plug-in's settings: its preference domain "jp.co.orv.Lumivane.P2IPAIRSET"
// (flat: a key means the same in every section) and the image-test preferences
// "jp.co.orv.Lumivane.ImageTest.plist" (a dictionary per section), both in the preferences
// folder.
//
// Each file is read again only after it changed (replaced, rewritten or removed); between
// changes the readers answer from memory. The readers use module-wide caches: one thread at
// a time (the page thread, or the main thread between scans).
#pragma once

#include <cstdint>
#include <string>

namespace lv::p2i {

inline constexpr const char* kUniteDomain = "jp.co.orv.Lumivane.P2IPAIRSET";
inline constexpr const char* kImageTestFile = "jp.co.orv.Lumivane.ImageTest.plist";
/// What getP2IPAIRSET_INIParam answers for a key that is absent.
inline constexpr int kAbsent = 0x7FFFFFFF;

/// The key's value in the domain when it is present and a number (as a signed 32-bit
/// integer, reals truncated), else def. A null section or key gives def; the section is not
/// part of the lookup.
int getPrivateProfileInt_UNITE(const char* section, const char* key, int def);
/// The same with kAbsent as the default.
int getP2IPAIRSET_INIParam(const char* section, const char* key);
/// Does nothing: the settings live in the domain. 0.
int setUniteINIPath(const char* path);

/// The image-test preferences' [section][key] as a number, else def.
int imageTestInt(const char* section, const char* key, int def);
/// The image-test preferences' [section][key] as a string, else def.
std::string imageTestString(const char* section, const char* key, const std::string& def);

}  // namespace lv::p2i
