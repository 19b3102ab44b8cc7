// Fields of an entry of the extension-application list, and the description file's path.
#pragma once

#include <string>

namespace lv::app {

enum ExtAppListField : unsigned long
{
    kExtBundle = 0,         // "Application Bundle"
    kExtPlistLocation = 1,  // "Application Plist Location"
    kExtLocation = 2,       // "Application Location"
    kExtCommand = 3,        // "Application Command"
};

/// The application's location followed by a path inside it.
inline std::string joinPath(const std::string& location, const std::string& inside)
{
    if (!inside.empty() && inside.front() == '/') {
        return location + inside;
    }
    return location + "/" + inside;
}

}  // namespace lv::app
