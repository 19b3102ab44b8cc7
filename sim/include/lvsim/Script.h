// Sheet scripts: the model, the stack of sheets with their page images, and the faults,
// in a small plain-text file, so a whole application can scan a stack from a script.
//
// One statement per line; '#' starts a comment. Numbers are decimal or 0x-hex.
//   model PRODUCT_ID                 required; a model the simulator plays (0x1096 ... 0x1200)
//   vendor ID | location ID | revision TEXT(4) | quality 1-100
//   cycle MS | warmup MS             page cycle and lamp warm-up on the simulator's clock
//   busy N                           command-block models: the first N readiness polls
//                                    answer busy
//   silent OPCODE [N]                command-block models: the scanner stops answering at
//                                    the N-th (default first) command block with OPCODE
//   date YY MM DD                    first-use date already in the scanner
//   counters C1 C2 C3
//   hosei V1 ... V14                 correction coefficients in 1/10000, front A-G, back A-G
//   offsets FRONT BACK POSFRONT POSBACK
//   dpi N                            resolution the sheets below are drawn at (default 150),
//                                    which fixes their size in the scanner
//   sheet FRONT [BACK]               an image file (binary PPM/PGM or JPEG, relative to the
//                                    script's folder), pattern:NAME:WxH, or - for white; the
//                                    faces are drawn when the sheet comes up for feeding
//   repeat N                         the sheet above is fed N times in all
//   fault jam|multifeed|stall-in|unplug SHEET
//   fault unlisted-sense|empty-reads SHEET   command-block models only
//   fault cover-open SHEET [MS]      the cover opens when SHEET is fed, shuts after MS
//   fault cover-open-in-page SHEET   the cover opens while SHEET is read (and stays open)
//   fault busy SHEET N               command-block models: N busy polls once SHEET is scanned
// A line the script's model would not play is refused.
//   button press|hold [AFTER_MS]
//   stack                            command-block models: the sheets below are a later
//                                    stack, put into the feeder a second after the scanner
//                                    reported it empty (a user's more sheets to continue with)
// The K6200 (0x1200) also takes:
//   insert MS                        the sheet above reaches the feeder MS after the start
//   backing light|dark               the backing behind the paper path (default light)
//   leading-edge LINES600            window lines before a sheet's leading edge (default 120)
//   finish MS                        the button is pressed MS after the stack's last sheet has
//                                    left the paper path (the user ends the job)
// ESC-command models (0x1156, 0x117F, 0x11ED, 0x1200) also take:
//   firmware loader|running          power-on state; running reports `revision` (default
//                                    loader: the host must download the firmware)
//   start-failures N|never           start commands after a download that leave the loader
//   table OFFSET BYTE...             bytes of the stored EEPROM table (date and counters
//                                    then come from these bytes only)
//   prnu OFFSET BYTE...              bytes of the PRNU table
//   thermistor T | usb-power 0|1 | status-error CODE
//   esc-fault CODE STEP KIND [VALUE [OCCURRENCE]]
//                                    KIND nak|wrong|short|long|stall|io|hang|unplug|status at phase
//                                    STEP of the OCCURRENCE-th ESC CODE (see lvsim/Esc.h)
#pragma once

#include "lvsim/Device.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lv::sim {

/// Resolution of a script's sheet images unless a dpi line says otherwise.
inline constexpr unsigned kScriptSheetDpi = 150;
/// The most sheets a script's stack holds, repeats included.
inline constexpr std::size_t kMaxScriptSheets = 100000;

struct Script
{
    DeviceConfig config;
    std::vector<Sheet> sheets;
    struct Press
    {
        bool hold = false;
        std::chrono::milliseconds after{0};
    };
    std::vector<Press> presses;
};

/// False with "line N: ..." in *error; *out is only written on success.
[[nodiscard]] bool parseScript(const std::string& text, const std::filesystem::path& baseDir,
                               Script* out, std::string* error);
[[nodiscard]] bool loadScript(const std::filesystem::path& file, Script* out, std::string* error);

/// The device a script describes, its stack loaded and its button presses scheduled.
std::unique_ptr<Device> makeDevice(const Script& script);

}  // namespace lv::sim
