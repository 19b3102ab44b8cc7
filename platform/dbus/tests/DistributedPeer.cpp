// Test helper: a second process on the session bus. It posts the notification named by its
// first argument with {"Return code": <second argument>, "bundleID": <third argument>} and
// waits for "Hopdeck return code"; exit status 0 when the answer came, 1 when it did not
// within 20 seconds, 2 for bad arguments or no bus.
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/MainLoop.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        return 2;
    }
    QCoreApplication app(argc, argv);
    auto& center = lv::plat::DistributedNotificationCenter::defaultCenter();
    bool answered = false;
    if (!center.addObserver(&answered, "Hopdeck return code", "",
                            [&](const lv::plat::DistributedNotification&) { answered = true; })) {
        return 2;
    }
    const lv::plist::Dict info{{"Return code", std::atoi(argv[2])}, {"bundleID", argv[3]}};
    if (!center.post(argv[1], "", &info)) {
        return 2;
    }
    const bool done =
        lv::plat::MainLoop::runUntil([&] { return answered; }, std::chrono::milliseconds(20000));
    return done ? 0 : 1;
}
