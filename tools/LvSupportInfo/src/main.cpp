// LvSupportInfo <destination folder>: gathers the support information into the folder,
// prints the result as a bare number and exits with it.
#include "lvsupport/SupportInfo.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away must not end the run
    std::optional<std::string> destination;
    if (argc > 1) {
        destination = argv[1];  // further arguments are ignored
    }
    const lv::tools::SupportInfoSources sources{lv::plat::systemCommandRunner(), lv::clock()};
    const std::int32_t result = lv::tools::CollectSupportInfo(destination, sources);
    std::printf("%d", static_cast<int>(result));
    return static_cast<int>(result);
}
