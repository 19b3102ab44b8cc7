// Fuzz target: the request record other processes send over the session bus, read and
// followed as far as the record decides: its kind and strings, the entry of the
// extension-application list its bundle id names, and that entry's description path.
#include "lvapp/ExtAppRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

// A main-preferences list with an entry of every shape a request's bundle id can meet: whole
// ones, one without a location, one whose description path is no string or starts without a
// "/", and, after them, a broken entry that ends the walk before the last one (the seeds name
// each of them).
const Dict& domain()
{
    static const Dict kDomain{
        {"Extension App List",
         Array{Dict{{"Application Bundle", "com.example.dest"},
                    {"Application Location", "/Apps/Dest.app"},
                    {"Application Plist Location", "/Contents/LumivaneInfo.plist"}},
               Dict{{"Application Bundle", "com.example.noplace"},
                    {"Application Plist Location", "/Contents/LumivaneInfo.plist"}},
               Dict{{"Application Bundle", "com.example.numbered"},
                    {"Application Location", "/Apps/Numbered.app"},
                    {"Application Plist Location", 7}},
               Dict{{"Application Bundle", "com.example.relative"},
                    {"Application Location", "/Apps/Relative.app"},
                    {"Application Plist Location", "Contents/LumivaneInfo.plist"}},
               Dict{{"Application Bundle", 5}},
               Dict{{"Application Bundle", "com.example.hidden"},
                    {"Application Location", "/Apps/Hidden.app"},
                    {"Application Plist Location", "/Contents/LumivaneInfo.plist"}}}}};
    return kDomain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto record = lv::app::readParamsStruct({data, size});
    if (!record) {
        return 0;
    }
    for (const char(*field)[256] : {&record->szBundleID, &record->szAppPath, &record->szPath}) {
        if (lv::app::fieldString(*field).size() >= sizeof *field) {
            std::abort();  // a string must end inside its field
        }
    }
    if (record->nID != lv::app::kRequestScan && record->nID != lv::app::kRequestSetting) {
        return 0;  // answered as unreadable
    }
    const std::string bundleId = lv::app::fieldString(record->szBundleID);
    if (bundleId.empty()) {
        return 0;
    }
    const auto listing = lv::app::findExtAppListing(domain(), bundleId);
    if (!listing) {
        return 0;
    }
    if (listing->order < 1) {
        std::abort();  // a position counts from 1
    }
    if (listing->appPath && listing->plistPath && !listing->plistPath->empty()) {
        const std::string description =
            lv::app::descriptionPathOf(*listing->appPath, *listing->plistPath);
        if (description.rfind(*listing->appPath + "/", 0) != 0) {
            std::abort();  // the description lies inside the application's folder
        }
    }
    return 0;
}
