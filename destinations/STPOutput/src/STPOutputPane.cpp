// The print-dialog extension's pane.
//
// Contents
//   state            the record, the callback and the pane context of the process
//   layout           the panel's controls at their places, moved into the dialog's pane
//   ticket           the record to and from the print settings ticket
//   handlers         the controls' changes, the number fields' key filter, the preview
//   operations       prologue, initialize, sync, open, close, summary, terminate
#include "lvstpoutput/STPOutputPane.h"

#include "lvcore/SystemVersion.h"
#include "lvdestcommon/DestRoutines.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvprint/PrintHelp.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace lv::stpoutput {

namespace fs = std::filesystem;

// The radio group: 1 all pages, 2 from-to.
class RadioGroup final : public QWidget
{
public:
    // The buttons are children of this widget and are deleted with it. Their ids 1 and 2 are the
    // very values stored in pageRangeMode, so changing an id changes what the ticket holds. The
    // second row starts at 26; with the group placed at y 40 it lands at 66, level with the from
    // and to fields.
    explicit RadioGroup(QWidget* parent) : QWidget(parent)
    {
        m_all = new QRadioButton(QString::fromStdString(pluginText("All")), this);
        m_all->setObjectName("All");
        m_all->setGeometry(0, 0, 110, 22);
        m_range = new QRadioButton(QString::fromStdString(pluginText("From")), this);
        m_range->setObjectName("From");
        m_range->setGeometry(0, 26, 110, 22);
        m_group.addButton(m_all, 1);
        m_group.addButton(m_range, 2);
        m_all->setChecked(true);
    }
    int value() const { return m_group.checkedId() == 2 ? 2 : 1; }
    // Anything but 2 selects all pages, so a zeroed record shows a valid choice. Checking one
    // button unchecks the other through the exclusive group.
    void setValue(int v) { (v == 2 ? m_range : m_all)->setChecked(true); }
    QButtonGroup& group() { return m_group; }

private:
    QButtonGroup m_group;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_range = nullptr;
};

namespace {

constexpr const char* kBundleId = "jp.co.orv.Lumivane.STPPDE";
constexpr const char* kHelpPage = "lvh_sp_02.htm";
// The panel's size follows from its rightmost control: the preview frame at 250, 10 with size 210
// by 230 leaves a margin of 10, giving 470 by 250.
constexpr int kNibWidth = 470;
constexpr int kNibHeight = 250;

// Filled on first use and dropped by releaseCaches. The flags, not the strings' contents, say
// whether a value is held.
std::string g_title;
bool g_titleMade = false;
std::string g_bundle;
bool g_bundleMade = false;
std::function<void()> g_beep;

void beep()
{
    if (g_beep) {
        g_beep();
    } else {
        QApplication::beep();
    }
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The integer reading of a field: its leading digits, 0 when there are none.
long valueOf(const QLineEdit* field)
{
    const std::string text = field->text().toStdString();
    return std::strtol(text.c_str(), nullptr, 10);
}

// A null field is allowed because STPInitialize syncs from the ticket before STPOpen has made any
// control.
void setNumber(QLineEdit* field, long value)
{
    if (field != nullptr) {
        field->setText(QString::number(value));
    }
}

// Signals are blocked so that showing a stored value does not run the toggled handler, which would
// write to the process's record and call the bundle back. A null box is skipped, as in setNumber.
void setBox(QCheckBox* box, std::uint8_t value)
{
    if (box != nullptr) {
        const QSignalBlocker quiet(box);
        box->setChecked(value != 0);
    }
}

// A box that does not exist reads as unchecked.
std::uint8_t boxValue(const QCheckBox* box) { return box != nullptr && box->isChecked() ? 1 : 0; }

// ---- layout ----

// The panel as laid out: its controls at their places, named by id.
QWidget* makePanelWindow()
{
    // This widget is never shown. It only holds the controls at their design positions until
    // embedControl moves them, and STPOpen then deletes it.
    auto* window = new QWidget;
    window->setObjectName("STPPDEPanel");
    window->resize(kNibWidth, kNibHeight);
    // The numeric id becomes the object name, which is how controlOf finds a control again and how
    // the key filter tells the number fields apart.
    const auto place = [window](QWidget* w, int id, QRect r) {
        w->setParent(window);
        w->setObjectName(QString::number(id));
        w->setGeometry(r);
    };
    place(new QLabel(qs(pluginText("Copies"))), kCopiesCaption, {10, 10, 70, 22});
    place(new QLineEdit, kCopiesText, {85, 10, 40, 22});
    place(new QCheckBox(qs(pluginText("Collated"))), kCollate, {135, 10, 110, 22});
    place(new RadioGroup(nullptr), kFormat, {10, 40, 110, 50});
    place(new QLineEdit, kFromText, {125, 66, 45, 22});
    place(new QLabel(qs(pluginText("to"))), kToLabel, {175, 66, 20, 22});
    place(new QLineEdit, kToText, {200, 66, 45, 22});
    place(new QCheckBox(qs(pluginText("AScale"))), kScale, {10, 105, 230, 22});
    place(new QCheckBox(qs(pluginText("ACenter"))), kCenter, {10, 133, 230, 22});
    place(new QCheckBox(qs(pluginText("ARotate"))), kRotate, {10, 161, 230, 22});
    place(new QCheckBox(qs(pluginText("Leave files"))), kSave, {10, 189, 230, 22});
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    place(frame, kPreviewFrame, {250, 10, 210, 230});
    return window;
}

template <typename T>
T* controlOf(QWidget* window, int id)
{
    return window != nullptr ? window->findChild<T*>(QString::number(id)) : nullptr;
}

void drawPreview(QWidget* pane, QPainter& painter);

// The pane that draws the preview inside the frame.
class PreviewPane final : public QWidget
{
public:
    explicit PreviewPane(QWidget* parent) : QWidget(parent) {}
    // Null until embedCustomControls has finished and again after STPTerminate; drawPreview paints
    // nothing in either case.
    STPCustomContext* custom = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawPreview(this, painter);
    }
};

// Moves one control into the pane, the panel's layout centred in a larger pane.
bool embedControl(QWidget* window, QWidget* userPane, int id, QWidget** slot)
{
    *slot = nullptr;
    QWidget* control = controlOf<QWidget>(window, id);
    if (control == nullptr) {
        return false;
    }
    // The position must be read before the control changes parent, while it still refers to the
    // panel. In a pane of 600 by 300 the offsets are (600 - 470) / 2 = 65 and (300 - 250) / 2 =
    // 25, so the copies caption moves from 10, 10 to 75, 35. A smaller pane gives offsets of 0,
    // not negative ones.
    const QRect r = control->geometry();
    const int dx = std::max(0, (userPane->width() - window->width()) / 2);
    const int dy = std::max(0, (userPane->height() - window->height()) / 2);
    control->setParent(userPane);
    control->setGeometry(r.translated(dx, dy));
    // Qt hides a widget when its parent changes, so it must be shown explicitly.
    control->show();
    *slot = control;
    return true;
}

void redraw(STPCustomContext* custom)
{
    if (custom->ctrIDUsepane != nullptr) {
        custom->ctrIDUsepane->update();
    }
}

// The bundle is told of a change; with `preview` the preview image is replaced.
void tellBundle(const STPPlugSetting& setting, bool preview)
{
    STPPaneContext* pane = poutContext();
    // Without a callback there is nobody to tell; the records keep their values.
    if (setPrintInfo() == nullptr) {
        return;
    }
    if (!preview) {
        (void)setPrintInfo()(setting, nullptr);
        return;
    }
    // The callback may fill this pointer with a QImage, and this function then owns it: the image
    // goes into the current pane's preview or is deleted. If the callback leaves it null, the
    // previous preview stays and the delete does nothing.
    void* image = nullptr;
    (void)setPrintInfo()(setting, &image);
    if (pane != nullptr && pane->customContext != nullptr && image != nullptr) {
        pane->customContext->preview.reset(static_cast<QImage*>(image));
        redraw(pane->customContext);
    } else {
        delete static_cast<QImage*>(image);
    }
}

// Moves the controls one by one into the dialog's pane, fills them from the pane's own setting and
// adds the preview widget last. It works on the pane's children only; the handlers are connected
// afterwards by STPInstallHelpEventHandler, so filling the controls here starts no callback.
std::int32_t embedCustomControls(STPCustomContext* custom, QWidget* window, QWidget* userPane)
{
    if (custom == nullptr) {
        return LV_PDE_PARAM_ERR;
    }
    // Asks the dialog for at least the panel's size, so the controls' fixed positions stay inside
    // the pane.
    userPane->setMinimumSize(window->size());
    const STPPlugSetting& s = custom->setting;
    QWidget* w = nullptr;
    // After the first missing control, ok stops further calls, and embedControl has already set w
    // to null. The pointers assigned after that are therefore null too, which setNumber and setBox
    // accept, and one check at the end covers the whole chain.
    bool ok = embedControl(window, userPane, kCopiesCaption, &w);
    custom->ctrIDCopies = static_cast<QLabel*>(w);
    ok = ok && embedControl(window, userPane, kToLabel, &w);
    custom->ctrIDToPageLabel = static_cast<QLabel*>(w);
    ok = ok && embedControl(window, userPane, kScale, &w);
    custom->ctrIDScaleCheckBox = static_cast<QCheckBox*>(w);
    ok = ok && embedControl(window, userPane, kCopiesText, &w);
    custom->ctrIDCopiesText = static_cast<QLineEdit*>(w);
    setNumber(custom->ctrIDCopiesText, s.copies);
    ok = ok && embedControl(window, userPane, kFromText, &w);
    custom->ctrIDFromPageText = static_cast<QLineEdit*>(w);
    setNumber(custom->ctrIDFromPageText, s.fromPage);
    ok = ok && embedControl(window, userPane, kToText, &w);
    custom->ctrIDToPageText = static_cast<QLineEdit*>(w);
    setNumber(custom->ctrIDToPageText, s.toPage);
    ok = ok && embedControl(window, userPane, kCollate, &w);
    custom->ctrIDCollate = static_cast<QCheckBox*>(w);
    setBox(custom->ctrIDCollate, s.collate);
    ok = ok && embedControl(window, userPane, kCenter, &w);
    custom->ctrIDCenterCheckBox = static_cast<QCheckBox*>(w);
    setBox(custom->ctrIDCenterCheckBox, s.centre);
    ok = ok && embedControl(window, userPane, kRotate, &w);
    custom->ctrIDRotateCheckBox = static_cast<QCheckBox*>(w);
    setBox(custom->ctrIDRotateCheckBox, s.autoRotate);
    ok = ok && embedControl(window, userPane, kSave, &w);
    custom->ctrIDSaveCheckBox = static_cast<QCheckBox*>(w);
    setBox(custom->ctrIDSaveCheckBox, s.leaveFiles);
    ok = ok && embedControl(window, userPane, kFormat, &w);
    custom->ctrIDFormat = static_cast<RadioGroup*>(w);
    if (!ok) {
        return -30580;  // a control of the panel is missing
    }
    // Only reached when the controls above exist, so these pointers need no null check.
    custom->ctrIDFormat->setValue(s.pageRangeMode);
    // The page fields can be edited only while the from-to button is chosen; the radio group's
    // click handler keeps the same rule later.
    const bool range = s.pageRangeMode == 2;
    custom->ctrIDFromPageText->setEnabled(range);
    custom->ctrIDToPageText->setEnabled(range);
    setBox(custom->ctrIDScaleCheckBox, s.fitToPaper);
    custom->ctrIDScaleCheckBox->setEnabled(true);
    if (!embedControl(window, userPane, kPreviewFrame, &w)) {
        return -30580;
    }
    custom->ctrIDPreview = static_cast<QFrame*>(w);
    // Created after the frame as its sibling with the same geometry, so it lies on top of the
    // frame and draws over it.
    auto* pane = new PreviewPane(userPane);
    pane->setObjectName(QString::number(kPreviewPane));
    pane->setGeometry(custom->ctrIDPreview->geometry());
    pane->show();
    custom->ctrIDUsepane = pane;
    // Runs after ctrIDUsepane is set, so that a delivered image can request a repaint. It reaches
    // this pane through poutContext, which STPPrologue must have set.
    tellBundle(gSTPOutputSetting(), true);
    pane->custom = custom;
    return 0;
}

// ---- ticket ----

std::int32_t STPGetTicket(LvPrintSession* session, const char* key, std::int64_t* ticket)
{
    // The session's function table is used right away here and by the callers afterwards, so a
    // successful return also tells them that session and ops are not null.
    if (session == nullptr || session->ops == nullptr) {
        return LV_PDE_PARAM_ERR;
    }
    std::int32_t isNumber = 0;
    const std::int32_t status = session->ops->getDataNumber(session, key, ticket, &isNumber);
    if (status != 0) {
        return status;
    }
    // A successful read of something that is not a number is still an error, since the value is
    // then used as a ticket handle.
    return isNumber != 0 ? 0 : LV_PDE_BAD_TICKET_NUMBER;
}

// Loads the pane's setting from the ticket, or from the process's record when the ticket holds
// none, and shows it in whatever controls exist. During STPInitialize there are none yet, so only
// the setting is filled and embedCustomControls shows it later.
std::int32_t STPSyncPaneFromTicket(STPCustomContext* custom, LvPrintSession* session)
{
    std::int64_t ticket = 0;
    std::int32_t status = STPGetTicket(session, kSessionTicketKey, &ticket);
    if (status != 0) {
        return status;
    }
    STPPlugSetting stored{};
    std::uint32_t length = 0;
    // The first call passes no buffer and asks only for the length. The data is read only if that
    // length is exactly the record's size, so a record of another size cannot overrun stored.
    status = session->ops->getTicketData(session, ticket, kTicketKey, nullptr, &length);
    if (status == 0 && length == sizeof stored) {
        status = session->ops->getTicketData(session, ticket, kTicketKey, &stored, &length);
    }
    if (status == 0 && length == sizeof stored) {
        // The length is checked again after the read, and the setting is replaced as a whole or
        // not at all.
        custom->setting = stored;
    } else if (status == 0 || status == LV_PDE_NO_DATA) {
        // No data, or data of another size, is not a failure: the choices last set through
        // setPrintSettings or the handlers are the defaults. Any other status is returned with the
        // setting unchanged.
        lv::print::copyChoices(gSTPOutputSetting(), &custom->setting);
    } else {
        return status;
    }
    const STPPlugSetting& s = custom->setting;
    setBox(custom->ctrIDCollate, s.collate);
    if (custom->ctrIDFormat != nullptr) {
        const QSignalBlocker quiet(&custom->ctrIDFormat->group());
        custom->ctrIDFormat->setValue(s.pageRangeMode);
    }
    setBox(custom->ctrIDScaleCheckBox, s.fitToPaper);
    setBox(custom->ctrIDCenterCheckBox, s.centre);
    setBox(custom->ctrIDRotateCheckBox, s.autoRotate);
    setBox(custom->ctrIDSaveCheckBox, s.leaveFiles);
    setNumber(custom->ctrIDCopiesText, s.copies);
    setNumber(custom->ctrIDFromPageText, s.fromPage);
    setNumber(custom->ctrIDToPageText, s.toPage);
    return 0;
}

// Reads the controls into the pane's setting, brings the numbers into range, stores the record in
// the ticket and passes it to the bundle. It reads the controls rather than the process's record,
// so STPClose must first write the committed page range back to the fields.
std::int32_t STPSyncTicketFromPane(STPCustomContext* custom, LvPrintSession* session)
{
    std::int64_t ticket = 0;
    std::int32_t status = STPGetTicket(session, kSessionTicketKey, &ticket);
    if (status != 0) {
        return status;
    }
    STPPlugSetting& s = custom->setting;
    s.centre = boxValue(custom->ctrIDCenterCheckBox);
    s.autoRotate = boxValue(custom->ctrIDRotateCheckBox);
    s.leaveFiles = boxValue(custom->ctrIDSaveCheckBox);
    s.collate = boxValue(custom->ctrIDCollate);
    if (custom->ctrIDFormat != nullptr) {
        s.pageRangeMode = static_cast<std::uint8_t>(custom->ctrIDFormat->value());
    }
    // The page limit comes from the process's record, where setPrintSettings put it. With a limit
    // of 12, a to page of 40 becomes 12 and a from page of 0 or 40 becomes 1; copies outside 1 to
    // 99 become 1.
    const std::int32_t limit = gSTPOutputSetting().pageLimit;
    if (custom->ctrIDCopiesText != nullptr) {
        const long v = valueOf(custom->ctrIDCopiesText);
        s.copies = v >= 1 && v <= 99 ? static_cast<std::int32_t>(v) : 1;
    }
    if (custom->ctrIDToPageText != nullptr) {
        const long v = valueOf(custom->ctrIDToPageText);
        s.toPage = v >= 1 && v <= limit ? static_cast<std::int32_t>(v) : limit;
    }
    if (custom->ctrIDFromPageText != nullptr) {
        const long v = valueOf(custom->ctrIDFromPageText);
        s.fromPage = v >= 1 && v <= limit ? static_cast<std::int32_t>(v) : 1;
    }
    s.fitToPaper = boxValue(custom->ctrIDScaleCheckBox);
    status =
        session->ops->setTicketData(session, ticket, kTicketClient, kTicketKey, &s, sizeof s, 0);
    // The bundle is told even if the ticket refused the data; the caller learns of that from the
    // status.
    tellBundle(s, false);
    return status;
}

// ---- handlers ----

// The copies field's rule: 0-99 taken (0 as 1), anything else puts the copies back.
void STPCopiesHandle(STPCustomContext* custom)
{
    STPPlugSetting& g = gSTPOutputSetting();
    const long v = valueOf(custom->ctrIDCopiesText);
    if (v >= 0 && v < 100) {
        // The field itself is not rewritten here. This runs at each key release, so a field
        // emptied to type a new number stays empty while the record holds 1.
        g.copies = v == 0 ? 1 : static_cast<std::int32_t>(v);
    } else {
        custom->ctrIDCopiesText->setText(QString::number(g.copies));
    }
    tellBundle(g, false);
}

// While typing: a range is taken only when both ends are set and in order.
void STPPageRangeHandleEvent(STPCustomContext* custom)
{
    STPPlugSetting& g = gSTPOutputSetting();
    const long f = valueOf(custom->ctrIDFromPageText);
    const long t = valueOf(custom->ctrIDToPageText);
    // Half-typed numbers are left out of the record. With 5 in the from field and 12 being typed
    // into the to field, the first digit gives 1, which is below 5, and nothing changes; the
    // second gives 12 and the range 5 to 12 is taken.
    if (f != 0 && t != 0 && t >= f) {
        g.fromPage = static_cast<std::int32_t>(f);
        g.toPage = static_cast<std::int32_t>(t);
    }
    tellBundle(g, false);
}

// At closing: a from page above the to page prints from there to the last page.
void STPPageRangeHandle(STPCustomContext* custom)
{
    STPPlugSetting& g = gSTPOutputSetting();
    const long f = valueOf(custom->ctrIDFromPageText);
    const long t = valueOf(custom->ctrIDToPageText);
    // With a limit of 20, fields 9 and 4 give 9 to 20, while 4 and 9 stay as they are.
    if (f != 0 && t != 0) {
        g.fromPage = static_cast<std::int32_t>(f);
        // Here at least one field reads 0, so the from page can be larger only if the to page is
        // the empty one: 9 and nothing gives 9 to the limit. With no from page the recorded range
        // stays.
        g.toPage = f > t ? g.pageLimit : static_cast<std::int32_t>(t);
    } else if (f > t) {
        g.fromPage = static_cast<std::int32_t>(f);
        g.toPage = g.pageLimit;
    }
    tellBundle(g, false);
}

// Digits only, within the field's length and value limits; the arrows with Ctrl to the ends.
class PageNumKeyFilter final : public QObject
{
public:
    explicit PageNumKeyFilter(STPCustomContext* custom) : m_custom(custom) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (field == nullptr) {
            return false;
        }
        // The release comes after the field has taken the key, so the handlers read the finished
        // text. The event is passed on.
        if (event->type() == QEvent::KeyRelease) {
            keyUp(field);
            return false;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        const bool refused = !accepts(field, static_cast<QKeyEvent*>(event));
        // Accepting the override makes Qt send the key to the field as an ordinary key press
        // instead of running a shortcut. The real decision is made at that press, which is why
        // accepts moves the cursor and beeps only for KeyPress.
        if (event->type() == QEvent::ShortcutOverride) {
            // the dialog's Return, Escape and Tab come to the field, where they are refused
            event->accept();
            return false;
        }
        // Returning true keeps the key from the field, either because it was refused or because
        // accepts has already moved the cursor.
        return refused || m_handled;
    }

private:
    void keyUp(QLineEdit* field)
    {
        if (field == m_custom->ctrIDCopiesText) {
            STPCopiesHandle(m_custom);
        } else if (field == m_custom->ctrIDFromPageText || field == m_custom->ctrIDToPageText) {
            STPPageRangeHandleEvent(m_custom);
        }
    }

    // false: refused (with a beep unless a silent refusal); m_handled: consumed here.
    bool accepts(QLineEdit* field, QKeyEvent* key)
    {
        m_handled = false;
        const int objectId = field->objectName().toInt();
        long limit = 0;
        int maxLength = 0;
        if (objectId == kFromText || objectId == kToText) {
            // The from page is bounded by the recorded to page, the to page by the page limit.
            limit =
                objectId == kFromText ? gSTPOutputSetting().toPage : gSTPOutputSetting().pageLimit;
            // The number of digits in the limit: for 20, log10 is about 1.3, its floor 1, plus 1
            // gives 2; for 100 it gives 3. A limit of 0 or less has no logarithm to use, so the
            // length becomes 0 and no digit fits.
            maxLength = limit > 0 ? static_cast<int>(std::floor(std::log10(limit))) + 1 : 0;
        } else if (objectId == kCopiesText) {
            limit = 99;
            maxLength = 2;
        }
        // Other flags, such as the keypad one, are masked out so that they do not spoil the exact
        // comparisons below.
        const Qt::KeyboardModifiers mods =
            key->modifiers() &
            (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool command = mods == Qt::ControlModifier;
        const bool commandShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
        switch (key->key()) {
            case Qt::Key_Left:
                if (command || commandShift) {
                    if (key->type() == QEvent::KeyPress) {
                        // With Shift the selection is extended to the start; without it only the
                        // cursor moves.
                        field->home(commandShift);
                    }
                    m_handled = true;
                }
                return true;
            case Qt::Key_Right:
                if ((command || commandShift) && !field->text().isEmpty()) {
                    if (key->type() == QEvent::KeyPress) {
                        field->end(commandShift);
                    }
                    m_handled = true;
                }
                return true;
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Meta:
            case Qt::Key_Alt:
            case Qt::Key_AltGr:
            case Qt::Key_CapsLock:  // a modifier alone is no character
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Backspace:
            case Qt::Key_Delete:
                return true;
            default:
                break;
        }
        const QString text = key->text();
        // isDigit also accepts digits of other scripts, so the ASCII test is needed: valueOf reads
        // ASCII digits only.
        if (text.size() == 1 && text[0].isDigit() && text[0].unicode() < 0x80) {
            // Builds the text the field would have after the key and checks that, not the present
            // text. With a limit of 20, typing 5 after 2 gives 25 and is refused; with the 2
            // selected, the 5 replaces it and is taken.
            QString built = field->text();
            if (field->hasSelectedText()) {
                built.replace(field->selectionStart(), field->selectedText().size(), text);
            } else {
                built.insert(field->cursorPosition(), text);
            }
            if (built.size() > maxLength || built.toLong() > limit) {
                refuse(key);
                return false;
            }
            return true;
        }
        // Whatever is left is refused, letters and control characters alike.
        refuse(key);
        return false;
    }

    static void refuse(const QKeyEvent* key)
    {
        // One key can arrive as an override and then as a press; beeping only for the press gives
        // one sound.
        if (key->type() == QEvent::KeyPress) {
            beep();
        }
    }

    STPCustomContext* m_custom;
    bool m_handled = false;
};

void drawPreview(QWidget* pane, QPainter& painter)
{
    auto* self = static_cast<PreviewPane*>(pane);
    STPCustomContext* custom = self->custom;
    if (custom == nullptr || custom->ctrIDPreview == nullptr) {
        return;
    }
    // Tests the second hexadecimal digit from the right of the version value: 0x1035 shifted by
    // four bits is 0x103, whose last digit is 3.
    if (((lv::core::emulatedSystemVersion() >> 4) & 0xF) == 3 && pane->window() != nullptr) {
        pane->window()->setWindowTitle(qs(pluginText("PrintRelay")));
    }
    // in the parent's coordinates, where the frame lies
    painter.translate(-pane->pos());
    const QRect box = custom->ctrIDPreview->geometry();
    if (box.left() < 0 || box.top() < 0) {
        return;
    }
    painter.fillRect(box.adjusted(4, 4, -4, -4), Qt::white);
    // Without an image the white area is all that is drawn.
    if (!custom->preview || custom->preview->isNull()) {
        return;
    }
    const QRect r = previewPlacement(box, custom->preview->width(), custom->preview->height());
    // One pixel larger than the image on each side, so that a thin grey edge remains once the
    // image is drawn over it.
    painter.fillRect(r.adjusted(-1, -1, 1, 1), QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.8f));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(r, *custom->preview);
}

// Ties a box to one byte of the process's record through a member pointer. The pane's own setting
// is not touched; STPSyncTicketFromPane reads the box again for that. The connection is kept in
// helpHandler because STPRemoveHelpEventHandler breaks exactly those stored there.
void connectBox(STPPaneContext* pane, QCheckBox* box, std::uint8_t STPPlugSetting::*field,
                bool preview)
{
    pane->helpHandler.push_back(
        QObject::connect(box, &QCheckBox::toggled, [field, preview](bool on) {
            STPPlugSetting& g = gSTPOutputSetting();
            g.*field = on ? 1 : 0;
            tellBundle(g, preview);
        }));
}

// Runs at each STPOpen and is undone by STPRemoveHelpEventHandler at closing, so the connections
// do not pile up. All controls it connects must exist; the check comes before anything is
// allocated or connected.
std::int32_t STPInstallHelpEventHandler(STPPaneContext* pane)
{
    STPCustomContext* custom = pane->customContext;
    QWidget* window = pane->userPane;
    if (custom->ctrIDFormat == nullptr || custom->ctrIDScaleCheckBox == nullptr ||
        custom->ctrIDCenterCheckBox == nullptr || custom->ctrIDRotateCheckBox == nullptr ||
        custom->ctrIDSaveCheckBox == nullptr || custom->ctrIDCopiesText == nullptr ||
        custom->ctrIDFromPageText == nullptr || custom->ctrIDToPageText == nullptr ||
        custom->ctrIDUsepane == nullptr || custom->ctrIDCollate == nullptr) {
        return -30580;
    }
    if (window->window() != nullptr) {
        window->window()->setWindowTitle(qs(pluginText("PrintRelay")));
    }
    // The filter also becomes the parent of the help shortcut, so deleting the filter removes
    // both.
    auto* filter = new PageNumKeyFilter(custom);
    auto* help = new QShortcut(QKeySequence::HelpContents, window->window(),
                               [] { (void)lv::print::LocateHelpPage(kHelpPage, nullptr); });
    help->setParent(filter);
    pane->helpHandlerProc = filter;
    pane->helpHandler.push_back(
        QObject::connect(&custom->ctrIDFormat->group(), &QButtonGroup::idClicked, [custom](int id) {
            gSTPOutputSetting().pageRangeMode = static_cast<std::uint8_t>(id);
            custom->ctrIDFromPageText->setEnabled(id == 2);
            custom->ctrIDToPageText->setEnabled(id == 2);
        }));
    connectBox(pane, custom->ctrIDScaleCheckBox, &STPPlugSetting::fitToPaper, true);
    connectBox(pane, custom->ctrIDCenterCheckBox, &STPPlugSetting::centre, true);
    connectBox(pane, custom->ctrIDRotateCheckBox, &STPPlugSetting::autoRotate, true);
    connectBox(pane, custom->ctrIDSaveCheckBox, &STPPlugSetting::leaveFiles, true);
    // Collating is the one switch here that asks for no new preview image.
    connectBox(pane, custom->ctrIDCollate, &STPPlugSetting::collate, false);
    for (QLineEdit* field :
         {custom->ctrIDToPageText, custom->ctrIDCopiesText, custom->ctrIDFromPageText}) {
        field->installEventFilter(filter);
    }
    // The fields are filled from the process's record because the key handlers commit to it and
    // the filter takes the from page's limit from it.
    const STPPlugSetting& g = gSTPOutputSetting();
    setNumber(custom->ctrIDCopiesText, g.copies);
    setNumber(custom->ctrIDFromPageText, g.fromPage);
    setNumber(custom->ctrIDToPageText, g.toPage);
    return 0;
}

// May be called again without effect, which matters because both STPClose and STPTerminate call
// it: the list is then empty and the filter pointer null.
std::int32_t STPRemoveHelpEventHandler(STPPaneContext* pane)
{
    for (const QMetaObject::Connection& c : pane->helpHandler) {
        QObject::disconnect(c);
    }
    pane->helpHandler.clear();
    delete pane->helpHandlerProc;  // removes itself from the fields
    pane->helpHandlerProc = nullptr;
    return 0;
}

// Frees what makeStrings allocated and is stored in the array as its release function, so a
// receiver can free it without knowing how it was built.
void releaseStrings(LvStringArray* array)
{
    if (array == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < array->count; ++i) {
        std::free(array->items[i]);
    }
    std::free(array->items);
    std::free(array);
}

LvStringArray* makeStrings(const std::vector<std::string>& items)
{
    auto* array = static_cast<LvStringArray*>(std::calloc(1, sizeof(LvStringArray)));
    if (array == nullptr) {
        return nullptr;
    }
    array->release = &releaseStrings;
    // One slot more than needed: the list ends with a null pointer, and an empty list still asks
    // for a non-zero size, so null can only mean failure.
    array->items = static_cast<char**>(std::calloc(items.size() + 1, sizeof(char*)));
    if (array->items == nullptr) {
        std::free(array);
        return nullptr;
    }
    for (const std::string& item : items) {
        char* copy = static_cast<char*>(std::malloc(item.size() + 1));
        if (copy == nullptr) {
            releaseStrings(array);
            return nullptr;
        }
        std::memcpy(copy, item.c_str(), item.size() + 1);
        // The count grows only once a copy is in place, so releaseStrings can clean up a partly
        // filled array.
        array->items[array->count++] = copy;
    }
    return array;
}

// Turns the lookup's no-value marker into an empty optional, so that callers cannot show the
// marker as text.
std::optional<std::string> present(const char* key)
{
    std::string text = pluginText(key);
    if (text == lv::dest::kNoValue) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

// ---- state ----

STPPlugSetting& gSTPOutputSetting()
{
    static STPPlugSetting setting{};
    return setting;
}

SetPrintInfoFn& setPrintInfo()
{
    static SetPrintInfoFn callback = nullptr;
    return callback;
}

// A reference to the pointer, so that STPPrologue and STPTerminate can assign it. tellBundle uses
// it to find the pane that receives a preview.
STPPaneContext*& poutContext()
{
    static STPPaneContext* context = nullptr;
    return context;
}

void setPrintSettings(STPPlugSetting setting, SetPrintInfoFn callback)
{
    STPPlugSetting& g = gSTPOutputSetting();
    // The page limit is written after the copy, so the incoming to page decides it: a setting with
    // to page 12 bounds later page numbers at 12.
    lv::print::copyChoices(setting, &g);
    g.pageLimit = setting.toPage;  // the document's page count
    setPrintInfo() = callback;
}

void setBeepForTesting(std::function<void()> beep) { g_beep = std::move(beep); }

std::string pluginBundle()
{
    // Only success is cached. While the bundle is missing or its identifier differs, each call
    // looks again and returns an empty string.
    if (!g_bundleMade) {
        const fs::path bundle = lv::paths::bundlesDir() / "STPOutput.plugin";
        lv::plist::Value info;
        if (lv::plist::readFile(bundle / "Contents/Info.plist", &info) == 0 && info.isDict()) {
            const lv::plist::Value* id = info.find("CFBundleIdentifier");
            if (id != nullptr && id->asString() != nullptr && *id->asString() == kBundleId) {
                g_bundle = bundle.string();
                g_bundleMade = true;
            }
        }
    }
    return g_bundleMade ? g_bundle : std::string();
}

std::string pluginText(const char* key)
{
    return pluginBundle().empty() ? std::string(lv::dest::kNoValue)
                                  : lv::dest::getLocalString("Bundles/STPOutput.plugin", key);
}

// The returned pointer refers to the cached string, so it holds only until releaseCaches clears
// it.
const char* paneTitle()
{
    if (!g_titleMade) {
        g_title = pluginText("Custom Feature");
        g_titleMade = true;
    }
    return g_title.c_str();
}

void releaseCaches()
{
    g_title.clear();
    g_titleMade = false;
    g_bundle.clear();
    g_bundleMade = false;
}

QRect previewPlacement(const QRect& box, int w, int h)
{
    // A hidden or empty case gives an empty rectangle and also keeps the divisions below from
    // dividing by zero.
    if (box.left() < 0 || box.top() < 0 || w <= 0 || h <= 0) {
        return {};
    }
    const int bw = box.width();
    const int bh = box.height();
    const int bottom = box.top() + bh;  // the box's lower edge, y down
    int dw = 0;
    int dh = 0;
    int x = 0;
    int above = 0;  // from the box's lower edge up to the image's
    // Wide images take the box's width less 10 and are centred vertically. For the box at 250, 10
    // of 210 by 230 and an image of 400 by 200: dw is 200, dh 100, x 255, above (230 - 100 - 10) /
    // 2 + 5 = 65, and the top 240 - 65 - 100 = 75.
    if (w > h) {
        dw = bw - 10;
        dh = static_cast<int>(static_cast<double>(h) / w * dw);
        x = box.left() + 5;
        above = (bh - dh - 10) / 2 + 5;
    } else {
        // Other images take the box's height less 10. In the same box, 100 by 200 gives dh 220, dw
        // 110, x 250 + 45 + 5 = 300 and the top 240 - 5 - 220 = 15.
        dh = bh - 10;
        dw = static_cast<int>(static_cast<double>(w) / h * dh);
        x = box.left() + (bw - dw - 10) / 2 + 5;
        above = 5;
    }
    return QRect(x, bottom - above - dh, dw, dh);
}

// ---- operations ----

std::int32_t STPPrologue(void** context, std::uint32_t* creator, const char** kind,
                         const char** title, std::uint32_t* maxWidth, std::uint32_t* maxHeight)
{
    auto* pane = new (std::nothrow) STPPaneContext;
    if (pane == nullptr) {
        // A failed start also clears the process's context, so tellBundle cannot reach an earlier
        // pane through it.
        poutContext() = nullptr;
        return LV_PDE_NO_MEMORY;
    }
    pane->customContext = new (std::nothrow) STPCustomContext;
    if (pane->customContext == nullptr) {
        delete pane;
        poutContext() = nullptr;
        return LV_PDE_NO_MEMORY;
    }
    *context = pane;
    *creator = kCreator;
    *kind = kPaneKind;
    *title = paneTitle();
    // A missing text gives the fallback, and a text that reads as a number other than 0 gives that
    // number. A text that reads as 0 leaves the caller's value as it was.
    const auto sizeFrom = [](const char* key, std::uint32_t fallback, std::uint32_t* out) {
        const std::optional<std::string> text = present(key);
        if (!text) {
            *out = fallback;
            return;
        }
        const long v = std::strtol(text->c_str(), nullptr, 10);
        if (v != 0) {
            *out = static_cast<std::uint32_t>(v);
        }
    };
    sizeFrom("kSTPMaxV", 500, maxWidth);
    sizeFrom("kSTPMaxH", 260, maxHeight);
    // Published only once everything is set up; embedCustomControls later depends on it for the
    // first preview.
    poutContext() = pane;
    return 0;
}

std::int32_t STPInitialize(void* context, std::uint32_t* flags, void*, void* parentPane,
                           LvPrintSession* session)
{
    auto* pane = static_cast<STPPaneContext*>(context);
    if (pane == nullptr) {
        return LV_PDE_PARAM_ERR;
    }
    *flags = 0;
    // Kept before syncing because STPOpen puts the controls into this widget and fails without it.
    // The sync with 1 reads the ticket, so the setting is ready when they are built.
    pane->userPane = static_cast<QWidget*>(parentPane);
    return STPSync(context, session, 1);
}

std::int32_t STPSync(void* context, LvPrintSession* session, std::uint8_t reinitialize)
{
    auto* pane = static_cast<STPPaneContext*>(context);
    if (pane == nullptr) {
        return LV_PDE_PARAM_ERR;
    }
    // Exactly 1 means ticket to pane; any other value writes the pane to the ticket.
    return reinitialize == 1 ? STPSyncPaneFromTicket(pane->customContext, session)
                             : STPSyncTicketFromPane(pane->customContext, session);
}

std::int32_t STPOpen(void* context)
{
    auto* pane = static_cast<STPPaneContext*>(context);
    if (pane == nullptr || pane->userPane == nullptr) {
        return LV_PDE_PARAM_ERR;
    }
    // The controls are made once per pane; later openings only connect the handlers again. After a
    // failure the flag stays 0, so the next opening starts over.
    if (pane->initialized == 0) {
        QWidget* window = makePanelWindow();
        if (embedCustomControls(pane->customContext, window, pane->userPane) == 0) {
            pane->initialized = 1;
        }
        // The controls have been moved to the dialog's pane by now and survive this; only those
        // not moved are deleted with the window.
        delete window;
        if (pane->initialized == 0) {
            return -30580;
        }
    }
    return STPInstallHelpEventHandler(pane);
}

std::int32_t STPClose(void* context)
{
    auto* pane = static_cast<STPPaneContext*>(context);
    if (pane == nullptr) {
        return LV_PDE_PARAM_ERR;
    }
    // Pending numbers are committed while the controls are still connected, copies first and then
    // the range, and the handlers are removed last.
    STPCustomContext* custom = pane->customContext;
    if (custom->ctrIDCopiesText != nullptr) {
        STPCopiesHandle(custom);
    }
    if (custom->ctrIDFromPageText != nullptr && custom->ctrIDToPageText != nullptr) {
        STPPageRangeHandle(custom);
        // the fields show what was committed, so the ticket that follows stores the same range
        const STPPlugSetting& g = gSTPOutputSetting();
        setNumber(custom->ctrIDFromPageText, g.fromPage);
        setNumber(custom->ctrIDToPageText, g.toPage);
    }
    return STPRemoveHelpEventHandler(pane);
}

// Collects titles and values in matching pairs. The numbers come from the process's record, while
// collating, the range mode and the switches come from the pane's setting. A missing title text
// ends it with 1, and STPGetSummary then hands out no arrays.
std::int32_t STPGetSummaryText(const STPCustomContext& custom, std::vector<std::string>* titles,
                               std::vector<std::string>* values)
{
    STPPlugSetting& g = gSTPOutputSetting();
    const STPPlugSetting& s = custom.setting;
    std::int32_t status = 0;
    const std::optional<std::string> copiesTitle = present("Copies");
    if (!copiesTitle) {
        return 1;
    }
    if (s.copies == 0) {
        g.copies = 1;
    }
    // For 3 copies the value is "3", and with collating on the local word follows after a comma.
    std::string copies = std::to_string(g.copies);
    if (s.collate == 1) {
        const std::optional<std::string> collated = present("Collated");
        if (!collated) {
            return 1;
        }
        copies += "," + *collated;
    }
    titles->push_back(*copiesTitle);
    values->push_back(copies);

    const std::optional<std::string> rangeTitle = present("Page Range");
    if (!rangeTitle) {
        return 1;
    }
    std::optional<std::string> range;
    if (s.pageRangeMode == 1) {
        range = present("All");
    } else if (const std::optional<std::string> format = present("From to")) {
        range =
            lv::plat::fillFormat(*format, {std::to_string(g.fromPage), std::to_string(g.toPage)});
    }
    if (range) {
        titles->push_back(*rangeTitle);
        values->push_back(*range);
    } else {
        // The range row is left out and the switches are still gone through, but the status makes
        // STPGetSummary return without arrays.
        status = LV_PDE_NO_MEMORY;
    }
    const std::pair<const char*, std::uint8_t> switches[] = {{"AScale", s.fitToPaper},
                                                             {"ARotate", s.autoRotate},
                                                             {"ACenter", s.centre},
                                                             {"Leave files", s.leaveFiles}};
    for (const auto& [key, on] : switches) {
        const std::optional<std::string> title = present(key);
        if (!title) {
            return 1;
        }
        const std::optional<std::string> value = present(on != 0 ? "On" : "Off");
        // A missing On or Off text drops the whole row, so titles and values stay equally long.
        if (value) {
            titles->push_back(*title);
            values->push_back(*value);
        }
    }
    return status;
}

std::int32_t STPGetSummary(void* context, LvStringArray** titles, LvStringArray** values)
{
    auto* pane = static_cast<STPPaneContext*>(context);
    *titles = nullptr;
    *values = nullptr;
    if (pane == nullptr) {
        return LV_PDE_PARAM_ERR;
    }
    std::vector<std::string> t;
    std::vector<std::string> v;
    const std::int32_t status = STPGetSummaryText(*pane->customContext, &t, &v);
    if (status != 0) {
        return status;
    }
    *titles = makeStrings(t);
    if (*titles != nullptr) {
        *values = makeStrings(v);
    }
    return 0;
}

std::int32_t STPTerminate(void* context, std::int32_t)
{
    auto* pane = static_cast<STPPaneContext*>(context);
    if (pane == nullptr) {
        return 0;
    }
    // First of all, since the connections and the key filter hold the custom context that is
    // deleted below.
    const std::int32_t status = STPRemoveHelpEventHandler(pane);
    if (pane->customContext != nullptr && pane->customContext->ctrIDUsepane != nullptr) {
        // The preview widget belongs to the dialog's pane and may outlive this context; with null
        // it paints nothing instead of reading freed memory.
        static_cast<PreviewPane*>(pane->customContext->ctrIDUsepane)->custom = nullptr;
    }
    delete pane->customContext;
    // Cleared only if it still points here, because another STPPrologue may have published its own
    // pane since.
    if (poutContext() == pane) {
        poutContext() = nullptr;
    }
    delete pane;
    return status;
}

}  // namespace lv::stpoutput
