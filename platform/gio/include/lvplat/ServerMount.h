// Mounting a server volume from its location (smb://, afp://, davs://) with the user name and
// password kept apart from the location. Linux: GIO/GVfs; tests pass a recording mounter.
#pragma once

#include <cstdint>
#include <string>

namespace lv::plat {

inline constexpr std::int32_t kMountBusy = -47;  // the volume or the server is busy
inline constexpr std::int32_t kMountAlreadyMounted = -55;
inline constexpr std::int32_t kMountUserCancelled = -128;
inline constexpr std::int32_t kMountNotResponding = -5016;
inline constexpr std::int32_t kMountFailed = -5000;

struct MountRequest
{
    std::string url;       // no user name or password inside
    std::string user;      // "" for none
    std::string password;  // "" for none; never logged
};

/// Main thread only; blocks until the mount has ended.
class ServerMounter
{
public:
    virtual ~ServerMounter() = default;
    /// 0 mounted, kMountAlreadyMounted, kMountUserCancelled, kMountNotResponding, kMountBusy,
    /// or kMountFailed, with the service's message in *message (when given).
    [[nodiscard]] virtual std::int32_t mount(const MountRequest& request, std::string* message) = 0;
};

/// GVfs through GIO: the location's enclosing volume is mounted; the user name and password
/// answer the mount operation's questions.
ServerMounter& gioServerMounter();
/// The result a failed GIO mount gives for its error code (a GIOErrorEnum value).
std::int32_t mountResultOf(int gioErrorCode);

/// A broken connection while writing to a server volume must not end the program: SIGPIPE is
/// ignored from now on and writes fail with EPIPE instead.
void ignoreBrokenPipe();

}  // namespace lv::plat
