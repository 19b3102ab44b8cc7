// lumivane-scanner-sim: plays a scanner on a Unix socket from a sheet script.
//
//   lumivane-scanner-sim [--socket PATH] --script FILE
//
// PATH defaults to $LUMIVANE_USB_SIM; the socket file appears once the simulator listens.
// Runs until SIGINT or SIGTERM, then lists the protocol violations it saw on standard error
// (malformed socket frames among them). Exit status: 0, 1 when the host committed protocol
// violations, 2 for bad arguments or a script that cannot be read.
#include "lvplat/Allocator.h"
#include "lvsim/Script.h"
#include "lvsim/SocketServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string socketPath;
    std::string scriptPath;
    if (const char* env = std::getenv("LUMIVANE_USB_SIM")) {
        socketPath = env;
    }
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--socket") == 0 && hasValue) {
            socketPath = argv[++i];
        } else if (std::strcmp(argv[i], "--script") == 0 && hasValue) {
            scriptPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: lumivane-scanner-sim [--socket PATH] --script FILE\n");
            return 2;
        }
    }
    if (socketPath.empty() || scriptPath.empty()) {
        std::fprintf(stderr,
                     "lumivane-scanner-sim: a socket (--socket or LUMIVANE_USB_SIM) and "
                     "--script are needed\n");
        return 2;
    }
    // every sheet's images are page-sized buffers made on the socket thread: they come back
    // from the heap for the next sheet instead of being mapped and faulted in afresh
    (void)lv::plat::reusePageBuffers();
    lv::sim::Script script;
    std::string error;
    if (!lv::sim::loadScript(scriptPath, &script, &error)) {
        std::fprintf(stderr, "lumivane-scanner-sim: %s: %s\n", scriptPath.c_str(), error.c_str());
        return 2;
    }
    const std::unique_ptr<lv::sim::Device> device = lv::sim::makeDevice(script);
    // block the stop signals before the server thread starts, so only sigwait sees them
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    auto server = lv::sim::SocketServer::start(*device, socketPath, &error);
    if (!server) {
        std::fprintf(stderr, "lumivane-scanner-sim: %s\n", error.c_str());
        return 2;
    }
    std::fprintf(stderr, "lumivane-scanner-sim: product 0x%04x, %zu sheets, on %s\n",
                 device->productId(), script.sheets.size(), socketPath.c_str());
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server->stop();
    const auto violations = device->violations();
    for (const std::string& v : violations) {
        std::fprintf(stderr, "protocol violation: %s\n", v.c_str());
    }
    // a frame the socket refused is the host's fault as much as a bad command block
    const std::size_t badFrames = server->badFrames();
    for (std::size_t i = 0; i < badFrames; ++i) {
        std::fprintf(stderr, "protocol violation: malformed socket frame (connection ended)\n");
    }
    const std::size_t total = violations.size() + badFrames;
    std::fprintf(stderr, "lumivane-scanner-sim: %zu protocol violations, %zu sheets left\n", total,
                 device->sheetsWaiting());
    return total == 0 ? 0 : 1;
}
