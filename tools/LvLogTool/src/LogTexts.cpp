// The log tool's strings table.
#include "lvlogtool/LogTexts.h"

namespace lv::logtool {

std::int32_t LogTexts::load(const std::filesystem::path& resources)
{
    return m_table.load(resources / "English.lproj" / "Localizable.strings");
}

std::string LogTexts::text(std::string_view key) const
{
    return m_table.lookup(key).value_or(std::string(key));
}

}  // namespace lv::logtool
