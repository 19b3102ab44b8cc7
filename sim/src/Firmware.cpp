// Synthetic firmware files and the identification block the simulated loader reads.
#include "lvsim/Firmware.h"

#include <algorithm>
#include <cstring>

namespace lv::sim {

namespace {

// Builds firmware files with a header, an image and a closing checksum byte, and reads the
// identification back out of an image. The image begins with a 4-byte tag, 16 bytes of product and
// 4 of revision, the layout on which makeFirmwareFile and firmwareIdentity must agree.
constexpr char kMagic[4] = {'T', 'N', 'F', 'W'};
constexpr std::size_t kProductLength = 16;
constexpr std::size_t kRevisionLength = 4;

}  // namespace

std::vector<std::uint8_t> makeFirmwareFile(const std::string& product, const std::string& revision)
{
    std::vector<std::uint8_t> file(kFirmwareFileSize, 0);
    // the header: a tag and the identification once more, for a person reading the file
    std::memcpy(file.data(), "NAL1", 4);
    std::uint8_t* image = file.data() + kFirmwareHeaderSize;
    std::memcpy(image, kMagic, sizeof kMagic);
    // Both fields have a fixed width: longer text is cut, a short product is padded with spaces
    // and a short revision with zeros, so "12" becomes "1200".
    std::string name = product.substr(0, kProductLength);
    name.resize(kProductLength, ' ');
    std::string rev = revision.substr(0, kRevisionLength);
    rev.resize(kRevisionLength, '0');
    std::memcpy(image + 4, name.data(), kProductLength);
    std::memcpy(image + 20, rev.data(), kRevisionLength);
    std::memcpy(file.data() + 4, image + 4, kProductLength + kRevisionLength);
    // filler: a fixed pseudo-random sequence seeded by the identification
    std::uint32_t seed = 2166136261u;
    // An FNV-1a hash of the 24 identification bytes, which therefore must be in place before this
    // loop.
    for (std::size_t i = 0; i < 24; ++i) {
        seed = (seed ^ image[i]) * 16777619u;
    }
    for (std::size_t i = 24; i < kFirmwareImageSize; ++i) {
        seed = seed * 1664525u + 1013904223u;
        image[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    // The last byte is the low 8 bits of the sum of all bytes before it, header included, so it is
    // written last.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < kFirmwareFileSize; ++i) {
        sum += file[i];
    }
    file.back() = static_cast<std::uint8_t>(sum);
    return file;
}

// On failure neither output is touched, and either may be null. The product keeps its padding
// spaces.
bool firmwareIdentity(std::span<const std::uint8_t> image, std::string* product,
                      std::string* revision)
{
    if (image.size() < 24 || !std::equal(kMagic, kMagic + 4, image.begin())) {
        return false;
    }
    if (product != nullptr) {
        product->assign(reinterpret_cast<const char*>(image.data() + 4), kProductLength);
    }
    if (revision != nullptr) {
        revision->assign(reinterpret_cast<const char*>(image.data() + 20), kRevisionLength);
    }
    return true;
}

std::string firmwareFileName(const char* prefix, const std::string& revision)
{
    return std::string(prefix) + revision + ".nal";
}

}  // namespace lv::sim
