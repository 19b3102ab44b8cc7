// The e-mail destination's result codes.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::mail {

// Gives the e-mail destination its 32-bit result codes and a table pairing each with a short name
// and an explanation, for turning a returned number into text.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kBadArgument = -50;
inline constexpr std::int32_t kUnreadable = -3;
inline constexpr std::int32_t kNoMailHandler = 0x1000001;
inline constexpr std::int32_t kUnsupportedClient = 0x1000002;
inline constexpr std::int32_t kNoMailAccount = 0x1000003;
inline constexpr std::int32_t kFileNotFound = -43;

inline constexpr lv::ErrorInfo kErrors[] = {
    {kOk, "ok", ""},
    {kBadArgument, "bad argument", "no out argument or no files"},
    {kUnreadable, "unreadable",
     "a mail-handler entry could not be read, or the mail client could not be started"},
    {kNoMailHandler, "no mail handler", "the mailto entry names no application"},
    {kUnsupportedClient, "unsupported mail client", "the default mail client is not supported"},
    {kNoMailAccount, "no mail account", "the mail client has no account set up"},
    {kFileNotFound, "file not found", "an attachment file does not exist"},
};
// A number used twice in kErrors stops the build. The check sees only the table, so a new constant
// left out of it goes unnoticed.
static_assert(lv::codesAreUnique(kErrors));

}  // namespace lv::mail
