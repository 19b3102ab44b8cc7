/*
 * Stages the product's help book in a test's bundle and records which pages the program asks
 * xdg-open to show. RecordingXdgOpen puts a script of that name first in PATH, and the script
 * appends its first argument to a notes file. takeTargets() reads and clears those notes,
 * parseHelpTarget() splits a target into file and anchor, and oneInstalledPageOpened() joins these
 * steps into one check. The recorder must exist before the program opens a page, and it changes
 * PATH for the whole process.
 */
#include "lvtest/HelpBook.h"

#include "lvplat/HelpPage.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace lv::test {

namespace fs = std::filesystem;

fs::path stageHelpBook(const fs::path& mainBundle)
{
    lv::plist::Value product;
    (void)lv::plist::readFile(LV_MAIN_INFO_PLIST, &product);
    lv::plist::Value info(lv::plist::Dict{});
    (void)lv::plist::readFile(mainBundle / "Contents/Info.plist", &info);
    // Anything but a dictionary is replaced by an empty one, since asDict() is written through
    // below.
    if (!info.isDict()) {
        info = lv::plist::Value(lv::plist::Dict{});
    }
    // Only these two keys are taken from the product; the other entries of the test's own
    // Info.plist stay.
    for (const char* key : {"CFBundleHelpBookName", "CFBundleHelpBookFolder"}) {
        if (const lv::plist::Value* v = product.find(key)) {
            (*info.asDict())[key] = *v;
        }
    }
    fs::create_directories(mainBundle / "Contents");
    (void)lv::plist::writeFile(mainBundle / "Contents/Info.plist", info);
    // beside the strings: the localization folder the lookups take (English.lproj unless the
    // test staged its strings in another)
    const fs::path resources = mainBundle / "Contents/Resources";
    fs::path localized = resources / "English.lproj";
    for (const std::string& folder : lv::plat::preferredLocalizationFolders()) {
        // With an error code, a folder that cannot be looked at is passed over instead of
        // throwing.
        std::error_code ec;
        if (fs::is_directory(resources / (folder + ".lproj"), ec)) {
            localized = resources / (folder + ".lproj");
            break;
        }
    }
    const fs::path pages = localized / fs::path(LV_HELP_BOOK_DIR).filename();
    fs::create_directories(pages);
    fs::copy(LV_HELP_BOOK_DIR, pages,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return pages;
}

RecordingXdgOpen::RecordingXdgOpen(const fs::path& folder) : m_notes(folder / "xdg-open.notes")
{
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    {
        // The inner block closes the script, so it is written out in full before anything can run
        // it.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_notes.string() << "'\nexit 0\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Unset and empty are kept apart, so that the destructor can restore either one exactly.
    m_hadPath = path != nullptr;
    m_oldPath = path ? path : "";
    setenv("PATH", (bin.string() + (m_hadPath ? ":" + m_oldPath : "")).c_str(), 1);
}

RecordingXdgOpen::~RecordingXdgOpen()
{
    // the retries of pages still showing look the program up in PATH
    lv::plat::waitForHelpPagesForTesting();
    if (m_hadPath) {
        setenv("PATH", m_oldPath.c_str(), 1);
    } else {
        unsetenv("PATH");
    }
}

// Neither waits nor clears the notes, so it can be polled. Only a finished line counts; a missing
// file reads as empty.
bool RecordingXdgOpen::anyTarget() const
{
    std::ifstream in(m_notes);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.find('\n') != std::string::npos;
}

std::vector<std::string> RecordingXdgOpen::takeTargets()
{
    // Wait before reading, or a late call would land in the next take.
    lv::plat::waitForHelpPagesForTesting();
    std::vector<std::string> targets;
    std::ifstream in(m_notes);
    for (std::string line; std::getline(in, line);) {
        targets.push_back(line);
    }
    in.close();
    std::error_code ec;
    // Each take starts from nothing. When no call was made there is no file, and the error is
    // ignored.
    fs::remove(m_notes, ec);
    return targets;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string percentDecoded(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "a%20b" becomes "a b"; a percent sign without two hex digits after it, as in "50%",
        // stays as it is.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

HelpTarget parseHelpTarget(const std::string& target)
{
    HelpTarget out;
    if (target.rfind("file://", 0) == 0) {
        const std::string rest = target.substr(7);
        const std::size_t hash = rest.find('#');
        // Split at '#' before decoding, so that a %23 in a file name stays part of the name.
        out.file = percentDecoded(rest.substr(0, hash));
        if (hash != std::string::npos) {
            out.anchor = percentDecoded(rest.substr(hash + 1));
        }
    } else if (!target.empty() && target.front() == '/') {
        out.file = target;
    }
    return out;
}

bool isFileInside(const fs::path& file, const fs::path& folder)
{
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(file, ec)) {
        return false;
    }
    // Links are resolved first, so a link in the folder that leads out of it does not count as
    // inside.
    const fs::path f = fs::canonical(file, ec);
    const fs::path d = fs::canonical(folder, ec);
    if (ec) {
        return false;
    }
    const fs::path rel = f.lexically_relative(d);
    return !rel.empty() && *rel.begin() != "..";
}

// An empty result means success; otherwise it is the reason. The targets are taken, so a second
// call sees only later ones. *page is set once there is exactly one target, even if the page then
// proves to be outside the book.
std::string oneInstalledPageOpened(RecordingXdgOpen& xdg, const fs::path& book, std::string* page)
{
    const std::vector<std::string> targets = xdg.takeTargets();
    if (targets.size() != 1) {
        return "xdg-open was called " + std::to_string(targets.size()) + " times";
    }
    const HelpTarget target = parseHelpTarget(targets[0]);
    if (page != nullptr) {
        *page = target.file.filename().string();
    }
    if (!isFileInside(target.file, book)) {
        return targets[0] + " is no installed page of " + book.string();
    }
    return {};
}

}  // namespace lv::test
