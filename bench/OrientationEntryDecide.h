// The orientation entry's answer for one gray page, as a page chain asks it.
#pragma once

#include "lvorienttest/TextPage.h"

namespace lv::bench {

/// Sets the application core's flags as after a start with every engine running.
void useStartedLibraries();

/// The entry's direction code for the page, with the profile's `language` and searchable PDF
/// on or off (the English edition); -1 when it failed.
int entryDecision(const lv::orienttest::GrayPage& page, int language, bool searchable);

}  // namespace lv::bench
