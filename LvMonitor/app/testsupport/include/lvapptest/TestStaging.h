// What the application tests share: request records and the scanner resources of a staged
// main bundle.
#pragma once

#include "lvapp/ExtAppRequest.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lv::test {

/// The bytes of a request record.
inline std::vector<std::uint8_t> requestRecord(std::int32_t kind, const std::string& bundle,
                                               const std::string& app, const std::string& path)
{
    lv::app::ParamsStruct p;
    p.nID = kind;
    std::strncpy(p.szBundleID, bundle.c_str(), 255);
    std::strncpy(p.szAppPath, app.c_str(), 255);
    std::strncpy(p.szPath, path.c_str(), 255);
    std::vector<std::uint8_t> bytes(sizeof p);
    std::memcpy(bytes.data(), &p, sizeof p);
    return bytes;
}

/// Every scanner profile, the gamma tables and the firmware files of the ESC-command models.
inline void stageScannerResources(const std::filesystem::path& mainBundle)
{
    namespace fs = std::filesystem;
    const fs::path resources = mainBundle / "Contents/Resources";
    fs::create_directories(resources);
    for (const fs::directory_entry& icc : fs::directory_iterator(LV_ICC_DIR)) {
        fs::copy_file(icc.path(), resources / icc.path().filename());
    }
    fs::create_directories(resources / "Firmware");
    for (const fs::directory_entry& nal : fs::directory_iterator(LV_FIRMWARE_DIR)) {
        fs::copy_file(nal.path(), resources / "Firmware" / nal.path().filename());
    }
    for (const char* name : {"Docmode.gmm", "CSNmlMode.gmm", "CSDocMode.gmm", "Bizmode.gmm"}) {
        std::ofstream out(resources / name, std::ios::binary);
        for (int i = 0; i < 768; ++i) {
            out.put(static_cast<char>(i % 256));
        }
    }
}

}  // namespace lv::test
