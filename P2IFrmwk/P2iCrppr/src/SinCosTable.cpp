// The line finder's sine/cosine table: read from the "SinCos.bin" resource when it holds
// exactly 1800 records, computed otherwise.
#include "CropLogInternal.h"
#include "SinCosFormula.h"

#include "lvcrop/CropGeometry.h"
#include "lvcrop/CropHost.h"

#include <cstring>
#include <fstream>
#include <new>

namespace {

// Every failure of ReadSinCosTbl() returns this one code, a failed allocation included;
// MakeSinCosTbl() then computes the table instead.
constexpr std::int32_t kGeneralFailure = -4960;
constexpr std::uint32_t kTableBytes = kSinCosCount * sizeof(SINCOS);

}  // namespace

// On success the caller owns the array and must release it with delete[]; *size is in bytes, not
// records. The size is not checked against the expected table here.
std::int32_t ReadSinCosTbl(const char* path, SINCOS** table, std::uint32_t* size)
{
    if (path == nullptr || table == nullptr || size == nullptr) {
        return kGeneralFailure;
    }
    *table = nullptr;
    *size = 0;
    // Opening at the end lets tellg() give the length, which is why the position is reset before
    // reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return kGeneralFailure;
    }
    const std::streamoff length = in.tellg();
    if (length <= 0 || length > 0x7fffffff) {
        return kGeneralFailure;
    }
    // Rounds up to whole 16-byte records, so 28801 bytes get 1801 records and the read cannot
    // overrun.
    auto* buffer = new (std::nothrow) SINCOS[(static_cast<std::size_t>(length) + 15) / 16];
    if (buffer == nullptr) {
        return kGeneralFailure;
    }
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(buffer), length)) {
        delete[] buffer;  // never leaves a partial table
        return kGeneralFailure;
    }
    *table = buffer;
    *size = static_cast<std::uint32_t>(length);
    return 0;
}

void FreeSinCosTbl()
{
    // Clearing the pointer makes a repeated call harmless and lets GetStraightLine() build the
    // table again when next needed.
    delete[] gpSinCos;
    gpSinCos = nullptr;
}

std::int32_t MakeSinCosTbl()
{
    // The old table goes first, so after a failed allocation gpSinCos is null, not stale.
    FreeSinCosTbl();
    if (lv::crop::CropHost* host = lv::crop::cropHost()) {
        const std::string path = host->resourcePath("SinCos.bin").string();
        SINCOS* table = nullptr;
        std::uint32_t size = 0;
        if (!path.empty() && ReadSinCosTbl(path.c_str(), &table, &size) == 0) {
            // a resource of any other size counts as missing: the finder reads 1800 records
            if (size == kTableBytes) {
                // Ownership passes to gpSinCos, and FreeSinCosTbl() releases it.
                gpSinCos = table;
                return kCropOk;
            }
            delete[] table;
        }
    }
    gpSinCos = new (std::nothrow) SINCOS[kSinCosCount];
    if (gpSinCos == nullptr) {
        lv::crop::detail::logMemoryError(lv::crop::detail::kUnitSub, __LINE__);
        return kCropNoMemory;
    }
    for (int k = 0; k < kSinCosCount; ++k) {
        lv::crop::detail::sinCosRecord(k, &gpSinCos[k].dSin, &gpSinCos[k].dCos);
    }
    return kCropOk;
}

double SwapDoubleEndian(const double& d)
{
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &d, sizeof bytes);
    // Swapping the first four bytes with their mirror positions reverses all eight.
    for (std::size_t i = 0; i < sizeof bytes / 2; ++i) {
        const unsigned char t = bytes[i];
        bytes[i] = bytes[sizeof bytes - 1 - i];
        bytes[sizeof bytes - 1 - i] = t;
    }
    double out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}
