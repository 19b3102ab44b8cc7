// What is wrong with a file the application needs.
#include "lvapp/FileProblems.h"

#include "lvplat/PropertyList.h"

#include <fstream>
#include <system_error>

namespace lv::app {

namespace fs = std::filesystem;

// Says in words why a needed property list cannot be used, testing existence, file type,
// readability, syntax and a dictionary at the top in that order; an empty string means that no
// problem was found.
std::string plistProblem(const fs::path& file)
{
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) {
        return "it does not exist";
    }
    if (!fs::is_regular_file(status)) {
        return "it is not a regular file";
    }
    lv::plist::Value value;
    if (lv::plist::readFile(file, &value) != 0) {
        // A failed size query or trial open separates an access problem from damaged content.
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec || !std::ifstream(file)) {
            return "it cannot be read";
        }
        return "it is not a readable property list (damaged, truncated or too large: " +
               std::to_string(size) + " bytes)";
    }
    if (!value.isDict()) {
        return "it holds no dictionary";
    }
    return {};
}

}  // namespace lv::app
