// Dictionary files for the recognizer tests.
#include "OneCharTestSupport.h"

#include <fstream>

namespace lv::onechar::test {

// Writes a dictionary that rec_pro_start can load: a zeroed header with three fields set, then the
// first kFileRecordBytes of each entry, leaving out the rest of the struct.
void writeDictionary(const std::filesystem::path& path, const std::vector<MOJI_PATTERN>& entries,
                     std::uint32_t validity, std::uint8_t option)
{
    std::uint8_t header[kFileHeaderBytes] = {};
    const auto count = static_cast<std::uint32_t>(entries.size());
    for (int i = 0; i < 4; ++i) {
        // Both numbers go low byte first, so 300 records are stored as 2C 01 00 00.
        header[i] = static_cast<std::uint8_t>(validity >> (8 * i));
        header[kHeaderCountOffset + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    header[kHeaderOptionOffset] = option;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(header), sizeof header);
    for (const MOJI_PATTERN& e : entries) {
        f.write(reinterpret_cast<const char*>(&e), kFileRecordBytes);
    }
}

}  // namespace lv::onechar::test
