// A settings file read and written over and over while another program (SettingsRival)
// writes the user's version of it in place and by renaming: what the rounds found wrong, and
// the check that no key of the user's was lost or changed. For GoogleTest programs.
#pragma once

#include "lvplat/PropertyList.h"
#include "lvtest/SettingsRival.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace lv::test {

/// Rounds for each way of writing: `byDefault`, or more when LV_SETTINGS_RACE_ROUNDS asks
/// (a soak run by hand).
inline int settingsRaceRounds(int byDefault)
{
    const char* asked = std::getenv("LV_SETTINGS_RACE_ROUNDS");
    const int n = asked != nullptr ? std::atoi(asked) : 0;
    return n > 0 ? n : byDefault;
}

/// What the rounds found wrong; the first few faults are named.
struct RaceFaults
{
    int count = 0;
    std::string first;

    void add(int round, const std::string& what)
    {
        if (++count <= 3) {
            first += "round " + std::to_string(round) + ": " + what + "\n";
        }
    }
};

/// The keys of `user` that `now` lacks or holds with another value, leaving out `ours`.
inline std::string lostKeys(const lv::plist::Dict& user, const lv::plist::Dict& now,
                            const std::set<std::string>& ours)
{
    std::string lost;
    for (const auto& [key, value] : user) {
        if (ours.count(key) != 0) {
            continue;
        }
        const auto it = now.find(key);
        if (it == now.end() || !(it->second == value)) {
            lost += (lost.empty() ? "" : ", ") + key;
        }
    }
    return lost;
}

/// After a write of the code under test: the file as it stands, when it reads (the other
/// program may be half way through a write of its own), holds every key of the user's but
/// `ours` as the user has it.
inline void checkSettingsFile(const std::filesystem::path& file, const lv::plist::Dict& user,
                              const std::set<std::string>& ours, int round, RaceFaults* faults)
{
    lv::plist::Value now;
    if (lv::plist::readFile(file, &now) != 0 || !now.isDict()) {
        return;
    }
    if (const std::string lost = lostKeys(user, *now.asDict(), ours); !lost.empty()) {
        faults->add(round, "the file lost or changed " + lost);
    }
}

/// The files kept beside `file` ("NAME.bak", "NAME.bak.1"...).
inline std::vector<std::string> keptBeside(const std::filesystem::path& file)
{
    std::vector<std::string> kept;
    const std::string prefix = file.filename().string() + ".bak";
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            kept.push_back(entry.path().filename().string());
        }
    }
    return kept;
}

/// Runs `round` `rounds` times while another program writes `text` to `file` in place, then
/// as many times while it writes by renaming, and once after each stopped. Every round
/// starts as a new program would, knowing nothing of the settings files. The other program's
/// writes all work, the file's name never stands empty, and nothing is kept aside.
inline void raceBesideAnotherWriter(const std::filesystem::path& file, const std::string& text,
                                    int rounds, const std::function<void(int)>& round)
{
    int n = 0;
    for (SettingsRival::Way way : {SettingsRival::Way::InPlace, SettingsRival::Way::Rename}) {
        const char* name = way == SettingsRival::Way::InPlace ? "in place" : "by rename";
        SCOPED_TRACE(name);
        SettingsRival rival(file, text, way);
        for (int i = 0; i < rounds; ++i) {
            lv::plist::forgetSettingsFilesForTesting();
            round(++n);
        }
        const int written = rival.finish();
        EXPECT_GT(written, 0) << "every write of the other program worked";
        EXPECT_EQ(0, rival.missingSeen()) << "the file's name never stood empty";
        std::printf("%s: %d rounds beside %d writes %s\n", file.filename().c_str(), rounds, written,
                    name);
        lv::plist::forgetSettingsFilesForTesting();
        round(++n);
    }
    const std::vector<std::string> kept = keptBeside(file);
    EXPECT_TRUE(kept.empty()) << kept.front();
}

}  // namespace lv::test
