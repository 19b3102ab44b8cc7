// The ESC models' command steps, shared by their chat tests: an ESC command and the
// scanner's acknowledgement or refusal.
#pragma once

#include "Chat.h"

#include "lvsim/Esc.h"

#include <cstdint>

namespace lv::sim::test {

inline Step esc(std::uint8_t code) { return send({kEscPrefix, code}); }
inline const Step kAck = expect({kEscAck});
inline const Step kNak = expect({kEscNak});

}  // namespace lv::sim::test
