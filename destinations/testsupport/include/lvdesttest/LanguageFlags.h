// The recognition languages' flag pictures as the build draws them, staged where the install
// puts them, and a language pop-up checked against them as the user sees it.
#pragma once

#include <string>
#include <vector>

class QComboBox;

namespace lv::desttest {

/// Copies the build's pictures into the Pictures folder of the install root's main bundle,
/// where the suite installs them.
void stagePictures();

/// "" when `menu` has one item per name of `pictures` and each item shows that staged
/// picture, in that order; else what differs (an item without a picture, another picture).
std::string flagsDiffer(const QComboBox& menu, const std::vector<std::string>& pictures);

}  // namespace lv::desttest
