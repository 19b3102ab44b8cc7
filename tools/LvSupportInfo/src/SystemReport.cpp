// The system report: time, software, language, user, disks, hardware, USB devices,
// installed packages and the fonts text recognition may use, from the machine's own files
// and programs.
//
// Contents
//   MakeSystemReport()  the nine blocks in order; a failed block ends it with 257
//   diskBlock()         lsblk's disks grouped by the bus they hang on, with their volumes
//   usbBlock()          the USB devices the kernel lists in sysfs, in bus order
//   fontsBlock()        the font that answers each name, and whether it is that font
//
// Notes
//   (1) A missing program gives the block's fixed "Shell doesn't exist." text and the
//       report goes on; a program that ends with a non-zero status fails the block.
//   (2) Facts Linux does not keep (a disk bus's speed, a font's copy protection) are
//       left empty rather than guessed.
//   (3) The USB devices and the fonts need no outside program (a stock desktop has no
//       lsusb). Most of the font names asked for are not installed under those names;
//       fontconfig answers them with a font of its own, which the report marks with
//       "Same Font:No".
#include "lvplat/FileOwner.h"
#include "lvsupport/SupportInfo.h"
#include "lvtools/PathRoutines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace lv::tools {

namespace fs = std::filesystem;

namespace {

// Each block returns 0 or this value. A return of 0 also covers a block that wrote its fixed text
// for a missing program, so a caller can't tell the two apart from the return value.
constexpr std::int32_t kBlockFailed = kSystemBlockFailed;

// The names are asked for in this order, and each one gives one entry in the report, whether or
// not a face answers it.
const char* const kOcrFonts[] = {"HiraKakuPro-W3", "HiraKakuProN-W3", "STHeiti",
                                 "AppleGothic",    "Helvetica",       "GeezaPro",
                                 "Geneva",         "LucidaGrande",    "Monaco"};

// Cuts blanks, tabs and line ends from both ends; a string made only of these becomes empty. For
// two blanks, "ab" and a line feed, b is 2 and the last kept index is 3, so 3 - 2 + 1 = 2
// characters are copied.
std::string trimmed(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Leaves *out untouched and returns false when the file can't be opened; an empty file succeeds
// with an empty string.
bool readText(const fs::path& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // The stream is read to its end rather than sized first, because files under proc report a
    // size of zero although they have content.
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// An unreadable file and an empty one both come back as an empty string, so callers test for
// empty. The relative path must not start with a slash: joining an absolute path would replace
// systemRoot instead of extending it.
std::string fileLine(const SupportInfoSources& src, const char* relative)
{
    std::string text;
    return readText(src.systemRoot / relative, &text) ? trimmed(text) : std::string();
}

// Empty fields are kept, and the result has at least one element even for an empty string, which
// is why languageBlock may take element 0 unchecked. Text that ends in the separator yields a last
// empty element, so callers that split lines must skip it.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The index runs one past the last character so that the final field, which no separator
    // follows, is pushed too.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// "key : value" lines (cpuinfo, meminfo); the first of each key.
std::map<std::string, std::string> keyValues(const std::string& text, char sep)
{
    std::map<std::string, std::string> values;
    for (const std::string& line : split(text, '\n')) {
        // Only the first separator divides the line, so a value may contain further ones: "A=b=c"
        // gives key A and value "b=c".
        const std::size_t at = line.find(sep);
        if (at != std::string::npos) {
            // emplace doesn't overwrite an existing key. In cpuinfo, which repeats its keys for
            // each processor, the values are therefore those of the first processor listed.
            values.emplace(trimmed(line.substr(0, at)), trimmed(line.substr(at + 1)));
        }
    }
    return values;
}

std::string unquoted(const std::string& v)
{
    // The length test keeps a lone quote character as it is; there, front and back are the same
    // character and cutting two would underflow the length.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Decimal gigabytes, not 1024-based: 500107862016 bytes divided by 1e9 prints as "500.11 GB".
std::string gigabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    return text;
}

std::string yesNo(bool b) { return b ? "Yes" : "No"; }

// Missing and Failed are kept apart because the blocks treat them differently: Missing writes a
// fixed text and lets the report go on, Failed ends it.
enum class Ran
{
    Ok,
    Missing,
    Failed,
};

// Looks the program up first, so that a missing one is told apart from one that ran badly. args is
// taken by value because the path found is put in front of it as the first element of the command
// line. *out is meaningful only when Ok is returned.
Ran runProgram(const SupportInfoSources& src, const char* name, std::vector<std::string> args,
               std::string* out)
{
    const std::string program = src.runner.findProgram(name);
    if (program.empty()) {
        return Ran::Missing;
    }
    args.insert(args.begin(), program);
    // Starts at a non-zero value, so a status that is never filled in counts as a failure.
    int status = -1;
    // Both must be zero: the return value of the run itself and then the exit status of the
    // program.
    if (lv::plat::runForText(src.runner, args, out, &status) != 0 || status != 0) {
        return Ran::Failed;
    }
    return Ran::Ok;
}

// Month, day and time fields are padded to two digits, so five past nine prints as 09:05:00; the
// year is not padded. With a four-digit year the text takes 45 characters of the buffer, and
// snprintf bounds it in any case.
std::string timeBlock(const SupportInfoSources& src)
{
    const lv::LocalTime t = lv::toLocalTime(src.clock.wallNow());
    char text[80];
    std::snprintf(text, sizeof text, "<System time>\nDATE:%d.%.2d.%.2d\nTIME:%.2d:%.2d:%.2d\n\n",
                  t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

std::int32_t softwareBlock(const SupportInfoSources& src, std::string* text)
{
    std::string osRelease;
    // The second path is tried only when the first can't be read; the block fails only when both
    // are unreadable.
    if (!readText(src.systemRoot / "etc/os-release", &osRelease) &&
        !readText(src.systemRoot / "usr/lib/os-release", &osRelease)) {
        return kBlockFailed;
    }
    const std::string kernel = fileLine(src, "proc/sys/kernel/ostype");
    const std::string release = fileLine(src, "proc/sys/kernel/osrelease");
    // The kernel name and release are required, whereas the host name, boot volume and machine
    // type may come back empty without failing the block.
    if (kernel.empty() || release.empty()) {
        return kBlockFailed;
    }
    // the device the running system was started from is the one mounted at "/"
    std::string bootVolume;
    std::string mounts;
    if (readText(src.systemRoot / "proc/self/mounts", &mounts)) {
        // There is no break at a match, so the last entry for "/" wins: a later mount on the same
        // point covers the earlier one. Field 0 is the device and field 1 the mount point.
        for (const std::string& line : split(mounts, '\n')) {
            const std::vector<std::string> fields = split(line, ' ');
            if (fields.size() > 1 && fields[1] == "/") {
                bootVolume = fields[0];
            }
        }
    }
    std::string bootMode = "Normal";
    for (const std::string& word : split(fileLine(src, "proc/cmdline"), ' ')) {
        // Whole words are compared, so an option that merely contains "single" or "S" doesn't
        // switch the mode to Safe.
        if (word == "single" || word == "S" || word == "emergency" || word == "rescue" ||
            word == "systemd.unit=rescue.target" || word == "systemd.unit=emergency.target") {
            bootMode = "Safe";
        }
    }
    const std::string arch = fileLine(src, "proc/sys/kernel/arch");
    // Names such as x86_64 and aarch64 carry the 64 themselves; s390x is 64-bit too but has no 64
    // in its name, so it is tested separately.
    const bool wide = arch.find("64") != std::string::npos || arch == "s390x";
    *text += "<Software>\nSystem version:" + unquoted(keyValues(osRelease, '=')["PRETTY_NAME"]) +
             "\nKernel version:" + kernel + " " + release + "\nBoot volume:" + bootVolume +
             "\nBoot mode:" + bootMode +
             "\nComputer name:" + fileLine(src, "proc/sys/kernel/hostname") +
             "\nUser name:" + lv::plat::accountName(lv::plat::currentUserId()) +
             "\n64 bit:" + yesNo(wide) + "\n\n";
    return 0;
}

std::string languageBlock()
{
    // the first language the user's session asks for; "C" when it asks for none
    std::string language = "C";
    // The order is the precedence: the first variable that is set and not empty decides, and later
    // ones aren't looked at.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            // LANGUAGE may hold a list in order of preference, so only the part before the first
            // colon is kept: "de:en" gives "de".
            language = split(value, ':')[0];
            break;
        }
    }
    return "<Language>\nSystem language:" + language + "\n\n";
}

std::int32_t userBlock(const SupportInfoSources& src, std::string* text)
{
    std::string groups;
    // Only Ok falls through to the text below; the groups output is trimmed there because it ends
    // with a line feed.
    switch (runProgram(src, "groups", {}, &groups)) {
        case Ran::Missing:
            *text += "<User Info>\nShell doexn't exist.\n\n";
            return 0;
        case Ran::Failed:
            return kBlockFailed;
        case Ran::Ok:
            break;
    }
    *text += "<User Info>\nUser name:" + lv::plat::accountName(lv::plat::currentUserId()) +
             "\nUser group:" + trimmed(groups) + "\n\n";
    return 0;
}

// One lsblk -P line: KEY="value" pairs, with \xNN escapes in the values.
std::map<std::string, std::string> pairs(const std::string& line)
{
    std::map<std::string, std::string> values;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t eq = line.find("=\"", i);
        if (eq == std::string::npos) {
            break;
        }
        // Trimming removes the blank that separates this key from the previous closing quote.
        const std::string key = trimmed(line.substr(i, eq - i));
        std::string value;
        std::size_t j = eq + 2;
        for (; j < line.size() && line[j] != '"'; ++j) {
            // An escape is decoded only when two more characters follow the x within the line. A
            // quote written as \x22 is added to the value here and so doesn't end it.
            if (line[j] == '\\' && j + 3 < line.size() && line[j + 1] == 'x') {
                value.push_back(
                    static_cast<char>(std::strtol(line.substr(j + 2, 2).c_str(), nullptr, 16)));
                // Together with the loop's own ++j this steps over all four characters of the
                // escape: \x20 is read as hexadecimal 20, that is 32, and adds one blank.
                j += 3;
            } else {
                value.push_back(line[j]);
            }
        }
        values[key] = value;
        // Continues after the closing quote. If that quote is missing, j has reached the end of
        // the line, the value read so far is kept and the loop ends.
        i = j + 1;
    }
    return values;
}

// Disks and volumes arrive as one flat list of rows; the bus groups come from the TYPE "disk"
// rows, and volumes are tied to their disk through PKNAME. With -b the sizes are plain byte
// counts, which strtod can read directly.
std::int32_t diskBlock(const SupportInfoSources& src, std::string* text)
{
    std::string out;
    switch (
        runProgram(src, "lsblk",
                   {"-P", "-b", "-o",
                    "NAME,TYPE,PKNAME,TRAN,SUBSYSTEMS,MODEL,SIZE,RM,HOTPLUG,LABEL,FSTYPE,FSAVAIL"},
                   &out)) {
        case Ran::Missing:
            *text += "<Disk Info>\nShell doesn't exist.\nStop DiskInfo Collection.\n\n";
            return 0;
        case Ran::Failed:
            return kBlockFailed;
        case Ran::Ok:
            break;
    }
    std::vector<std::map<std::string, std::string>> rows;
    for (const std::string& line : split(out, '\n')) {
        if (!trimmed(line).empty()) {
            rows.push_back(pairs(line));
        }
    }
    // Disks grouped by their bus, in the order the buses first appear: parallel ATA last,
    // as it is asked for after the serial buses.
    std::vector<std::string> buses;
    // TRAN names the bus when lsblk knows it. Otherwise the second link of the subsystem chain is
    // used, as the first is the block layer: "block:nvme:pci" gives "nvme". The rows are not const
    // because operator[] inserts an empty value for a key that is absent.
    auto busOf = [](std::map<std::string, std::string>& row) {
        if (!row["TRAN"].empty()) {
            return row["TRAN"];
        }
        const std::vector<std::string> chain = split(row["SUBSYSTEMS"], ':');
        return chain.size() > 1 ? chain[1] : std::string("block");
    };
    for (auto& row : rows) {
        if (row["TYPE"] == "disk") {
            const std::string bus = busOf(row);
            if (std::find(buses.begin(), buses.end(), bus) == buses.end()) {
                buses.push_back(bus);
            }
        }
    }
    // The partition is stable, so the other buses keep their order of first appearance while "ata"
    // moves to the end: ata, usb, sata becomes usb, sata, ata.
    std::stable_partition(buses.begin(), buses.end(),
                          [](const std::string& b) { return b != "ata"; });

    *text += "<Disk Info>\n";
    for (const std::string& bus : buses) {
        if (bus == "ata") {
            *text += "Parallel ATA name:" + bus + "\n\n";
        } else {
            std::string subsystems;
            // The description is the subsystem chain of the first disk on this bus; other disks on
            // it don't change the text.
            for (auto& row : rows) {
                if (row["TYPE"] == "disk" && busOf(row) == bus) {
                    subsystems = row["SUBSYSTEMS"];
                    break;
                }
            }
            *text += "Serial ATA name:" + bus + "\nSerial ATA description:" + subsystems +
                     "\nSerial ATA speed:\n\n";
        }
        for (auto& disk : rows) {
            // busOf must give the same answer here as when the buses were collected, otherwise a
            // disk would appear under no heading.
            if (disk["TYPE"] != "disk" || busOf(disk) != bus) {
                continue;
            }
            // A disk without a model string, or with only blanks in it, is listed under its device
            // name.
            const std::string name =
                trimmed(disk["MODEL"]).empty() ? disk["NAME"] : trimmed(disk["MODEL"]);
            *text += "  Hard disk name:" + name +
                     "\n  Hard disk size:" + gigabytes(std::strtod(disk["SIZE"].c_str(), nullptr)) +
                     "\n  Detachable:" + yesNo(disk["HOTPLUG"] == "1") +
                     "\n  Removable:" + yesNo(disk["RM"] == "1") + "\n  OS9 drivers:No\n\n";
            for (auto& volume : rows) {
                // Only rows whose direct parent is this disk are listed, so a mapped volume whose
                // parent is a partition is not. Rows of TYPE "disk" are left out because they get
                // their own entry in the outer loop.
                if (volume["PKNAME"] != disk["NAME"] || volume["TYPE"] == "disk") {
                    continue;
                }
                // Kept as text to tell "not known" from zero: strtod turns an empty string into 0,
                // which would print an unmounted volume as having "0.00 GB" free.
                const std::string free = volume["FSAVAIL"];
                *text +=
                    "    Volumn name:" +
                    (volume["LABEL"].empty() ? volume["NAME"] : volume["LABEL"]) +
                    "\n    File system:" + volume["FSTYPE"] +
                    "\n    Volumn size:" + gigabytes(std::strtod(volume["SIZE"].c_str(), nullptr)) +
                    "\n    Volumn free size:" +
                    (free.empty() ? std::string() : gigabytes(std::strtod(free.c_str(), nullptr))) +
                    "\n\n";
            }
        }
    }
    return 0;
}

std::int32_t hardwareBlock(const SupportInfoSources& src, std::string* text)
{
    std::string cpuinfo;
    std::string meminfo;
    const bool haveCpu = readText(src.systemRoot / "proc/cpuinfo", &cpuinfo);
    const bool haveMemory = readText(src.systemRoot / "proc/meminfo", &meminfo);
    // One of the two files is enough. The text of the other stays empty, keyValues then gives an
    // empty map, and its fields print as blank.
    if (!haveCpu && !haveMemory) {
        return kBlockFailed;
    }
    std::map<std::string, std::string> cpu = keyValues(cpuinfo, ':');
    std::map<std::string, std::string> memory = keyValues(meminfo, ':');
    std::string speed;
    // Some processors have no "cpu MHz" line in cpuinfo; the speed is then left blank instead of
    // "0.00 GHz". A value of 2400.000 is divided by 1000 and prints as "2.40 GHz".
    if (!cpu["cpu MHz"].empty()) {
        char mhz[32];
        std::snprintf(mhz, sizeof mhz, "%.2f GHz",
                      std::strtod(cpu["cpu MHz"].c_str(), nullptr) / 1000.0);
        speed = mhz;
    }
    std::string total;
    if (!memory["MemTotal"].empty()) {
        // MemTotal counts units of 1024 bytes, and strtod stops at the "kB" after the number.
        // 16384000 kB is 16777216000 bytes and prints as "16.78 GB".
        total = gigabytes(std::strtod(memory["MemTotal"].c_str(), nullptr) * 1024.0);
    }
    *text += "<Hardware>\nMachine name:" + fileLine(src, "sys/class/dmi/id/product_name") +
             "\nMachine mode:" + fileLine(src, "sys/class/dmi/id/product_version") +
             "\nCPU type:" + cpu["model name"] + "\nCurrent processor speed:" + speed +
             "\nMemory:" + total +
             "\nBus speed:\nBoot room version:" + fileLine(src, "sys/class/dmi/id/bios_version") +
             "\n\n";
    return 0;
}

// One line per device, as "Bus 001 Device 002: ID 04c5:11a2 Maker Product (480 Mbit/s)".
std::int32_t usbBlock(const SupportInfoSources& src, std::string* text)
{
    // The numbers are kept beside the finished line only for sorting.
    struct UsbDevice
    {
        long bus = 0;
        long device = 0;
        std::string line;
    };
    std::vector<UsbDevice> devices;
    const fs::path root = src.systemRoot / "sys/bus/usb/devices";
    std::error_code ec;
    // The error_code forms don't throw. An error on opening or on stepping ends the loop, and the
    // devices found up to then are still reported.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Interface entries have names such as "1-2:1.0", while devices are "1-2" or "usb1".
        if (name.find(':') != std::string::npos) {
            continue;  // an interface of a device, not a device
        }
        // Reads one attribute file of the entry the loop stands on; an absent file gives an empty
        // string, so optional attributes need no separate test for existence.
        auto attribute = [&](const char* file) {
            std::string value;
            return readText(it->path() / file, &value) ? trimmed(value) : std::string();
        };
        const std::string vendor = attribute("idVendor");
        const std::string product = attribute("idProduct");
        // Both ids are needed for the ID field, so an entry lacking either is skipped.
        if (vendor.empty() || product.empty()) {
            continue;
        }
        UsbDevice d;
        d.bus = std::strtol(attribute("busnum").c_str(), nullptr, 10);
        d.device = std::strtol(attribute("devnum").c_str(), nullptr, 10);
        char head[64];
        std::snprintf(head, sizeof head, "Bus %03ld Device %03ld: ID %s:%s", d.bus, d.device,
                      vendor.c_str(), product.c_str());
        d.line = head;
        for (const char* file : {"manufacturer", "product"}) {
            if (const std::string v = attribute(file); !v.empty()) {
                d.line += " " + v;
            }
        }
        if (const std::string speed = attribute("speed"); !speed.empty()) {
            d.line += " (" + speed + " Mbit/s)";
        }
        devices.push_back(std::move(d));
    }
    // Directory order is unspecified, so the lines are sorted. The comparison uses numbers, not
    // text, which puts bus 2 before bus 10.
    std::sort(devices.begin(), devices.end(), [](const UsbDevice& a, const UsbDevice& b) {
        return a.bus != b.bus ? a.bus < b.bus : a.device < b.device;
    });
    *text += "<USB info>\n";
    if (devices.empty()) {
        *text += "No USB devices.\n";
    }
    for (const UsbDevice& d : devices) {
        *text += d.line + "\n";
    }
    *text += "\n";
    return 0;
}

std::int32_t applicationsBlock(const SupportInfoSources& src, std::string* text)
{
    std::string out;
    switch (runProgram(src, "dpkg-query",
                       {"-W", "-f=${db:Status-Abbrev}\t${Package}\t${Version}\n"}, &out)) {
        case Ran::Missing:
            *text += "<Application Info>\nShell doesn't exist.\n\n";
            return 0;
        case Ran::Failed:
            return kBlockFailed;
        case Ran::Ok:
            break;
    }
    std::string records;
    for (const std::string& line : split(out, '\n')) {
        const std::vector<std::string> fields = split(line, '\t');
        // The abbreviation is padded, as in "ii ", so its start is tested rather than the whole
        // field. A package that was removed but left its configuration has "rc" and is skipped;
        // the size test drops the empty last line.
        if (fields.size() == 3 && fields[0].rfind("ii", 0) == 0) {  // installed
            records += " Application name:" + fields[1] + "\n Application version:" + fields[2] +
                       "\n Application path:\n\n";
        }
    }
    // The records are gathered before the heading is written, so an empty list can fail the block
    // without leaving a heading in *text.
    if (records.empty()) {
        return kBlockFailed;
    }
    *text += "<Application info>\n" + records;
    return 0;
}

std::int32_t fontsBlock(const SupportInfoSources& src, std::string* text)
{
    // Without a font source the block writes the same kind of fixed text as for a missing program
    // and still succeeds.
    if (src.fonts == nullptr) {
        *text += "<Fonts Info>\nShell doesn't exist.\n\n";
        return 0;
    }
    *text += "<OCR Fonts info>\n";
    for (const char* font : kOcrFonts) {
        // A face that comes back may belong to another font than the one asked for; the entry
        // therefore prints both the name asked for and sameFont. Only an empty result counts as
        // missing.
        const std::optional<lv::plat::FontFace> face = src.fonts->match(font);
        if (!face) {
            // 10.4 also counts a font it may not use as missing, and says so
            *text += std::string(font) + (isSpecialSystemVersion(0x1040)
                                              ? " doesn't exist or use unable\n\n"
                                              : " doesn't exist\n\n");
            continue;
        }
        char version[32];
        // The version is a 16.16 fixed-point number: 98304 / 65536 prints as "1.500".
        std::snprintf(version, sizeof version, "%.3f", face->version / 65536.0);
        *text += "Font Name:" + face->file.filename().string() + "\nType:" + face->format +
                 "\nEnabled:Yes\nValid:Yes\nLocation:" + face->file.string() +
                 "\nAsked For:" + font + "\nSame Font:" + yesNo(face->sameFont) + "\n";
        *text += "  Typefaces:" + face->postscriptName + "\n    FullName:" + face->fullName +
                 "\n    Family:" + face->family + "\n    Version:" + version +
                 "\n    Unique Name:\n    OutLine:" + yesNo(face->outline) +
                 "\n    Valid:Yes\n    Enabled:Yes\n    Duplicate:" + yesNo(face->copies > 1) +
                 "\n    CopyProtected:\n    Embeddable:\n\n";
    }
    *text += "\n";
    return 0;
}

}  // namespace

// text must not be null; earlier content is discarded. On failure it keeps the blocks written so
// far, and since a failing block returns before it appends anything, the text ends at a block
// boundary.
std::int32_t MakeSystemReport(const SupportInfoSources& sources, std::string* text)
{
    text->clear();
    *text += timeBlock(sources);
    using Block = std::int32_t (*)(const SupportInfoSources&, std::string*);
    // The checked blocks are split into two lists because languageBlock stands between them; it
    // takes no sources and can't fail, so it doesn't fit the Block signature.
    const Block before[] = {softwareBlock};
    const Block after[] = {userBlock, diskBlock,         hardwareBlock,
                           usbBlock,  applicationsBlock, fontsBlock};
    // Every block appends to the same string, so the order of the calls is the order of the
    // report.
    for (Block block : before) {
        if (block(sources, text) != 0) {
            return kBlockFailed;
        }
    }
    *text += languageBlock();
    for (Block block : after) {
        if (block(sources, text) != 0) {
            return kBlockFailed;
        }
    }
    return 0;
}

}  // namespace lv::tools
