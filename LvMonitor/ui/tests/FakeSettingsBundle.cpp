// A test settings bundle of an extension application: its settings function notes whether
// the settings window exported the whole store for it, and changes the application's own
// settings file as the user of its window would. The test names both files in the
// environment (LV_TEST_EXPORTED_STORE, LV_TEST_SETTING_FILE). Its window is a plain widget
// handed to the caller, which deletes it.
#include "lvplat/Export.h"
#include "lvplat/PropertyList.h"

#include <QWidget>

#include <cstdlib>
#include <filesystem>

LV_EXPORT int LvTestOpenSettings(void** windowSlot)
{
    const char* exported = std::getenv("LV_TEST_EXPORTED_STORE");
    const char* settingFile = std::getenv("LV_TEST_SETTING_FILE");
    if (exported == nullptr || settingFile == nullptr) {
        return 1;
    }
    lv::plist::Value store;
    const bool seen = lv::plist::readFile(exported, &store) == 0 && store.isDict() &&
                      store.asDict()->count("Save Folder") != 0;
    lv::plist::Value file;
    if (lv::plist::readFile(settingFile, &file) != 0 || !file.isDict()) {
        return 2;
    }
    lv::plist::Dict own;
    if (const auto it = file.asDict()->find("Lumivane Settings");
        it != file.asDict()->end() && it->second.isDict()) {
        own = *it->second.asDict();
    }
    own.insert_or_assign("Seen Store", lv::plist::Value(seen ? 1 : 0));
    own.insert_or_assign("Tone", lv::plist::Value(7));
    file.asDict()->insert_or_assign("Lumivane Settings", lv::plist::Value(own));
    if (lv::plist::writeFile(settingFile, file) != 0) {
        return 3;
    }
    auto* window = new QWidget;
    window->setObjectName("FakeSettingsWindow");
    window->show();
    *windowSlot = window;
    return 0;
}
