// The trace dump decoder: a dump file of the log tool or the manager becomes a text file
// that a person can read, one line per header field and a block per record.
#pragma once

#include "lvlogtool/LogTexts.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace lv::logtool {

inline constexpr int kDecodeOk = 0;
inline constexpr int kDecodeNoPath = -50;
inline constexpr int kDecodeNotFound = -4960;
inline constexpr int kDecodeTooShort = -52;
inline constexpr int kDecodeNoMemory = -108;
inline constexpr int kDecodeShortRead = -1309;
inline constexpr int kDecodeTextOpen = 0x1003;
inline constexpr int kDecodeMalformed = 0x100004;  // tag, sizes, ring part or its date

/// Opens a written text file with the user's default application (the window passes the
/// system's opener; tests record the path).
using TextOpener = std::function<void(const std::filesystem::path& text)>;

/// Converts the dump at `dump` into <private temporary folder>/<dump file name>.txt, opens
/// it and hands out its path. kDecodeOk or a code of the list above (or errno of a failed
/// read); after a failure the text file is removed and nothing is opened.
[[nodiscard]] int BinFileCnv(const std::filesystem::path& dump, const LogTexts& texts,
                             const TextOpener& open, std::filesystem::path* text);
/// Writes the text of the dump bytes to `text` (replacing a file there). kDecodeOk,
/// kDecodeNoPath, kDecodeTextOpen, kDecodeMalformed. `modelName` is the model the file name
/// tells (getDeviceTypeFromFileName).
[[nodiscard]] int LogAnz(std::span<const std::uint8_t> dump, const std::string& modelName,
                         const LogTexts& texts, const std::filesystem::path& text);
/// A titled hex dump; nothing for empty data.
void DumpOut(std::FILE* out, std::span<const std::uint8_t> data, const std::string& title);
/// "K6400", "K6200" or "K230" from the dump's file name.
std::string getDeviceTypeFromFileName(const std::filesystem::path& dump);
/// The localized name of a record id.
std::string CnvIdToName(std::uint16_t recordId, const LogTexts& texts);

/// Seconds since 2000-01-01 00:00:00 of a trace start, and its lines.
class TraceCalendar
{
public:
    /// Sets the base from a date record (year, month, weekday, day, hour, minute, second,
    /// millisecond). False for a month outside 1-12 or a day outside 1-31.
    [[nodiscard]] bool InitCalendar(const std::uint16_t* date8);
    /// The "IDS_LOG_FORM38" line of the moment `ticks` sixtieths after the start.
    std::string ReadCalender(std::uint32_t ticks, const LogTexts& texts) const;
    std::uint32_t base() const { return dwBaseDateTime; }

private:
    std::uint32_t dwBaseDateTime = 0;
};

}  // namespace lv::logtool
