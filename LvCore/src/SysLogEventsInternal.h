// Event state the dump needs from the event writer.
#pragma once

namespace lv::core::trace {

/// "k6400", "k6200" or "k230m", by the product id of the connected scanner.
const char* dumpModelPrefix();

}  // namespace lv::core::trace
