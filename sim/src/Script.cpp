// Sheet scripts: parsing, image loading and the device they describe.
#include "lvsim/Script.h"

#include "lvplat/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace lv::sim {

namespace {

// Base 0 lets a script write decimal, 0x hex or leading-zero octal: "0x10" is 16, "010" is 8, and
// "08" is refused because the reading stops at the 8. Both bounds are inclusive, and *out is left
// alone on failure.
bool number(const std::string& t, long long lo, long long hi, long long* out)
{
    if (t.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value from an
    // earlier call would make a good number fail below.
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 0);
    // The end pointer must sit on the terminator, so a number with anything after it, such as
    // "12ms", is refused rather than cut to 12.
    if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

// Turns one face word into an image: "-" gives an empty image, "pattern:" a drawn one, and any
// other word is taken as an image file. The error pointer must not be null, since the pattern
// branch writes through it directly.
bool face(const std::string& word, const std::filesystem::path& baseDir, Image* out,
          std::string* error)
{
    if (word == "-") {
        *out = Image{};
        return true;
    }
    const std::string prefix = "pattern:";
    if (word.compare(0, prefix.size(), prefix) == 0) {
        const std::string rest = word.substr(prefix.size());
        const auto colon = rest.find(':');
        // The search for the x starts at the colon, so an x inside the name is passed over. For
        // "text:1700x2200" the colon is at 4 and the x found is at 9, not the one at 2, which
        // gives 1700 and 2200.
        const auto x = rest.find('x', colon == std::string::npos ? 0 : colon);
        long long w = 0;
        long long h = 0;
        if (colon == std::string::npos || x == std::string::npos ||
            !number(rest.substr(colon + 1, x - colon - 1), 8, 20000, &w) ||
            !number(rest.substr(x + 1), 8, 20000, &h)) {
            *error = "pattern wants pattern:NAME:WIDTHxHEIGHT";
            return false;
        }
        return makePattern(rest.substr(0, colon), static_cast<std::uint32_t>(w),
                           static_cast<std::uint32_t>(h), out, error);
    }
    std::filesystem::path file(word);
    // Relative names are resolved against baseDir, so a script loaded from a file can name images
    // beside itself whatever the working directory is.
    if (file.is_relative()) {
        file = baseDir / file;
    }
    return loadImage(file, out, error);
}

// The range check comes before the cast, so 256 or -1 is refused instead of wrapping. A bad word
// leaves *out as it was, which lets callers pass a config field directly.
bool byteNumber(const std::string& t, std::uint8_t* out)
{
    long long v = 0;
    if (!number(t, 0, 0xFF, &v)) {
        return false;
    }
    *out = static_cast<std::uint8_t>(v);
    return true;
}

// Looks the word up by exact, case-sensitive match; an unknown word returns false and leaves *out
// unchanged.
bool faultKind(const std::string& t, EscFaultKind* out)
{
    static const std::pair<const char*, EscFaultKind> kKinds[] = {
        {"nak", EscFaultKind::Nak},         {"wrong", EscFaultKind::WrongAnswer},
        {"short", EscFaultKind::ShortRead}, {"long", EscFaultKind::LongRead},
        {"stall", EscFaultKind::Stall},     {"io", EscFaultKind::Io},
        {"hang", EscFaultKind::Hang},       {"unplug", EscFaultKind::Unplug},
    };
    for (const auto& [name, kind] : kKinds) {
        if (t == name) {
            *out = kind;
            return true;
        }
    }
    return false;
}

// The statements of the ESC models. False when w is none of them; true with *why empty when
// it was read, or with the reason it could not be.
bool escStatement(const std::vector<std::string>& w, EscConfig* esc, std::string* why)
{
    // The caller must pass at least one word; parseScript skips blank lines before it gets here.
    const std::string& key = w[0];
    const std::size_t args = w.size() - 1;
    // An empty *why is what tells the caller that the statement was read, so text left from an
    // earlier use must go first.
    why->clear();
    long long v = 0;
    if (key == "firmware") {
        if (args == 1 && (w[1] == "loader" || w[1] == "running")) {
            esc->firmwareRunning = w[1] == "running";
        } else {
            *why = "firmware wants loader or running";
        }
    } else if (key == "start-failures") {
        if (args == 1 && w[1] == "never") {
            // All bits set stands for "never". A typed count stops at 1000, so the two cannot be
            // confused.
            esc->startFailures = ~0u;
        } else if (args == 1 && number(w[1], 0, 1000, &v)) {
            esc->startFailures = static_cast<unsigned>(v);
        } else {
            *why = "start-failures wants a count or never";
        }
    } else if (key == "table" || key == "prnu") {
        // Both statements fill a table in the same way, so the reference picks the target once and
        // the checks below serve either.
        auto& table = key == "table" ? esc->table : esc->prnu;
        long long offset = 0;
        // args counts the offset word too, so args - 1 bytes follow it. With offset 254 and two
        // bytes, 254 + 3 - 1 = 256 just fits; a third byte makes 257 and is refused. The args < 2
        // test comes first so that w[1] exists.
        if (args < 2 || !number(w[1], 0, kEscTableSize - 1, &offset) ||
            static_cast<std::size_t>(offset) + args - 1 > kEscTableSize) {
            *why = key + " wants an offset and bytes inside the 256-byte table";
            return true;
        }
        // Word 2 is the first byte and lands at the offset itself. Bytes before a bad word are
        // already stored by then, which does no harm because parseScript drops its whole working
        // copy on failure.
        for (std::size_t i = 2; i < w.size(); ++i) {
            if (!byteNumber(w[i], &table[static_cast<std::size_t>(offset) + i - 2])) {
                *why = key + ": not a byte: " + w[i];
                return true;
            }
        }
        if (key == "table") {
            esc->keepTable = true;  // the table as given, date and counters included
        }
    } else if (key == "thermistor") {
        if (args != 1 || !byteNumber(w[1], &esc->thermistor[0])) {
            *why = "thermistor wants a byte";
        }
    } else if (key == "usb-power") {
        if (args == 1 && (w[1] == "0" || w[1] == "1")) {
            esc->usbPower = w[1] == "1";
        } else {
            *why = "usb-power wants 0 or 1";
        }
    } else if (key == "status-error") {
        if (args != 1 || !byteNumber(w[1], &esc->statusError)) {
            *why = "status-error wants a byte";
        }
    } else if (key == "esc-fault") {
        // VALUE and OCCURRENCE may be left out from the right: without VALUE the default of
        // EscFault stays, and without OCCURRENCE it is 1. To give an occurrence, a script must
        // therefore give a value as well.
        EscFault f;
        long long step = 0;
        long long occurrence = 1;
        if (args < 3 || args > 5 || !byteNumber(w[1], &f.command) || !number(w[2], 0, 8, &step) ||
            !faultKind(w[3], &f.kind) || (args >= 4 && !byteNumber(w[4], &f.value)) ||
            (args == 5 && !number(w[5], 1, 1000000, &occurrence))) {
            *why = "esc-fault wants CODE STEP KIND [VALUE [OCCURRENCE]]";
            return true;
        }
        f.step = static_cast<unsigned>(step);
        f.occurrence = static_cast<unsigned>(occurrence);
        // Faults add up in script order; a later esc-fault line does not replace an earlier one.
        esc->faults.push_back(f);
    } else {
        // False means only that the key is not one of these, so parseScript goes on to try its
        // remaining statements.
        return false;
    }
    return true;
}

}  // namespace

// Reads the script line by line into a local Script and moves it to *out only after the last
// check, so a failed parse leaves the caller's script untouched. The first bad line ends the
// parse. error may be null.
bool parseScript(const std::string& text, const std::filesystem::path& baseDir, Script* out,
                 std::string* error)
{
    Script s;
    bool laterStackNext = false;  // the next sheet starts a later stack
    bool haveModel = false;
    // A running setting: each sheet line takes the value in force at that point, so a dpi line
    // affects only the sheets below it.
    unsigned dpi = kScriptSheetDpi;
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    std::string why;
    // Always returns false, so a caller can report and leave in one statement. The checks after
    // the loop also use it, and they carry the number of the last line read.
    auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = "line " + std::to_string(lineNo) + ": " + what;
        }
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNo;
        // A # starts a comment wherever it stands, even inside a word, so an image name cannot
        // contain one.
        const auto hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        // Words split at white space with no quoting, so a file name with a space becomes two
        // words. A carriage return counts as white space, which lets scripts with CRLF line ends
        // parse.
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string t; words >> t;) {
            w.push_back(t);
        }
        if (w.empty()) {
            continue;
        }
        const std::string& key = w[0];
        const std::size_t args = w.size() - 1;
        long long v[15] = {};  // v[i] is the number in word i + 1
        // Checks count words starting at word `from` against one range and stores them in v. It
        // stops at the first bad or absent word. The i > 15 test keeps writes inside v, whose last
        // slot, v[14], belongs to word 15.
        auto nums = [&](std::size_t from, std::size_t count, long long lo, long long hi) {
            for (std::size_t i = from; i < from + count; ++i) {
                if (i >= w.size() || i > 15 || !number(w[i], lo, hi, &v[i - 1])) {
                    return false;
                }
            }
            return true;
        };
        // One day in milliseconds, 86,400,000, the upper limit for the times a script can give.
        constexpr long long kMs = 24LL * 3600 * 1000;
        // Key, word count and ranges are tested together throughout this chain, so a known key
        // with a bad value matches no branch and ends at "cannot read".
        if (key == "model" && args == 1 && nums(1, 1, 0, 0xFFFF)) {
            s.config.productId = static_cast<std::uint16_t>(v[0]);
            // Refusing unknown models here is what lets the checks after the loop use the result
            // of findModel without a null test.
            if (findModel(s.config.productId) == nullptr) {
                return fail("not a model the simulator plays: " + w[1]);
            }
            haveModel = true;
        } else if (key == "vendor" && args == 1 && nums(1, 1, 1, 0xFFFF)) {
            s.config.vendorId = static_cast<std::uint16_t>(v[0]);
        } else if (key == "location" && args == 1 && nums(1, 1, 0, 0xFFFFFFFF)) {
            s.config.locationId = static_cast<std::uint32_t>(v[0]);
        } else if (key == "revision" && args == 1 && w[1].size() == 4) {
            s.config.revision = w[1];
        } else if (key == "quality" && args == 1 && nums(1, 1, 1, 100)) {
            s.config.jpegQuality = static_cast<int>(v[0]);
        } else if (key == "cycle" && args == 1 && nums(1, 1, 0, kMs)) {
            s.config.pageCycle = std::chrono::milliseconds(v[0]);
        } else if (key == "warmup" && args == 1 && nums(1, 1, 0, kMs)) {
            s.config.lampWarmUp = std::chrono::milliseconds(v[0]);
        } else if (key == "silent" && (args == 1 || args == 2) && nums(1, 1, 0, 0xFF) &&
                   (args == 1 || nums(2, 1, 1, 1000000))) {
            s.config.silentCommand = static_cast<std::uint8_t>(v[0]);
            // The occurrence is at least 1 once a silent line is read; the check after the loop
            // takes a nonzero value as the sign of such a line.
            s.config.silentOccurrence = args == 2 ? static_cast<unsigned>(v[1]) : 1;
        } else if (key == "busy" && args == 1 && nums(1, 1, 0, 1000000)) {
            s.config.busyPolls = static_cast<unsigned>(v[0]);
        } else if (key == "date" && args == 3 && nums(1, 3, 0, 99) && v[1] <= 12 && v[2] <= 31) {
            s.config.eeprom.year = static_cast<std::uint8_t>(v[0]);
            s.config.eeprom.month = static_cast<std::uint8_t>(v[1]);
            s.config.eeprom.day = static_cast<std::uint8_t>(v[2]);
        } else if (key == "counters" && args == 3 && nums(1, 1, 0, 0xFFFFFFFF) &&
                   nums(2, 2, 0, 0xFFFFFF)) {
            s.config.eeprom.counter1 = static_cast<std::uint32_t>(v[0]);
            s.config.eeprom.counter2 = static_cast<std::uint32_t>(v[1]);
            s.config.eeprom.counter3 = static_cast<std::uint32_t>(v[2]);
        } else if (key == "hosei" && args == 14 && nums(1, 14, -327679999, 327679999)) {
            for (std::size_t i = 0; i < 14; ++i) {
                // The accepted range, up to 327,679,999 either way, fits in 32 bits, so the cast
                // loses nothing.
                s.config.eeprom.hosei[i] = static_cast<std::int32_t>(v[i]);
            }
        } else if (key == "offsets" && args == 4 && nums(1, 2, -127, 127) &&
                   nums(3, 2, 0, 0xFFFF)) {
            s.config.eeprom.offsetFront = static_cast<std::int8_t>(v[0]);
            s.config.eeprom.offsetBack = static_cast<std::int8_t>(v[1]);
            s.config.eeprom.positionFront = static_cast<std::uint16_t>(v[2]);
            s.config.eeprom.positionBack = static_cast<std::uint16_t>(v[3]);
        } else if (key == "dpi" && args == 1 && nums(1, 1, 50, 1200)) {
            dpi = static_cast<unsigned>(v[0]);
        } else if (key == "sheet" && (args == 1 || args == 2)) {
            // each face is read once here to check it, and drawn again when the sheet feeds
            const std::string front = w[1];
            const std::string back = args == 2 ? w[2] : "-";
            bool blank = true;
            for (const std::string& word : {front, back}) {
                Image image;
                if (!face(word, baseDir, &image, &why)) {
                    return fail(why);
                }
                // Stays true only while both faces are empty, so "sheet - back.png" passes and
                // "sheet - -" is refused.
                blank = blank && image.empty();
            }
            if (blank) {
                return fail("a sheet needs at least one face image");
            }
            if (s.sheets.size() >= kMaxScriptSheets) {
                return fail("a stack holds at most " + std::to_string(kMaxScriptSheets) +
                            " sheets");
            }
            // the sheets of one line have the same faces, whichever script they come from
            static std::atomic<std::uint64_t> lastFacesId{0};
            Sheet sheet;
            sheet.dpi = dpi;
            // Ids start at 1 and the counter is atomic, so scripts parsed at the same time on
            // different threads still get different ids. Copies made by repeat keep the id of
            // their original.
            sheet.facesId = ++lastFacesId;
            // The words and folder are captured by value because the sheet outlives this parse.
            // Holding names instead of pixels keeps a long stack small, but image files must still
            // be there when the sheet is drawn.
            sheet.draw = [front, back, baseDir](Image* f, Image* b) {
                std::string ignored;  // the faces were read once already
                (void)face(front, baseDir, f, &ignored);
                (void)face(back, baseDir, b, &ignored);
            };
            sheet.laterStack = laterStackNext;
            // The mark is used up by one sheet, so the sheets after it belong to the same stack
            // until another stack line.
            laterStackNext = false;
            s.sheets.push_back(std::move(sheet));
        } else if (key == "stack" && args == 0) {
            laterStackNext = true;
        } else if (key == "insert" && args == 1 && nums(1, 1, 0, kMs)) {
            if (s.sheets.empty()) {
                return fail("insert needs a sheet above it");
            }
            s.sheets.back().insertAt = std::chrono::milliseconds(v[0]);
        } else if (key == "backing" && args == 1 && (w[1] == "light" || w[1] == "dark")) {
            s.config.k6200.darkBacking = w[1] == "dark";
        } else if (key == "leading-edge" && args == 1 && nums(1, 1, 0, 20000)) {
            s.config.k6200.leadingEdge600 = static_cast<std::uint32_t>(v[0]);
        } else if (key == "finish" && args == 1 && nums(1, 1, 0, kMs)) {
            s.config.k6200.finishPressAfter = std::chrono::milliseconds(v[0]);
        } else if (key == "repeat" && args == 1 && nums(1, 1, 1, 100000)) {
            if (s.sheets.empty()) {
                return fail("repeat needs a sheet above it");
            }
            // The count includes the sheet already listed: with 3 sheets, "repeat 5" adds 4 and
            // makes 7. The limit is tested before anything is copied.
            if (s.sheets.size() + static_cast<std::size_t>(v[0]) - 1 > kMaxScriptSheets) {
                return fail("a stack holds at most " + std::to_string(kMaxScriptSheets) +
                            " sheets");
            }
            // The copy takes all that was set on the sheet so far. A fault line above the repeat
            // therefore goes to all the copies, while one below it touches only the sheet it
            // numbers.
            const Sheet copy = s.sheets.back();
            s.sheets.insert(s.sheets.end(), static_cast<std::size_t>(v[0]) - 1, copy);
        } else if (key == "fault" && args >= 2 && nums(2, 1, 1, 1000000)) {
            // Scripts number sheets from 1 across the whole list, and nums has already refused 0,
            // so index - 1 below cannot wrap.
            const auto index = static_cast<std::size_t>(v[1]);
            if (index > s.sheets.size()) {
                return fail("fault for sheet " + w[2] + ", which is not listed above it");
            }
            Sheet& sheet = s.sheets[index - 1];
            const std::string& kind = w[1];
            if (kind == "jam" && args == 2) {
                sheet.fault = SheetFault::Jam;
            } else if (kind == "multifeed" && args == 2) {
                sheet.fault = SheetFault::MultiFeed;
            } else if (kind == "stall-in" && args == 2) {
                sheet.fault = SheetFault::StallIn;
            } else if (kind == "unplug" && args == 2) {
                sheet.fault = SheetFault::Unplug;
            } else if (kind == "unlisted-sense" && args == 2) {
                sheet.fault = SheetFault::UnlistedSense;
            } else if (kind == "empty-reads" && args == 2) {
                sheet.fault = SheetFault::EmptyReads;
            } else if (kind == "cover-open" && (args == 2 || (args == 3 && nums(3, 1, 0, kMs)))) {
                sheet.fault = SheetFault::CoverOpen;
                sheet.coverOpenFor = std::chrono::milliseconds(args == 3 ? v[2] : 0);
            } else if (kind == "cover-open-in-page" && args == 2) {
                sheet.fault = SheetFault::CoverOpenInPage;
            } else if (kind == "busy" && args == 3 && nums(3, 1, 0, 1000000)) {
                // This sets a count and leaves sheet.fault alone, so a sheet can be busy and have
                // another fault too; two of the other kinds on one sheet leave the last one.
                sheet.busyPolls = static_cast<unsigned>(v[2]);
            } else {
                return fail("unknown fault: " + line);
            }
        } else if (escStatement(w, &s.config.esc, &why)) {
            // A true result only means the key was known; the reason text tells whether its values
            // were good.
            if (!why.empty()) {
                return fail(why);
            }
        } else if (key == "button" && (args == 1 || (args == 2 && nums(2, 1, 0, kMs))) &&
                   (w[1] == "press" || w[1] == "hold")) {
            s.presses.push_back({w[1] == "hold", std::chrono::milliseconds(args == 2 ? v[1] : 0)});
        } else {
            return fail("cannot read: " + line);
        }
    }
    if (!haveModel) {
        return fail("no model line");
    }
    // Checks that depend on the model wait until here because the model line may stand anywhere in
    // the script, even below the lines it rules out.
    if (s.config.silentOccurrence != 0 && findModel(s.config.productId)->esc()) {
        return fail("silent is for the command-block models");
    }
    const bool laterStack = std::any_of(s.sheets.begin(), s.sheets.end(),
                                        [](const Sheet& sheet) { return sheet.laterStack; });
    const bool esc = findModel(s.config.productId)->esc();
    if (laterStack && esc) {
        return fail("stack is for the command-block models");
    }
    // a line the model would not play is refused rather than ignored
    if (esc && s.config.busyPolls != 0) {
        return fail("busy is for the command-block models");
    }
    // The esc test in the loop condition skips the whole loop for the other models, for which
    // these faults are allowed.
    for (std::size_t i = 0; esc && i < s.sheets.size(); ++i) {
        const Sheet& sheet = s.sheets[i];
        const char* kind = sheet.fault == SheetFault::UnlistedSense ? "unlisted-sense"
                           : sheet.fault == SheetFault::EmptyReads  ? "empty-reads"
                           : sheet.busyPolls != 0                   ? "busy"
                                                                    : nullptr;
        if (kind != nullptr) {
            return fail(std::string("fault ") + kind + " (sheet " + std::to_string(i + 1) +
                        ") is for the command-block models");
        }
    }
    *out = std::move(s);
    return true;
}

// Reads a script file and parses it with the file's own folder as the base for image names. error
// may be null here too.
bool loadScript(const std::filesystem::path& file, Script* out, std::string* error)
{
    std::error_code ec;
    // A path that does not exist passes this test and is reported by the read below as "cannot
    // open"; a folder or other special file is refused here.
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
        if (error != nullptr) {
            *error = "not a file: " + file.string();
        }
        return false;
    }
    // read without waiting on it: a FIFO in the script's place is refused
    std::string bytes;
    if (lv::plat::readWholeFile(file, std::size_t{64} << 20, &bytes) != 0) {
        if (error != nullptr) {
            *error = "cannot open " + file.string();
        }
        return false;
    }
    std::stringstream text(bytes);
    return parseScript(text.str(), file.parent_path(), out, error);
}

// Builds a device from the config, then hands over the sheets and presses in script order. The
// caller owns the result, which is null when the device cannot be created. The script is not
// changed, so it can serve for further devices.
std::unique_ptr<Device> makeDevice(const Script& script)
{
    std::unique_ptr<Device> d = Device::create(script.config);
    if (!d) {
        return nullptr;
    }
    for (const Sheet& s : script.sheets) {
        d->addSheet(s);
    }
    for (const Script::Press& p : script.presses) {
        d->pressButton(p.hold, p.after);
    }
    return d;
}

}  // namespace lv::sim
