// A destination bundle for the Zarer Aror's settings tests, loaded into the test program.
// Every principal class the Zarer Aror asks for ("STMParcel", "STPParcel", "STGParcel",
// "STNB2Bundle", "STGDBundle", "FakeFolder") makes the same object. Its entry answers the
// number in $HOME/settings-result.txt (0 when missing); with opWnd 0 and a 0 answer it opens
// a settings window and hands it back through the window reference; closing that window
// posts "NotificationFromSettingToHopdeck" with the class name as the label. Every call is
// a line of $HOME/settings-calls.txt.
#include "lvdest/DestinationBundleApi.h"
#include "lvplat/Export.h"

#include <QCloseEvent>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace {

std::string home()
{
    const char* h = std::getenv("HOME");
    return h != nullptr ? h : ".";
}

// The temporary stream closes at the end of the statement, so the line is written out before the
// call goes on and a test can read the file straight after.
void record(const std::string& line)
{
    std::ofstream(home() + "/settings-calls.txt", std::ios::app) << line << "\n";
}

// Created by make and destroyed by the table's release entry. The casts in the entries below hold
// only for references that came from make.
struct Object : LvDestinationBundleObject
{
    LvDestinationHost host{};
    std::string label;
};

class SettingsWindow : public QWidget
{
public:
    explicit SettingsWindow(Object* owner) : m_owner(*owner) { setObjectName("FakeSettings"); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The label goes into the XML unescaped, which works for the labels given below because
        // none holds & or <.
        const std::string info =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
            "<key>object</key><string>" +
            m_owner.label + "</string></dict></plist>";
        if (m_owner.host.postNotification != nullptr) {
            m_owner.host.postNotification(m_owner.host.context, "NotificationFromSettingToHopdeck",
                                          info.c_str(), info.size());
        }
        event->accept();
    }

private:
    // A copy, not a pointer: release deletes the Object without closing the window, and closeEvent
    // still needs the label and the host callbacks afterwards. What the host's context points to
    // must outlive the window.
    Object m_owner;
};

std::uint32_t initial(LvDestinationBundleRef self, const LvPathList* files, std::int32_t opWnd,
                      const char* config, void** window)
{
    auto* object = static_cast<Object*>(self);
    // With two files, opWnd 0 and no config, a MailRelay object records "initial MailRelay files=2
    // opWnd=0 config=(none)".
    record("initial " + object->label + " files=" + std::to_string(files ? files->count : 0) +
           " opWnd=" + std::to_string(opWnd) + " config=" + (config ? config : "(none)"));
    int result = 0;
    // If the file cannot be opened, the extraction leaves result at its initial 0.
    std::ifstream(home() + "/settings-result.txt") >> result;
    // In every other case *window is left untouched, so the caller should set it beforehand.
    if (result == 0 && opWnd == 0 && window != nullptr) {
        auto* w = new SettingsWindow(object);
        // Nothing here deletes the window, so it frees itself on closing; the pointer handed back
        // is dangling after that.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->resize(200, 100);
        w->show();
        *window = w;
    }
    // A negative answer wraps: -34 in the file returns 4294967262.
    return static_cast<std::uint32_t>(result);
}

const LvDestinationBundleInterface kInterface = {
    .size = sizeof(LvDestinationBundleInterface),
    .release =
        [](LvDestinationBundleRef self) {
            // The label has to be read before the delete on the next line.
            record("release " + static_cast<Object*>(self)->label);
            delete static_cast<Object*>(self);
        },
    .initial = &initial,
    .initializeWithFiles = [](LvDestinationBundleRef, const LvPathList* files) -> std::uint32_t {
        record("initializeWithFiles " + std::to_string(files ? files->count : 0));
        return 0;
    },
    .runSettingWindow = [](LvDestinationBundleRef) -> std::uint32_t {
        record("runSettingWindow");
        return 0;
    },
    .getReturnCode = [](LvDestinationBundleRef) -> std::int32_t { return 0; },
    .setAboutMenuItem = [](LvDestinationBundleRef, void*) {},
    .releaseWndController =
        [](LvDestinationBundleRef self) {
            // Only recorded: the window stays open until something else closes it.
            record("releaseWndController " + static_cast<Object*>(self)->label);
        },
};

// Copies the host table, so the pointer need only be valid during the call, but it must not be
// null. Gives null when the Object cannot be allocated.
LvDestinationBundleRef make(const LvDestinationHost* host, const char* label)
{
    auto* object = new (std::nothrow) Object;
    if (object != nullptr) {
        object->isa = &kInterface;
        object->host = *host;
        object->label = label;
    }
    return object;
}

}  // namespace

// The factories differ only in the label, which is how the recorded calls and the closing
// notification show which class was asked for.
LV_EXPORT LvDestinationBundleRef STMParcelCreate(const LvDestinationHost* host)
{
    return make(host, "MailRelay");
}
LV_EXPORT LvDestinationBundleRef STPParcelCreate(const LvDestinationHost* host)
{
    return make(host, "PrintRelay");
}
LV_EXPORT LvDestinationBundleRef STGParcelCreate(const LvDestinationHost* host)
{
    return make(host, "Ware Relay");
}
LV_EXPORT LvDestinationBundleRef STNB2BundleCreate(const LvDestinationHost* host)
{
    return make(host, "NoteRelay (Document)");
}
LV_EXPORT LvDestinationBundleRef STGDBundleCreate(const LvDestinationHost* host)
{
    return make(host, "Docs Relay");
}
LV_EXPORT LvDestinationBundleRef FakeFolderCreate(const LvDestinationHost* host)
{
    return make(host, "FolderRelay");
}
