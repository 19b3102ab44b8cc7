// Volume kinds from the mount table, network locations, server addresses, mounting.
//
// Notes
//   (1) GVfs mounts every share below one FUSE mount point; the share's kind and host are
//       in the first path component below it ("smb-share:server=H,share=docs").
//   (2) The online disk is reached over WebDAV with TLS only; an address of any other
//       scheme is never mounted.
#include "lvfolder/ServerVolumes.h"

#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <system_error>

namespace lv::folder {

namespace {

// "\040" and the other octal escapes of the mount table.
std::string unescape(const std::string& field)
{
    // Needed because the mount table splits its fields at blanks, so a blank inside a name is
    // stored escaped. "\040" gives 0*64 + 4*8 + 0 = 32, a space.
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape counts only with three digits after the backslash; a shorter one at the end of
        // the field is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Works byte by byte, so the result has the same length as the input. Callers rely on that: they
// match on the lowered copy and cut the original at the same offsets. The lambda takes an unsigned
// char because tolower is undefined for negative values.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isGvfs(const MountEntry& e)
{
    return e.type == "fuse.gvfsd-fuse" || e.type == "fuse.gvfs-fuse-daemon";
}

// The GVfs share folder of path ("smb-share:server=H,share=docs") and the rest below it.
struct GvfsShare
{
    // The text before the first colon of the component, or the whole component when it has none.
    std::string kind;  // "smb-share", "afp-volume", "dav", "davs"
    std::map<std::string, std::string> keys;
    // Relative path under the share folder; empty for the share folder itself.
    fs::path below;
};

// Expects path to lie at or below the mount point of e. With the mount at /run/gvfs, the path
// /run/gvfs/smb-share:server=nas,share=docs/a/b gives kind "smb-share", keys server=nas and
// share=docs, and below "a/b".
std::optional<GvfsShare> gvfsShare(const fs::path& path, const MountEntry& e)
{
    const fs::path rel = path.lexically_relative(e.mountPoint);
    auto it = rel.begin();
    // The mount folder itself belongs to no share; its relative path is ".".
    if (it == rel.end() || *it == ".") {
        return std::nullopt;
    }
    const std::string first = it->string();
    const std::size_t colon = first.find(':');
    GvfsShare share;
    share.kind = first.substr(0, colon);
    if (colon != std::string::npos) {
        std::stringstream list(first.substr(colon + 1));
        for (std::string kv; std::getline(list, kv, ',');) {
            // Cuts at the first equals sign, so a value may hold further ones. A piece without any
            // is dropped.
            const std::size_t eq = kv.find('=');
            if (eq != std::string::npos) {
                share.keys[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        }
    }
    for (++it; it != rel.end(); ++it) {
        share.below /= *it;
    }
    return share;
}

// A type not listed here, "ext4" as well as "nfs", counts as local.
int kindOfType(const std::string& type)
{
    if (type == "cifs" || type == "smb3" || type == "smbfs") {
        return kVolumeSmb;
    }
    if (type == "afpfs" || type == "fuse.afpfs") {
        return kVolumeAfp;
    }
    if (type == "davfs" || type == "fuse.davfs" || type == "webdav") {
        return kVolumeWebDav;
    }
    return kVolumeLocal;
}

int kindOfGvfs(const std::string& kind)
{
    if (kind == "smb-share") {
        return kVolumeSmb;
    }
    if (kind == "afp-volume") {
        return kVolumeAfp;
    }
    if (kind == "dav" || kind == "davs") {
        return kVolumeWebDav;
    }
    return kVolumeLocal;
}

// An existing path with its links resolved (the mount table names real folders).
std::optional<fs::path> realPath(const fs::path& path)
{
    // The error code form keeps a missing or unreachable path from throwing; it ends as nullopt.
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return real;
}

std::string joinBelow(std::string base, const fs::path& below)
{
    // lexically_relative gives "." for the mount point itself, so both "." and an empty path leave
    // base as it is, without a trailing slash.
    const std::string rest = below.generic_string();
    if (!rest.empty() && rest != ".") {
        base += "/" + rest;
    }
    return base;
}

}  // namespace

// Keeps the order of the lines, which entryFor needs to choose between mounts over the same point.
MountTable MountTable::parse(const std::string& text)
{
    MountTable table;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string source;
        std::string point;
        std::string type;
        // Lines with fewer than three fields are skipped. Unescaping comes after the split; done
        // earlier, a blank in a folder name would break the fields apart.
        if (fields >> source >> point >> type) {
            table.m_entries.push_back({unescape(source), fs::path(unescape(point)), type});
        }
    }
    return table;
}

std::optional<fs::path> gvfsMountFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == 0) {
        return std::nullopt;
    }
    return fs::path(runtime) / "gvfs";
}

// Adds the GVfs folder of the session by hand when it exists but the mount table does not list it,
// so that shares below it are still recognised. If the table can't be read, that folder is the
// only possible entry.
MountTable MountTable::current()
{
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    text << in.rdbuf();
    MountTable table = parse(text.str());
    if (const std::optional<fs::path> gvfs = gvfsMountFolder()) {
        // The resolved path is compared and stored, because entryFor is given resolved paths and
        // compares them by text alone.
        if (const std::optional<fs::path> real = realPath(*gvfs); real && fs::is_directory(*real)) {
            const bool listed =
                std::any_of(table.m_entries.begin(), table.m_entries.end(),
                            [&](const MountEntry& e) { return e.mountPoint == *real; });
            if (!listed) {
                table.m_entries.push_back({"gvfsd-fuse", *real, "fuse.gvfsd-fuse"});
            }
        }
    }
    return table;
}

// Finds the mount that holds path: the one with the longest mount point wins, so /mnt/nas/a
// belongs to /mnt/nas and not to /. The path must be resolved already, since links are not
// followed here. The pointer leads into this table and is valid only while the table lives
// unchanged; null means no mount matches.
const MountEntry* MountTable::entryFor(const fs::path& path) const
{
    const MountEntry* best = nullptr;
    std::size_t bestLength = 0;
    for (const MountEntry& e : m_entries) {
        const fs::path rel = path.lexically_relative(e.mountPoint);
        // Comparing whole components keeps /mnt/nas2 out of /mnt/nas: its relative path is
        // "../nas2".
        const bool inside = !rel.empty() && *rel.begin() != "..";
        const std::size_t length = e.mountPoint.string().size();
        // later mounts over the same point win, as the kernel shows them
        if (inside && (best == nullptr || length >= bestLength)) {
            best = &e;
            bestLength = length;
        }
    }
    return best;
}

// The type of the mount decides the kind, except for GVfs, where one mount holds shares of several
// kinds and the share folder's name decides. A path that can't be resolved is missing, whatever
// the table says.
int pathCheck(const fs::path& path, const MountTable& table)
{
    const std::optional<fs::path> real = realPath(path);
    if (!real) {
        return kVolumeMissing;
    }
    const MountEntry* e = table.entryFor(*real);
    if (e == nullptr) {
        return kVolumeLocal;
    }
    if (isGvfs(*e)) {
        const std::optional<GvfsShare> share = gvfsShare(*real, *e);
        return share ? kindOfGvfs(share->kind) : kVolumeLocal;
    }
    return kindOfType(e->type);
}

std::optional<std::string> copyMountInfoOfFolder(const fs::path& folder, const MountTable& table,
                                                 const std::string& onlineDiskFolder)
{
    const std::optional<fs::path> real = realPath(folder);
    if (!real) {
        return std::nullopt;
    }
    const int kind = pathCheck(*real, table);
    const MountEntry* e = table.entryFor(*real);
    // For WebDAV the caller's text is returned as given; neither the server nor the subfolder
    // enters the result.
    if (kind == kVolumeWebDav) {
        return onlineDiskFolder;
    }
    if ((kind == kVolumeSmb || kind == kVolumeAfp) && e != nullptr) {
        const std::string scheme = kind == kVolumeSmb ? "smb://" : "afp://";
        if (isGvfs(*e)) {
            // No check for an empty share: pathCheck reports SMB or AFP on a GVfs entry only when
            // gvfsShare found one.
            const std::optional<GvfsShare> share = gvfsShare(*real, *e);
            const auto& keys = share->keys;
            const auto host = keys.count("server") ? keys.at("server")
                                                   : (keys.count("host") ? keys.at("host") : "");
            const auto volume = keys.count("share")
                                    ? keys.at("share")
                                    : (keys.count("volume") ? keys.at("volume") : "");
            return joinBelow(scheme + host + "/" + volume, share->below);
        }
        // "//user@host/share[/sub]": the host after the at sign (the whole part without one)
        std::string source = e->source;
        while (!source.empty() && source.front() == '/') {
            source.erase(0, 1);
        }
        const std::size_t slash = source.find('/');
        std::string host = source.substr(0, slash);
        const std::string share = slash == std::string::npos ? "" : source.substr(slash + 1);
        if (const std::size_t at = host.rfind('@'); at != std::string::npos) {
            host = host.substr(at + 1);
        }
        // A source without a share part borrows the name of the mount folder: "nas" mounted on
        // /mnt/docs gives volume "docs".
        const std::string volume = share.empty() ? e->mountPoint.filename().string() : share;
        return joinBelow(scheme + host + "/" + volume, real->lexically_relative(e->mountPoint));
    }
    return real->lexically_normal().string();
}

// An ordinary mount is one volume. The GVfs mount point is not a volume itself; each entry
// directly inside it is. Kinds are not filtered, so callers must test what they get.
std::vector<fs::path> volumeFolders(const MountTable& table)
{
    std::vector<fs::path> folders;
    for (const MountEntry& e : table.entries()) {
        if (!isGvfs(e)) {
            folders.push_back(e.mountPoint);
            continue;
        }
        std::error_code ec;
        // An error while opening or stepping ends the listing of this mount quietly and keeps the
        // folders found so far.
        for (fs::directory_iterator it(e.mountPoint, ec), end; !ec && it != end; it.increment(ec)) {
            folders.push_back(it->path());
        }
    }
    return folders;
}

// The address has no trailing slash for a volume's top folder, and chooserStartFolder depends on
// that when it looks for the slash after the address.
std::optional<std::string> webDavAddressOfFolder(const fs::path& folder, const MountTable& table)
{
    const std::optional<fs::path> real = realPath(folder);
    if (!real || pathCheck(*real, table) != kVolumeWebDav) {
        return std::nullopt;
    }
    const MountEntry* e = table.entryFor(*real);
    if (e == nullptr) {
        return std::nullopt;
    }
    if (isGvfs(*e)) {
        // "dav:host=H,ssl=true,user=U,prefix=%2FU": the prefix is escaped as in a URL
        const std::optional<GvfsShare> share = gvfsShare(*real, *e);
        // A missing key reads as an empty string, so port and prefix may be absent. The share is
        // present here because pathCheck has already found a WebDAV kind in it.
        const auto key = [&](const char* k) {
            const auto it = share->keys.find(k);
            return it != share->keys.end() ? it->second : std::string();
        };
        const bool tls = share->kind == "davs" || key("ssl") == "true";
        std::string address = (tls ? "davs://" : "dav://") + key("host");
        if (!key("port").empty()) {
            address += ":" + key("port");
        }
        std::string prefix =
            QUrl::fromPercentEncoding(QByteArray::fromStdString(key("prefix"))).toStdString();
        // Trailing slashes go because joinBelow adds its own; a prefix of "/" becomes empty.
        while (!prefix.empty() && prefix.back() == '/') {
            prefix.pop_back();
        }
        if (!prefix.empty() && prefix.front() != '/') {
            prefix.insert(0, "/");
        }
        return joinBelow(address + prefix, share->below);
    }
    // a WebDAV file system mounted from "https://host/dav/"
    std::string source = e->source;
    // Lowering serves the comparison only; the cut is made in source itself, so the case of the
    // path is kept. 8 and 7 are the lengths of the two schemes. A source with neither scheme
    // passes unchanged.
    if (lower(source).rfind("https://", 0) == 0) {
        source = "davs://" + source.substr(8);
    } else if (lower(source).rfind("http://", 0) == 0) {
        source = "dav://" + source.substr(7);
    }
    while (!source.empty() && source.back() == '/') {
        source.pop_back();
    }
    return joinBelow(source, real->lexically_relative(e->mountPoint));
}

// Tries the field's folder first, then Documents, then home, which is returned without a check.
fs::path chooserStartFolder(const std::string& fieldText, const MountTable& table)
{
    std::string start = fieldText;
    const std::string prefix = onlineDiskPrefix();
    if (fieldText.size() > prefix.size() && lower(fieldText).rfind(lower(prefix), 0) == 0) {
        // the online disk's address: its mounted folder
        start.clear();
        for (const fs::path& volume : volumeFolders(table)) {
            const std::optional<std::string> address = webDavAddressOfFolder(volume, table);
            if (!address) {
                continue;
            }
            const std::string low = lower(fieldText);
            const std::string base = lower(*address);
            if (low.rfind(base, 0) == 0 && (low.size() == base.size() || low[base.size()] == '/')) {
                // The +1 skips the slash after the address. When the text equals the address, that
                // would point past its end and substr would throw, so min holds it at the end and
                // the volume folder itself results.
                start = (volume / fieldText.substr(std::min(fieldText.size(), base.size() + 1)))
                            .lexically_normal()
                            .string();
                break;
            }
        }
    }
    std::error_code ec;
    if (!start.empty() && fs::is_directory(start, ec)) {
        return start;
    }
    const fs::path documents = lv::paths::userDir(lv::paths::UserDir::Documents);
    if (fs::is_directory(documents, ec)) {
        return documents;
    }
    return lv::paths::home();
}

std::optional<std::string> acceptedServerAddress(const std::string& typed)
{
    const std::string trimmed = QString::fromStdString(typed).trimmed().toStdString();
    const std::string low = lower(trimmed);
    if (low.rfind("smb://", 0) != 0 && low.rfind("afp://", 0) != 0) {
        return std::nullopt;
    }
    const std::string rest = trimmed.substr(6);
    const std::string host = rest.substr(0, rest.find('/'));
    if (host.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

// The trailing slash matters: loginOnlineDisk appends the user's segment directly to it.
std::string onlineDiskPrefix() { return "davs://disk.lumivane.jp/"; }

std::int32_t loginOnlineDisk(lv::plat::ServerMounter& mounter, const std::string& user,
                             const std::string& password, std::string* message)
{
    const std::string prefix = onlineDiskPrefix();
    // the user name becomes one path segment, escaped, never a part of the host or scheme
    const std::string segment =
        QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(user))).toStdString();
    // Refused before the mounter is called, so message stays untouched in this case.
    if (lower(prefix).rfind("davs://", 0) != 0 || user.empty()) {
        return lv::plat::kMountFailed;
    }
    lv::plat::MountRequest request;
    // The address carries the escaped name, while request.user takes it as typed. The password
    // travels only in its own field.
    request.url = prefix + segment + "/";
    request.user = user;
    request.password = password;
    return mounter.mount(request, message);
}

// Creates a real file instead of reading permission bits, which don't tell whether, say, a
// read-only mount will take a write.
bool checkSavePath(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return false;
    }
    std::random_device random;
    // Only a taken name leads to another try; after 20 of them the folder counts as not writable.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const fs::path probe =
            folder / (".lvwrite-" + std::to_string(random()) + std::to_string(random()));
        lv::plat::ExclusiveFile file;
        // Creation is exclusive, so the file removed below is one this call made.
        const std::int32_t made = lv::plat::ExclusiveFile::create(probe, 0600, &file);
        if (made == -48) {
            continue;  // the name is taken: try another, never touch that file
        }
        // Any other error, such as a refused write, would not change with a new name, so the
        // answer is final.
        if (made != 0) {
            return false;
        }
        (void)file.close();
        fs::remove(probe, ec);
        return true;
    }
    return false;
}

}  // namespace lv::folder
