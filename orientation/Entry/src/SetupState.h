// State the orientation set-up shares with the older entry points.
#pragma once

namespace lv::muki {

/// [LOG][MUKI4_LOG] as the last set-up read it.
int logSwitch();
/// The log file the set-up writes to ("" until a set-up with the log on named it).
const char* logFile();
/// The language mode of a Mac OS language code ("AppLanguage"), or the default of the edition
/// the last page's settings named.
int modeOfLanguageCode(long code);

}  // namespace lv::muki
