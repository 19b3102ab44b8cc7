// Names ordered the way a folder listing shows them to people: runs of digits compare by value
// ("log_9" before "log_10"), everything else byte by byte.
#pragma once

#include <string>

namespace lv::core {

/// <0, 0 or >0 as a sorts before, with or after b.
int compareNumerically(const std::string& a, const std::string& b);

}  // namespace lv::core
