// The print-dialog extension's pane: the destination's copies-and-pages controls (copies,
// collation, all pages or a range, fit to paper, centring, automatic rotation, keeping the
// scanned files) with a preview of the first page, kept in step with the print bundle through
// its callback and stored in the print settings ticket. Main thread; one dialog at a time.
#pragma once

#include "lvdest/PrintDialogExtensionApi.h"
#include "lvprint/STPPlugSetting.h"

#include <QMetaObject>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QImage;
class QLabel;
class QLineEdit;
class QObject;
class QShortcut;
class QWidget;

namespace lv::stpoutput {

using lv::print::STPPlugSetting;

/// The print bundle's callback: applies the record to its print view and, when `preview` is
/// not null, stores there a new image (a QImage the pane then owns) of the first page. 0.
using SetPrintInfoFn = std::int32_t (*)(STPPlugSetting setting, void** preview);

inline constexpr const char* kTicketKey = "jp.co.orv.Lumivane.STPSetting";
inline constexpr const char* kTicketClient = "jp.co.orv.Lumivane.STPPDE";
inline constexpr const char* kSessionTicketKey = "PMPrintSettingsTicket";
inline constexpr const char* kPaneKind = "com.apple.print.pde.CopiesAndPagesKind";
inline constexpr std::uint32_t kCreator = 0x50524458;  // 'PRDX'

/// The controls by id (their object names are the ids).
enum ControlId : int
{
    kCopiesCaption = 3001,
    kCopiesText = 3002,
    kCollate = 3003,
    kFormat = 3004,
    kFromText = 3005,
    kToLabel = 3006,
    kToText = 3007,
    kScale = 3008,
    kCenter = 3011,
    kRotate = 3012,
    kSave = 3013,
    kPreviewFrame = 3014,
    kPreviewPane = 3015,
};

class RadioGroup;

/// The pane's own controls, record and preview.
struct STPCustomContext
{
    QLabel* ctrIDCopies = nullptr;
    QLineEdit* ctrIDCopiesText = nullptr;
    QCheckBox* ctrIDCollate = nullptr;
    RadioGroup* ctrIDFormat = nullptr;
    QLineEdit* ctrIDFromPageText = nullptr;
    QLabel* ctrIDToPageLabel = nullptr;
    QLineEdit* ctrIDToPageText = nullptr;
    QCheckBox* ctrIDScaleCheckBox = nullptr;
    QCheckBox* ctrIDCenterCheckBox = nullptr;
    QCheckBox* ctrIDRotateCheckBox = nullptr;
    QCheckBox* ctrIDSaveCheckBox = nullptr;
    QFrame* ctrIDPreview = nullptr;
    QWidget* ctrIDUsepane = nullptr;
    STPPlugSetting setting{};
    std::unique_ptr<QImage> preview;
};

/// One per prologue.
struct STPPaneContext
{
    QWidget* userPane = nullptr;
    std::vector<QMetaObject::Connection> helpHandler;  // the handlers installed at opening
    QObject* helpHandlerProc = nullptr;                // the key filter and help shortcut
    STPCustomContext* customContext = nullptr;
    std::uint8_t initialized = 0;
};

/// Process-wide state.
STPPlugSetting& gSTPOutputSetting();
SetPrintInfoFn& setPrintInfo();
STPPaneContext*& poutContext();

/// The exported setPrintSettings: the record kept with its to page as the page limit.
void setPrintSettings(STPPlugSetting setting, SetPrintInfoFn callback);

/// The dialog-extension operations.
std::int32_t STPPrologue(void** context, std::uint32_t* creator, const char** kind,
                         const char** title, std::uint32_t* maxWidth, std::uint32_t* maxHeight);
std::int32_t STPInitialize(void* context, std::uint32_t* flags, void* reference, void* parentPane,
                           LvPrintSession* session);
std::int32_t STPSync(void* context, LvPrintSession* session, std::uint8_t reinitialize);
std::int32_t STPGetSummary(void* context, LvStringArray** titles, LvStringArray** values);
std::int32_t STPOpen(void* context);
std::int32_t STPClose(void* context);
std::int32_t STPTerminate(void* context, std::int32_t status);

/// The summary pairs; 0, 1 (a title or the copies value missing) or -9530 (a pair left out).
std::int32_t STPGetSummaryText(const STPCustomContext& custom, std::vector<std::string>* titles,
                               std::vector<std::string>* values);

/// Where the preview image goes in the frame `box` (widget coordinates, y down); empty when
/// the box has a negative edge.
QRect previewPlacement(const QRect& box, int imageWidth, int imageHeight);

/// The pane title ("Custom Feature", localized), cached until releaseCaches().
const char* paneTitle();
/// Drops the cached title and bundle (the last interface object released).
void releaseCaches();
/// The plug-in's folder (Bundles/STPOutput.plugin) when its Info.plist names it
/// "jp.co.orv.Lumivane.STPPDE"; empty otherwise.
std::string pluginBundle();
/// The plug-in's localized text of `key` (kNoValue when missing).
std::string pluginText(const char* key);

/// The refusal sound of the number fields (the system beep unless a test installs another;
/// empty restores it).
void setBeepForTesting(std::function<void()> beep);

}  // namespace lv::stpoutput
