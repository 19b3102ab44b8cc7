// Server volumes: kinds and network locations from a fixture mount table over real folders,
// WebDAV folders' service addresses, the GVfs mount folder under a temporary
// XDG_RUNTIME_DIR and the choosers' start folder, the server addresses Connect accepts, the online
// disk reached over TLS with its password handed apart, the write test leaving nothing behind.
#include "lvfolder/ServerVolumes.h"

#include "FolderFixture.h"

#include "lvplat/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace lv::folder;

class RecordingMounter final : public lv::plat::ServerMounter
{
public:
    std::int32_t mount(const lv::plat::MountRequest& request, std::string* message) override
    {
        requests.push_back(request);
        if (message != nullptr) {
            message->clear();
        }
        return answer;
    }
    std::vector<lv::plat::MountRequest> requests;
    std::int32_t answer = 0;
};

class ServerVolumes : public lv::foldertest::FolderFixture
{
protected:
    // The fixture table with ROOT replaced by real folders under the test's root.
    MountTable table()
    {
        std::ifstream in(LV_FOLDERDROP_FIXTURES "/mounts/table.txt");
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        const std::string root = fs::canonical(m_home.root()).string();
        for (std::size_t at; (at = text.find("ROOT")) != std::string::npos;) {
            text.replace(at, 4, root);
        }
        return MountTable::parse(text);
    }
    fs::path make(const std::string& relative)
    {
        const fs::path p = fs::canonical(m_home.root()) / relative;
        fs::create_directories(p);
        return p;
    }
};

TEST_F(ServerVolumes, KindsAndLocationsComeFromTheMountTable)
{
    struct Case
    {
        const char* folder;
        int kind;
        const char* location;  // "" = the folder's own path; "DISK" = the online-disk text
    };
    const Case cases[] = {
        {"cifs/a", kVolumeSmb, "smb://H/docs/a"},
        {"cifs", kVolumeSmb, "smb://H/docs"},
        {"cifs-noat/x/y", kVolumeSmb, "smb://H2/public/x/y"},
        {"gvfs/smb-share:server=H,share=docs/a", kVolumeSmb, "smb://H/docs/a"},
        {"gvfs/afp-volume:host=M,volume=Share/Scans/2010", kVolumeAfp, "afp://M/Share/Scans/2010"},
        {"gvfs/davs:host=dav.example,ssl=true/f", kVolumeWebDav, "DISK"},
        {"dav disk/f", kVolumeWebDav, "DISK"},
        {"usb/f", kVolumeLocal, ""},
        {"plain", kVolumeLocal, ""},
    };
    const MountTable t = table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = make(c.folder);
        EXPECT_EQ(c.kind, pathCheck(folder, t));
        const std::string expected = std::string(c.location).empty() ? folder.string()
                                     : std::string(c.location) == "DISK"
                                         ? std::string("davs://disk/f")
                                         : std::string(c.location);
        EXPECT_EQ(expected, copyMountInfoOfFolder(folder, t, "davs://disk/f").value_or("?"));
    }
    EXPECT_EQ(kVolumeMissing, pathCheck(m_home.root() / "absent", t));
    EXPECT_FALSE(copyMountInfoOfFolder(m_home.root() / "absent", t, "").has_value());
    // a link into a share is classified by where it leads
    fs::create_directory_symlink(make("cifs/a"), m_home.root() / "link");
    EXPECT_EQ(kVolumeSmb, pathCheck(m_home.root() / "link", t));
}

// A WebDAV folder gives the service address it was mounted from: GVfs's share folder names
// turned back into the address, a davfs mount's source with its scheme as a login address's.
TEST_F(ServerVolumes, AWebDavFolderGivesItsServiceAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        {"gvfs/dav:host=disk.lumivane.jp,ssl=true,user=jo,prefix=%2Fjo/Scans/2026",
         "davs://disk.lumivane.jp/jo/Scans/2026"},
        {"gvfs/davs:host=dav.example,ssl=true/f", "davs://dav.example/f"},
        {"gvfs/dav:host=h,port=8080,prefix=%2Fa%20b%2F", "dav://h:8080/a b"},
        {"dav disk/f", "davs://dav.example/remote/f"},
        {"gvfs/smb-share:server=H,share=docs/a", nullptr},
        {"plain", nullptr},
    };
    const MountTable t = table();
    for (const auto& [folder, address] : cases) {
        SCOPED_TRACE(folder);
        const auto got = webDavAddressOfFolder(make(folder), t);
        if (address == nullptr) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            EXPECT_EQ(address, got.value_or("?"));
        }
    }
}

// The user's GVfs mount folder counts as a GVfs mount even when the kernel's table does not
// list it: its share folders are volumes of their kinds, and a chooser given the online
// disk's address starts in the folder mounted for it.
TEST_F(ServerVolumes, TheGvfsMountFolderAndTheChoosersStartFolder)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(nullptr, runtime);
    ASSERT_EQ(fs::path(runtime) / "gvfs", gvfsMountFolder().value_or(""));
    const fs::path gvfs = fs::path(runtime) / "gvfs";
    const fs::path share = gvfs / "dav:host=disk.lumivane.jp,ssl=true,user=jo,prefix=%2Fjo";
    fs::create_directories(share / "Scans");
    fs::create_directories(gvfs / "smb-share:server=H,share=docs");
    const MountTable t = MountTable::current();
    EXPECT_EQ(kVolumeWebDav, pathCheck(share / "Scans", t));
    EXPECT_EQ(kVolumeSmb, pathCheck(gvfs / "smb-share:server=H,share=docs", t));
    std::vector<fs::path> volumes = volumeFolders(t);
    for (fs::path& v : volumes) {
        v = fs::weakly_canonical(v);
    }
    for (const fs::path& f : {share, gvfs / "smb-share:server=H,share=docs"}) {
        EXPECT_NE(volumes.end(), std::find(volumes.begin(), volumes.end(), fs::canonical(f))) << f;
    }

    const fs::path documents = lv::paths::userDir(lv::paths::UserDir::Documents);
    const fs::path local = make("local");
    struct Case
    {
        const char* field;
        fs::path start;
    };
    const Case cases[] = {
        {"davs://disk.lumivane.jp/jo/Scans", fs::canonical(share / "Scans")},
        {"DAVS://Disk.Lumivane.JP/jo", fs::canonical(share)},
        {"davs://disk.lumivane.jp/ann/Scans", documents},  // not mounted
        {"davs://disk.lumivane.jp/", documents},
        {"", documents},
        {"/no/such/folder", documents},
    };
    fs::create_directories(documents);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(fs::weakly_canonical(c.start),
                  fs::weakly_canonical(chooserStartFolder(c.field, t)));
    }
    EXPECT_EQ(local, chooserStartFolder(local.string(), t));
    fs::remove_all(documents);
    EXPECT_EQ(lv::paths::home(), chooserStartFolder("/no/such/folder", t));
}

TEST_F(ServerVolumes, ConnectAcceptsOnlySmbAndAfpAddressesWithAHost)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  SMB://Host/share \n", "SMB://Host/share"},
        {"afp://h", "afp://h"},
        {"smb:///share", nullptr},
        {"smb://", nullptr},
        {"ftp://x", nullptr},
        {"https://x/", nullptr},
        {"x", nullptr},
    };
    for (const auto& [typed, accepted] : cases) {
        SCOPED_TRACE(typed);
        const auto got = acceptedServerAddress(typed);
        if (accepted == nullptr) {
            EXPECT_FALSE(got.has_value());
        } else {
            EXPECT_EQ(accepted, got.value_or("?"));
        }
    }
}

TEST_F(ServerVolumes, TheOnlineDiskIsMountedOverTlsWithTheCredentialsApart)
{
    RecordingMounter mounter;
    mounter.answer = lv::plat::kMountAlreadyMounted;
    std::string message;
    EXPECT_EQ(lv::plat::kMountAlreadyMounted,
              loginOnlineDisk(mounter, "jo@x/../y", "sécret pw", &message));
    ASSERT_EQ(1u, mounter.requests.size());
    const auto& r = mounter.requests[0];
    EXPECT_EQ(0u, r.url.rfind("davs://", 0));
    EXPECT_EQ(std::string::npos, r.url.find("sécret"));
    EXPECT_EQ(std::string::npos, r.url.find('@'));  // the user is one escaped path segment
    EXPECT_EQ(std::string::npos, r.url.find("/../"));
    EXPECT_EQ("jo@x/../y", r.user);
    EXPECT_EQ("sécret pw", r.password);
    EXPECT_EQ(lv::plat::kMountFailed, loginOnlineDisk(mounter, "", "pw", &message));
    EXPECT_EQ(1u, mounter.requests.size());
}

TEST_F(ServerVolumes, TheWriteTestLeavesNothingAndTouchesNoExistingFile)
{
    const fs::path folder = make("w");
    lv::foldertest::writeText(folder / ".test.dat", "theirs");
    EXPECT_TRUE(checkSavePath(folder));
    EXPECT_EQ("theirs", lv::foldertest::readText(folder / ".test.dat"));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    EXPECT_FALSE(checkSavePath(m_home.root() / "absent"));
    EXPECT_FALSE(checkSavePath("/proc/self"));
}

}  // namespace
