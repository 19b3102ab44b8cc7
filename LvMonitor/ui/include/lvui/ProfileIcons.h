// What the profile lists share: an application's icon and the folder icon as icon
// references, an icon drawn into a square image, a profile's icon by its application, and
// the note-application profiles added once per user. Main thread only.
#pragma once

#include <QIcon>
#include <QImage>

#include <string>

namespace lv::ui {

/// The icon of the application at `location`: a null icon when there is no file there or it
/// names no icon.
QIcon applicationIconRef(const std::string& location);

/// The desktop's generic folder icon (the theme's, else the style's).
QIcon folderIconRef();

/// A new side x side image with the icon drawn over all of it; null for a null icon or a
/// drawing that fails. The caller keeps the icon.
QImage CreateNSImageFromICON(const QIcon& icon, int side);

/// The side of a profile's icon in the settings window's profile pop-up.
inline constexpr int kProfileIconSide = 16;

/// The icon of profile `profile`'s application at `side` points: the application's own when
/// it is in the application lists and installed, else the folder icon. The store is open.
QImage profileIcon(long profile, int side);

/// The note-application profiles, once per user: each is added while its "first launch"
/// setting is 0 and stored as done when the addition succeeded (a failed one is tried at the
/// next opening). The store is open.
void addNoteApplicationProfiles();

}  // namespace lv::ui
