// The print dialog with the print-dialog extension's pane.
#include "lvstpparcel/PrintDialogHost.h"

#include "lvplat/AppRegistry.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/KeepOnScreen.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"
#include "lvprint/PlugInIds.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QWidget>

#include <cstring>
#include <optional>

namespace lv::stpparcel {

namespace fs = std::filesystem;

namespace {

// The one key getDataNumber answers; a request for another key, or for null, gets LV_PDE_NO_DATA.
constexpr const char* kSessionTicketKey = "PMPrintSettingsTicket";
// A session has a single ticket, so a constant serves as its handle: getTicketData and
// setTicketData refuse a different number with LV_PDE_PARAM_ERR.
constexpr std::int64_t kTicketNumber = 1;

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, "[PrintDialogHost]:" + line);
}

// The session of one dialog: its only data item is the settings ticket's number.
struct Session
{
    // run hands out the address of this member and the ticket callbacks cast it back to Session,
    // which works only while it sits at offset zero.
    LvPrintSession base;  // first: the plug-in sees only this
    // Borrowed from the host's m_ticket, so what a plug-in stores here outlives the dialog.
    PrintTicket* ticket;
};

// On a miss neither value nor isNumber is written, so the caller must look at the return code
// before reading them.
std::int32_t getDataNumber(void* session, const char* key, std::int64_t* value,
                           std::int32_t* isNumber)
{
    (void)session;
    if (key == nullptr || std::strcmp(key, kSessionTicketKey) != 0) {
        return LV_PDE_NO_DATA;
    }
    *value = kTicketNumber;
    *isNumber = 1;
    return 0;
}

// With a null buffer this reports the item's size; with a buffer it copies what fits and still
// reports the full size. A 10-byte buffer for a 16-byte item receives 10 bytes, the result is 0
// and *length becomes 16, so a caller finds a cut-off read by comparing lengths.
std::int32_t getTicketData(void* session, std::int64_t ticket, const char* key, void* bytes,
                           std::uint32_t* length)
{
    if (ticket != kTicketNumber || key == nullptr || length == nullptr) {
        return LV_PDE_PARAM_ERR;
    }
    const std::vector<std::uint8_t>* blob = static_cast<Session*>(session)->ticket->find(key);
    if (blob == nullptr) {
        return LV_PDE_NO_DATA;
    }
    if (bytes != nullptr) {
        // *length is still the buffer's capacity at this point; it must be read before the next
        // statement replaces it with the item's size.
        std::memcpy(bytes, blob->data(), std::min<std::size_t>(*length, blob->size()));
    }
    *length = static_cast<std::uint32_t>(blob->size());
    return 0;
}

std::int32_t setTicketData(void* session, std::int64_t ticket, const char*, const char* key,
                           const void* bytes, std::uint32_t length, std::int32_t)
{
    // Null bytes are accepted together with length 0, which stores an empty item; the range built
    // below is then empty and null is never read.
    if (ticket != kTicketNumber || key == nullptr || (bytes == nullptr && length != 0)) {
        return LV_PDE_PARAM_ERR;
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    // The bytes are copied into a new vector, so the plug-in may reuse its buffer once the call
    // returns.
    static_cast<Session*>(session)->ticket->set(key,
                                                std::vector<std::uint8_t>(first, first + length));
    return 0;
}

const LvPrintSessionOps kSessionOps = {sizeof(LvPrintSessionOps), &getDataNumber, &getTicketData,
                                       &setTicketData};

// The extension's pane carries the job's copies, collation and page range, which the final
// write takes from it: the dialog's own copies-and-pages tab goes, so that the dialog shows
// one set of them. False when the dialog has no such tab.
bool removeOwnCopiesAndPages(QPrintDialog& dialog)
{
    // Found by the object name that Qt's own dialog gives the page. Without such a widget the
    // search below does nothing and the index stays -1.
    auto* own = dialog.findChild<QWidget*>("copiesTab");
    QTabWidget* tabs = nullptr;
    // A tab page's direct parent is the tab widget's inner stack, so the walk climbs until it
    // meets the QTabWidget itself.
    for (QWidget* w = own; w != nullptr && tabs == nullptr; w = w->parentWidget()) {
        tabs = qobject_cast<QTabWidget*>(w);
    }
    const int index = tabs != nullptr ? tabs->indexOf(own) : -1;
    if (index < 0) {
        return false;
    }
    tabs->removeTab(index);
    // removeTab takes the page out without deleting it. It must stay alive, since the dialog's own
    // code still uses the controls on it, so it is merely hidden.
    own->hide();
    return true;
}

// The dialog opens with its option tabs folded away behind a button; the pane carries the
// job's page range and fit to paper, so the dialog opens with them unfolded and the pane in
// front.
void showPane(QPrintDialog& dialog, QWidget* pane)
{
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons()) {
            // The options button is known by its role, not its translated text. A click toggles,
            // so this relies on a fresh dialog whose options are still folded; a second call would
            // fold them again.
            if (box->buttonRole(b) == QDialogButtonBox::ResetRole) {
                b->click();  // unfolds the options
            }
        }
    }
    // The pane gets its parents from setOptionTabs, so this walk has to come after that call. The
    // indexOf test passes over a tab widget that does not hold the pane as one of its own pages.
    for (QWidget* w = pane; w != nullptr; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w);
            tabs != nullptr && tabs->indexOf(pane) >= 0) {
            tabs->setCurrentWidget(pane);
            break;
        }
    }
}

const std::string* stringAt(const lv::plist::Value& info, std::string_view key)
{
    const lv::plist::Value* v = info.find(key);
    return v != nullptr ? v->asString() : nullptr;
}

}  // namespace

// The pointer leads into the stored item, so use or copy it before the ticket changes; null means
// the key is absent.
const std::vector<std::uint8_t>* PrintTicket::find(const std::string& key) const
{
    auto it = m_items.find(key);
    return it != m_items.end() ? &it->second : nullptr;
}

// Has to succeed before makeExtension or findFunction can give anything but null. The members are
// set after the last check, so a failed call leaves an earlier plug-in in place.
bool PrintDialogHost::createPlugIn(const fs::path& plugin)
{
    lv::plist::Value info;
    if (lv::plist::readFile(plugin / "Contents/Info.plist", &info) != 0 || !info.isDict()) {
        return false;
    }
    const std::optional<fs::path> executable = lv::plat::bundleExecutable(plugin, info);
    if (!executable) {
        return false;
    }
    void* library = lv::plat::openLibrary(*executable, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    if (library == nullptr) {
        // The loader's reason is logged; an unreadable Info.plist or a missing executable gives
        // false without a line.
        log(lv::plat::lastLoaderError());
        return false;
    }
    m_plugin = plugin;
    m_library = library;  // stays loaded, as a created plug-in does
    return true;
}

void* PrintDialogHost::findFunction(const char* name) const
{
    return m_library != nullptr ? lv::plat::findSymbol(m_library, name) : nullptr;
}

// Follows the CFPlugIn tables in Info.plist: CFPlugInTypes leads from the type id to a list of
// factory ids, and CFPlugInFactories from a factory id to a function name, which is then looked up
// in the library. A gap on the way gives null. The caller owns one reference to the result, which
// run gives back.
LvPDEObject* PrintDialogHost::makeExtension() const
{
    lv::plist::Value info;
    if (m_library == nullptr || lv::plist::readFile(m_plugin / "Contents/Info.plist", &info) != 0) {
        return nullptr;
    }
    const lv::plist::Value* types = info.find("CFPlugInTypes");
    const lv::plist::Value* list = types != nullptr ? types->find(LV_PDE_TYPE_ID) : nullptr;
    const lv::plist::Array* factories = list != nullptr ? list->asArray() : nullptr;
    const lv::plist::Value* names = info.find("CFPlugInFactories");
    // Just the first factory listed is used, so an empty list must be turned away before it is
    // indexed.
    if (factories == nullptr || factories->empty() || (*factories)[0].asString() == nullptr ||
        names == nullptr) {
        return nullptr;
    }
    const std::string* function = stringAt(*names, *(*factories)[0].asString());
    const std::optional<LvUUIDBytes> type = lv::print::uuidFromString(LV_PDE_TYPE_ID);
    const std::optional<LvUUIDBytes> pde = lv::print::uuidFromString(LV_PDE_INTERFACE_ID);
    if (function == nullptr || !type || !pde) {
        return nullptr;
    }
    const auto factory = reinterpret_cast<LvPlugInFactoryFn>(findFunction(function->c_str()));
    auto* unknown =
        factory != nullptr ? static_cast<LvIUnknownObject*>(factory(nullptr, &*type)) : nullptr;
    if (unknown == nullptr) {
        return nullptr;
    }
    void* object = nullptr;
    // On success the object carries a reference of its own, so unknown can be released right
    // after. On failure the pointer is reset, whatever the plug-in wrote there.
    if (unknown->vtable->queryInterface(unknown, *pde, &object) != 0) {
        object = nullptr;
    }
    (void)unknown->vtable->release(unknown);
    return static_cast<LvPDEObject*>(object);
}

// The plug-in is driven in a fixed order: prologue, initialize, sync with 1 and open before the
// dialog runs, then close, sync with 0, getSummary, terminate and release. Without an extension
// the plain dialog is shown.
bool PrintDialogHost::run(QPrinter& printer)
{
    QPrintDialog dialog(&printer);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    lv::plat::keepOnScreen(&dialog);  // its options make it taller
    LvPDEObject* pde = makeExtension();
    Session session{{&kSessionOps}, &m_ticket};
    void* context = nullptr;
    QWidget* pane = nullptr;
    if (pde != nullptr) {
        std::uint32_t creator = 0;
        const char* kind = nullptr;
        const char* title = nullptr;
        std::uint32_t maxWidth = 0;
        std::uint32_t maxHeight = 0;
        std::uint32_t flags = 0;
        if (pde->vtable->prologue(&context, &creator, &kind, &title, &maxWidth, &maxHeight) == 0) {
            // Has no parent until setOptionTabs puts it into the dialog, which destroys it from
            // then on.
            pane = new QWidget;
            pane->setObjectName("STPOutputPane");
            pane->setWindowTitle(QString::fromUtf8(title != nullptr ? title : ""));
            pane->setMaximumSize(static_cast<int>(maxWidth), static_cast<int>(maxHeight));
            (void)pde->vtable->initialize(context, &flags, nullptr, pane, &session.base);
            (void)pde->vtable->sync(context, &session.base, 1);
            dialog.setOptionTabs({pane});
            if (!removeOwnCopiesAndPages(dialog)) {
                log("the dialog's own copies and pages could not be taken out");
            }
            showPane(dialog, pane);
            // A pane that fails to open is logged and the dialog still runs; close is called
            // afterwards all the same.
            if (pde->vtable->open(context) != 0) {
                log("the pane could not be opened");
            }
        } else {
            // Marks the extension as not started: after the dialog it is just released, with no
            // close, sync or terminate.
            context = nullptr;
        }
    }
    const bool printed = dialog.exec() == QDialog::Accepted;
    if (pde != nullptr) {
        // Runs after a cancel as well as after an accept; terminate gets 0 for the one that
        // printed and 1 for the other.
        if (context != nullptr) {
            (void)pde->vtable->close(context);
            (void)pde->vtable->sync(context, &session.base, 0);
            LvStringArray* titles = nullptr;
            LvStringArray* values = nullptr;
            // Emptied before the call, so a failing getSummary does not leave the last run's lines
            // standing.
            m_summary.clear();
            if (pde->vtable->getSummary(context, &titles, &values) == 0 && titles != nullptr &&
                values != nullptr) {
                // Pairs stop at the shorter array: three titles with two values give two pairs.
                for (std::uint32_t i = 0; i < titles->count && i < values->count; ++i) {
                    m_summary.emplace_back(titles->items[i], values->items[i]);
                }
            }
            // An array is handed back through its own release function, even when getSummary
            // failed or filled in one of the two.
            for (LvStringArray* array : {titles, values}) {
                if (array != nullptr) {
                    array->release(array);
                }
            }
            (void)pde->vtable->terminate(context, printed ? 0 : 1);
        }
        (void)pde->vtable->release(&pde);
    }
    return printed;  // the pane goes with the dialog
}

}  // namespace lv::stpparcel
