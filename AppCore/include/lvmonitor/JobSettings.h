// The settings one scan job runs with, read from the settings store as the job starts. The
// record itself (lvcore/JobSettings.h) lives below device control, which reads it.
#pragma once

#include "lvcore/JobSettings.h"

namespace lv::settings {

/// Reads the open settings store, and the open extension-application description where
/// `extAppInCharge` says one decides, with the application state's edition. `extAppJob`: the
/// job belongs to an extension application (only such a job can be in card mode). Main
/// thread.
JobSettings readJobSettings(bool extAppInCharge, bool extAppJob);

}  // namespace lv::settings
