// The log tool's own strings table: message texts, line formats and record names.
#pragma once

#include "lvplat/Strings.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace lv::logtool {

/// Read-only after load; any thread may look texts up.
class LogTexts
{
public:
    /// Loads <resources>/English.lproj/Localizable.strings (a missing table leaves every
    /// key as its own text). 0, -43, -4960.
    [[nodiscard]] std::int32_t load(const std::filesystem::path& resources);
    /// The text of a key, the key itself when the table lacks it.
    std::string text(std::string_view key) const;

private:
    lv::plat::StringsTable m_table;
};

}  // namespace lv::logtool
