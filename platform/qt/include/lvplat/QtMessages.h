// Qt's own messages (warnings of its widgets, focus and platform plug-ins) in the console log.
#pragma once

namespace lv::plat {

/// From now on every message Qt prints goes to the console log instead of standard error; a
/// fatal one also reaches standard error, since the program ends with it. Each program of ours
/// with Qt calls it first in main(), before its application object exists. Any thread.
void sendQtMessagesToConsole();

}  // namespace lv::plat
