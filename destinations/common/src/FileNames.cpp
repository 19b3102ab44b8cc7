// The destinations' file-name rules.
#include "lvdestcommon/FileNames.h"

#include "lvdestcommon/DestRoutines.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace lv::dest {

// These helpers check a typed file name and build or take apart file names. checkFileName measures
// the name together with its serial suffix first, so a name that is both too long and forbidden
// gives TooLong. The other functions are pure string work and share no state.
NameCheck checkFileName(const std::string& typed, int serialLength, std::size_t fileCount)
{
    // 10.2 windows append a blank to every name they take, so it is checked with it
    const std::string name = isSpecialSystemVersion(0x1020) != 0 ? typed + " " : typed;
    // Counted in UTF-16 units, not in UTF-8 bytes.
    const auto length = static_cast<long>(QString::fromStdString(name).size());
    // One more than the decimal digits of fileCount: 9 files give 0 + 2 = 2, 12 files give 1 + 2 =
    // 3. Zero is handled apart because its logarithm is not finite.
    const long digits =
        fileCount == 0 ? 1 : static_cast<long>(std::floor(std::log10(double(fileCount)))) + 2;
    const long total =
        serialLength > 0 ? length + std::max<long>(serialLength, digits) : length + serialLength;
    if (total > static_cast<long>(kMaxNameLength)) {
        return NameCheck::TooLong;
    }
    if (name.empty()) {
        return NameCheck::Empty;
    }
    if (name.front() == '.' || name.find('/') != std::string::npos ||
        name.find(':') != std::string::npos) {
        return NameCheck::Forbidden;
    }
    return NameCheck::Ok;
}

std::string serialName(const std::string& head, int digits, std::size_t index,
                       const std::string& extension)
{
    std::string number = std::to_string(index + 1);
    // Pads but never cuts: index 4 with 3 digits gives "005", index 1233 gives "1234".
    if (static_cast<int>(number.size()) < digits) {
        number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    }
    std::string name = head + "_" + number;
    if (!extension.empty()) {
        name += "." + extension;
    }
    return name;
}

std::string stemOf(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    // Only the last dot splits, so "a.tar.gz" gives "a.tar"; a lone leading dot belongs to the
    // stem.
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string extensionOf(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : fileName.substr(dot + 1);
}

bool sameNoCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace lv::dest
