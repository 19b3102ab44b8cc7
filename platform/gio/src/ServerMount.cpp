// GVfs mounts through GIO, on a private main context so the caller's event loop is not run
// while the mount waits.
#include "lvplat/ServerMount.h"

#include "lvplat/SysLog.h"

#include <csignal>
#include <gio/gio.h>

namespace lv::plat {

namespace {

// Turns GIO's asynchronous volume mount into a blocking call that returns one of the kMount codes.
// GioMounter::mount starts the operation and runs a loop; onAskPassword answers credential
// questions from the request, and onMounted stores the outcome and stops the loop. All three share
// one MountWait on mount's stack, which stays valid because mount returns only after onMounted has
// quit the loop.
struct MountWait
{
    GMainLoop* loop = nullptr;
    // Starts as failure, so a finish call that returns false without an error still gives
    // kMountFailed.
    std::int32_t code = kMountFailed;
    std::string message;
    const MountRequest* request = nullptr;
    int asked = 0;
};

void onAskPassword(GMountOperation* op, gchar*, gchar*, gchar*, GAskPasswordFlags flags,
                   gpointer data)
{
    auto* wait = static_cast<MountWait*>(data);
    // Asked twice means the credentials were refused: stop instead of looping.
    if (++wait->asked > 1) {
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    if ((flags & G_ASK_PASSWORD_NEED_USERNAME) != 0) {
        g_mount_operation_set_username(op, wait->request->user.c_str());
    }
    if ((flags & G_ASK_PASSWORD_NEED_DOMAIN) != 0) {
        g_mount_operation_set_domain(op, "WORKGROUP");
    }
    // Anonymous access is chosen only when the server offers it and no user was given; with user
    // "anna" the name set above is used instead.
    if ((flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) != 0 && wait->request->user.empty()) {
        g_mount_operation_set_anonymous(op, TRUE);
    }
    g_mount_operation_set_password(op, wait->request->password.c_str());
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

void onMounted(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* wait = static_cast<MountWait*>(data);
    GError* error = nullptr;
    if (g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error)) {
        wait->code = 0;
    } else if (error != nullptr) {
        // Error codes are unique only within their domain, so a number from another domain must
        // not go through the GIO table.
        wait->code = error->domain == G_IO_ERROR ? mountResultOf(error->code) : kMountFailed;
        if (wait->code != kMountAlreadyMounted && wait->code != kMountUserCancelled) {
            wait->message = error->message;
        }
        g_error_free(error);
    }
    // Reached on success and failure alike; without it mount would wait forever.
    g_main_loop_quit(wait->loop);
}

class GioMounter final : public ServerMounter
{
public:
    std::int32_t mount(const MountRequest& request, std::string* message) override
    {
        GMainContext* context = g_main_context_new();
        // Must come before the mount starts: GIO delivers the completion to the context that is
        // the thread's default at that moment, and only this one is run below.
        g_main_context_push_thread_default(context);
        MountWait wait;
        wait.loop = g_main_loop_new(context, FALSE);
        wait.request = &request;
        GFile* file = g_file_new_for_uri(request.url.c_str());
        GMountOperation* op = g_mount_operation_new();
        g_signal_connect(op, "ask-password", G_CALLBACK(onAskPassword), &wait);
        g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op, nullptr, onMounted, &wait);
        g_main_loop_run(wait.loop);
        g_object_unref(op);
        g_object_unref(file);
        g_main_loop_unref(wait.loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        if (wait.code != 0 && wait.code != kMountAlreadyMounted) {
            // the location holds no credentials, so it may be logged
            console().write(SysLogPriority::Notice,
                            "[ServerMount]:" + request.url + ": " + wait.message);
        }
        // Written on every outcome, so an older text in *message is replaced by "" on success,
        // cancellation or an already mounted volume.
        if (message != nullptr) {
            *message = wait.message;
        }
        return wait.code;
    }
};

}  // namespace

std::int32_t mountResultOf(int gioErrorCode)
{
    // Codes without a case fall to the default: G_IO_ERROR_PERMISSION_DENIED gives kMountFailed,
    // -5000.
    switch (gioErrorCode) {
        case G_IO_ERROR_ALREADY_MOUNTED:
            return kMountAlreadyMounted;
        case G_IO_ERROR_FAILED_HANDLED:
        case G_IO_ERROR_CANCELLED:
            return kMountUserCancelled;
        case G_IO_ERROR_TIMED_OUT:
        case G_IO_ERROR_HOST_NOT_FOUND:
        case G_IO_ERROR_HOST_UNREACHABLE:
            return kMountNotResponding;
        case G_IO_ERROR_BUSY:
            return kMountBusy;
        default:
            return kMountFailed;
    }
}

ServerMounter& gioServerMounter()
{
    static GioMounter mounter;
    return mounter;
}

// The setting covers the whole process, and programs started later by exec inherit it.
void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace lv::plat
