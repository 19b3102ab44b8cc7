// 128-bit identifiers of the print-dialog extension's plug-in interface in their text form
// ("A996FD7E-B738-11D3-8519-0050E4603277") and as bytes.
#pragma once

#include "lvdest/PrintDialogExtensionApi.h"

#include <optional>
#include <string>
#include <string_view>

namespace lv::print {

/// The bytes of a text identifier (hex digits in 8-4-4-4-12 groups, case ignored); nullopt
/// for anything else.
std::optional<LvUUIDBytes> uuidFromString(std::string_view text);
/// The upper-case text form.
std::string uuidToString(const LvUUIDBytes& id);
bool sameUuid(const LvUUIDBytes& a, const LvUUIDBytes& b);

}  // namespace lv::print
