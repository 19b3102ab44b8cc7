// Writes the seeds of the scanner-answer fuzz target: the simulator's answers to the same
// commands, one file per protocol, in the target's input format.
//   lv_scanner_answer_seeds FOLDER
#include "ScannerAnswerCommands.h"

#include "lvcmdblock/DeviceLog.h"
#include "lvcore/ScannerModels.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// 0 ok, 4 timeout, 5 stall, 6 io, 7 no device: the target's kinds
std::uint8_t kindOf(lv::sim::UsbStatus s)
{
    switch (s) {
        case lv::sim::UsbStatus::Ok:
            return 0;
        case lv::sim::UsbStatus::Timeout:
            return 4;
        case lv::sim::UsbStatus::Stall:
            return 5;
        case lv::sim::UsbStatus::NoDevice:
            return 7;
        // Any status without a kind of its own is written as io.
        default:
            return 6;
    }
}

// Plays one protocol's commands against a simulated scanner and writes its answers to the file;
// false when the driver cannot be initialised or opened. The device is declared before the bus and
// the bus before the driver, so they are destroyed in the reverse order, the driver first.
bool record(std::uint16_t productId, const std::filesystem::path& file)
{
    lv::sim::DeviceConfig config;
    config.productId = productId;
    config.esc.firmwareRunning = true;
    auto device = lv::sim::Device::create(config);
    lv::sim::SimBackend bus;
    bus.plug(*device);
    LvUSBDriver driver(nullptr, bus, nullptr);
    if (driver.Initialize() != 0 || driver.OpenDevice() != 0) {
        return false;
    }
    // Recording starts once the driver is open, so the seed begins with the answers to the
    // commands.
    device->recordTraffic(true);
    // A product id without a model entry falls through to the command-block protocol.
    const lv::models::ScannerModel* model = lv::models::modelForProductId(productId);
    const bool isEsc = model != nullptr && model->protocol == lv::models::Protocol::Esc;
    if (isEsc) {
        lv::fuzz::esc(driver);
    } else {
        lv::fuzz::commandBlock(driver);
    }
    std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(isEsc ? 1 : 0)};
    for (const auto& t : device->takeTraffic()) {
        // Writes are left out because the target accepts them without taking anything from its
        // input.
        if (t.out) {
            continue;
        }
        // The length field is one byte, so longer answers are cut: 600 bytes become reads of 255,
        // 255 and 90, each with its own kind and length. The test for at == 0 lets an empty answer
        // through once, so a timeout without data still keeps its place in the sequence.
        for (std::size_t at = 0; at < t.bytes.size() || at == 0; at += 255) {
            const std::size_t n = std::min<std::size_t>(255, t.bytes.size() - at);
            seed.push_back(kindOf(t.status));
            seed.push_back(static_cast<std::uint8_t>(n));
            seed.insert(seed.end(), t.bytes.begin() + static_cast<long>(at),
                        t.bytes.begin() + static_cast<long>(at + n));
            if (n == 0) {
                break;
            }
        }
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<long>(seed.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lv_scanner_answer_seeds FOLDER\n");
        return 2;
    }
    LOG_MODE = 0;
    const std::filesystem::path folder = argv[1];
    // The ESC seed is recorded only if the command-block one succeeded.
    return record(0x1096, folder / "command-block") && record(0x117F, folder / "esc") ? 0 : 1;
}
