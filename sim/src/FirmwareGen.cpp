// lv_firmwaregen: writes the synthetic firmware files of the ESC-command scanners, the ones
// the simulated scanners accept, into a folder (the build installs them as the manager's
// firmware resources).
//
//   lv_firmwaregen FOLDER REVISION
//
// One file per product id: "<prefix><REVISION>.nal". Exit status 0, 1 when a file could not
// be written, 2 for bad arguments.
#include "lvsim/Device.h"
#include "lvsim/Firmware.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[2]).size() != 4) {
        std::fprintf(stderr, "usage: lv_firmwaregen FOLDER REVISION(4 characters)\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string revision = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const std::uint16_t product : {0x1156, 0x117F, 0x11ED, 0x1200}) {
        const lv::sim::ModelInfo* model = lv::sim::findModel(product);
        if (model == nullptr || !model->esc()) {
            continue;
        }
        const std::vector<std::uint8_t> file = lv::sim::makeFirmwareFile(model->product, revision);
        const auto path = folder / lv::sim::firmwareFileName(model->firmwarePrefix, revision);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        if (!out) {
            std::fprintf(stderr, "lv_firmwaregen: %s not written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
