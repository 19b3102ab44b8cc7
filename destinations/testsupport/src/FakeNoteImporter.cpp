// The note importer for tests.
#include "lvdesttest/FakeNoteImporter.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lv::desttest {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> numbered(const fs::path& folder)
{
    std::vector<std::pair<int, fs::path>> items;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        items.emplace_back(std::atoi(name.c_str()), it->path());
    }
    std::sort(items.begin(), items.end());
    std::vector<fs::path> out;
    for (auto& [n, p] : items) {
        out.push_back(p);
    }
    return out;
}

}  // namespace

FakeNoteImporter::FakeNoteImporter(const std::string& bundleId, const fs::path& folder)
    : m_folder(folder)
{
    fs::create_directories(m_folder / "args");
    fs::create_directories(m_folder / "copies");
    exitWith(0);
    const fs::path program = m_folder / "import";
    {
        // the argument is only ever quoted: the file name is data here as well. The argument
        // is written beside its folder and renamed into it, so a test reading while the
        // importer runs sees it whole or not at all; it is kept before the copy, so an
        // importer that is ended early has still left what it was given.
        std::ofstream out(program, std::ios::trunc);
        out << "#!/bin/sh\n"
            << "dir='" << m_folder.string() << "'\n"
            << "n=$(ls \"$dir/args\" | wc -l)\n"
            << "printf '%s' \"$1\" > \"$dir/part-$$\"\n"
            << "mv -f -- \"$dir/part-$$\" \"$dir/args/$n\"\n"
            << "cp -- \"$1\" \"$dir/copies/$n-$(basename -- \"$1\")\" || exit 90\n"
            << "if [ -e \"$dir/never-exit\" ]; then\n"
            << "  echo $$ > \"$dir/part-$$\" && mv -f -- \"$dir/part-$$\" \"$dir/running-pid\"\n"
            << "  exec sleep 3600\n"
            << "fi\n"
            << "exit $(cat \"$dir/exit-code\")\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const fs::path apps =
        fs::path(dataHome != nullptr ? dataHome : "/nonexistent") / "applications";
    fs::create_directories(apps);
    m_entry =
        apps / ("lv-fake-note-" + std::to_string(std::hash<std::string>{}(bundleId)) + ".desktop");
    std::ofstream(m_entry, std::ios::trunc)
        << "[Desktop Entry]\nType=Application\nName=Fake Note Importer\n"
        << "Exec=\"" << program.string() << "\" %f\n"
        << "X-Lumivane-BundleId=" << bundleId << "\n";
}

void FakeNoteImporter::neverExit() { std::ofstream(m_folder / "never-exit") << "1\n"; }

void FakeNoteImporter::exitWith(int code)
{
    std::ofstream(m_folder / "exit-code", std::ios::trunc) << code << "\n";
}

std::vector<std::string> FakeNoteImporter::arguments() const
{
    std::vector<std::string> args;
    for (const fs::path& p : numbered(m_folder / "args")) {
        args.push_back(readAll(p));
    }
    return args;
}

std::vector<fs::path> FakeNoteImporter::copies() const { return numbered(m_folder / "copies"); }

}  // namespace lv::desttest
