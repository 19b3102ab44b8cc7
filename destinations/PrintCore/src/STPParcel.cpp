// The print destination's principal object.
#include "lvprint/STPParcel.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/MainLoop.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvprint/PrintAlerts.h"
#include "lvprint/PrintFiles.h"
#include "lvprint/STPPlugSetting.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>
#include <new>
#include <system_error>

namespace lv::print {

namespace {

// Takes a print run from the files it is handed to a reported return code. initial wraps runEntry,
// which opens the settings window or else checks the files, turns JPEGs into PDFs and, when asked
// to print, gives the engine this object. printFinished and showDeleteFileMessage settle what
// becomes of the scans, and closeSTPPanel tidies up and sends the code. They share the settings
// behind clPlistInfo, the choices in gPlugSetting, and two file lists: m_arrPrintFileArray to
// print and m_arrOriginFile for the JPEGs it was made from.
void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

// No settings object, no key and a value that is not a 32-bit integer all give an empty result, so
// comparing it with 2 is simply false.
std::optional<std::int32_t> launchModeOf(const std::shared_ptr<STPPlistInfo>& info)
{
    if (!info) {
        return std::nullopt;
    }
    std::optional<lv::plist::Value> mode = info->getConfigForKey(kLaunchModeKey);
    std::int32_t value = 0;
    if (!mode || !mode->toInt32(&value)) {
        return std::nullopt;
    }
    return value;
}

void exceptionAlert(const char* name) { (void)printAlert(name, {localText("OK")}); }

}  // namespace

STPPlugSetting& gPlugSetting()
{
    static STPPlugSetting setting{};
    return setting;
}

// The callback given to m_zarerAror captures this, so the object must stay at one address for as
// long as that member can call it.
STPParcel::STPParcel(const LvDestinationHost* host, std::unique_ptr<PrintEngine> engine,
                     PrintHost program)
    : m_engine(std::move(engine)),
      m_program(std::move(program)),
      m_zarerAror(kPrintRelayBundleId, [this] { terminateHost(); })
{
    // A table whose size field is smaller than the structure is not copied, since the copy would
    // read past its end. terminate and postNotification are tested for null before use.
    if (host != nullptr && host->size >= sizeof(LvDestinationHost)) {
        m_host = *host;
    }
}

STPParcel::~STPParcel()
{
    lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    // The open-panel observer captures this; left registered, a later kOpenPrintPanel post would
    // call into a destroyed object.
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
}

int STPParcel::initial(const std::vector<std::string>& files, int opWnd, bool withWindowRef,
                       void** windowRef)
{
    try {
        return runEntry(files, opWnd, withWindowRef, windowRef);
    } catch (const std::exception& e) {
        exceptionAlert(e.what());
    } catch (...) {
        exceptionAlert("unknown exception");
    }
    // An exception skips the report at the end of runEntry, so it is made here.
    closeSTPPanel(1);
    return kExceptionErr;
}

int STPParcel::runEntry(const std::vector<std::string>& files, int opWnd, bool withWindowRef,
                        void** windowRef)
{
    // Bound by reference, so the assignment below replaces the settings object that the other
    // methods fetch through clPlistInfo.
    std::shared_ptr<STPPlistInfo>& info = clPlistInfo();
    info = std::make_shared<STPPlistInfo>(m_program);
    (void)info->setPlistPath(printSettingsPath(m_program, gbLaunchFromLv()));
    (void)info->readPlistConfig();
    // Has to follow readPlistConfig, because the reset may take its save-file value from the
    // dictionary loaded there.
    if (!info->readSettingPlistConfig()) {
        (void)info->resetSettingPlistConfig();
    }

    int result = 0;
    // 0 only opens the settings window and ignores files; 1 checks, converts and prints. Any other
    // value is checked and converted too, but stops before runSTP.
    if (opWnd == 0) {
        result = withWindowRef ? runSTPConfig(windowRef) : runSTPConfig();
    } else {
        // Listening starts before the files are checked, because even a missing file leads to
        // closeSTPPanel, which reports through m_zarerAror in launch mode 2.
        if (opWnd == 1 && launchModeOf(info) == 2) {
            (void)m_zarerAror.listen();
        }
        m_arrPrintFileArray.clear();
        for (const std::string& file : files) {
            std::error_code ec;
            // The first missing file ends the loop: with a, b, c and no b, the list holds only a
            // and the result is kFilePathErr.
            if (!fs::exists(file, ec)) {
                (void)printAlert(lv::plat::fillFormat(localText("NOIMAGEINFO"), {file}),
                                 {localText("OK")});
                result = kFilePathErr;
                break;
            }
            m_arrPrintFileArray.push_back(file);
        }
        // An empty list passes the loop without an error, and front() below must not be called on
        // it.
        if (result == 0 && m_arrPrintFileArray.empty()) {
            result = kParamErr;
        }
        if (result == 0) {
            // The first file alone decides the type for the whole run.
            m_nPrintFileType = getFileType(m_arrPrintFileArray.front());
            if (!loadConvertingWindow()) {
                // without its window the run cannot go on; it still reports, so a
                // PrintRelay the Zarer Aror started does not wait for ever
                log("STPConvertingWndNIB Load error");
                closeSTPPanel(1);
                return 0;
            }
            // Kept apart because conversion changes m_nPrintFileType to kFilePdf; the origin type
            // still tells the later clean-up that the scans are in m_arrOriginFile.
            m_iOriginFileType = m_nPrintFileType;
            if (m_nPrintFileType == kFileJpeg) {
                result = convertReceivedJpegs(withWindowRef);
            }
            if (result == 0 && opWnd == 1) {
                if (m_nPrintFileType != kFileOther) {
                    result = runSTP();
                } else {
                    // nothing it can print: it still reports, so that PrintRelay ends
                    log("[initial]:the first file is neither JPEG nor PDF");
                    closeSTPPanel(1);
                }
            }
        }
    }
    // Nothing is reported here for 0: after runSTP, printFinished and showDeleteFileMessage call
    // closeSTPPanel themselves.
    if (result != 0) {
        // after the full-disk question the user has settled what becomes of the scans (Yes
        // deleted them): 0, so that the Zarer Aror does not come back offering them
        closeSTPPanel(result == kConvertDiskFull && !withWindowRef ? 0 : 1);
    }
    return result;
}

int STPParcel::convertReceivedJpegs(bool withWindowRef)
{
    m_arrOriginFile = m_arrPrintFileArray;
    showConvertSessionWnd();
    std::vector<std::string> pdfs;
    const int rc = convertJPG2PDF(m_arrOriginFile, &pdfs);
    closeConvertSessionWnd();
    // Stored before rc is tested, so that after a failed conversion closeSTPPanel can hand the
    // PDFs listed so far to deleteTempFileFromJPG.
    m_arrPrintFileArray = pdfs;
    if (rc == 0) {
        m_nPrintFileType = kFilePdf;
        return 0;
    }
    log("JPG2PDF Convert Error");
    if (rc == kConvertDiskFull) {
        if (!withWindowRef) {
            const std::string message = localText("DISK_VOLUME_TOO_LITTLE") + "\n" +
                                        localText("ENSURE_VOLUME") + "\n" +
                                        localText("DELETEFILES");
            // Only Yes deletes the scans. Either answer leaves rc at kConvertDiskFull, which
            // runEntry then reports as 0.
            if (printAlert(message, {localText("Yes"), localText("No")}, true) ==
                lv::dest::kAlertDefault) {
                (void)deleteFiles(m_arrOriginFile);
            }
        } else {
            (void)printAlert(localText("Delete unnecessary files and secure enough disk space."),
                             {localText("OK")});
        }
    }
    return rc;
}

int STPParcel::runSTP()
{
    try {
        // runEntry has already filled this in; the branch serves a call made without it. The path
        // is set first because resetPlistConfig writes the defaults to it at once.
        if (!clPlistInfo()) {
            clPlistInfo() = std::make_shared<STPPlistInfo>(m_program);
            (void)clPlistInfo()->setPlistPath(printSettingsPath(m_program, gbLaunchFromLv()));
            (void)clPlistInfo()->resetPlistConfig();
        }
        m_engine->runPlugIn(*this);
        return 0;
    } catch (const std::exception& e) {
        // Anything not derived from std::exception passes on, to the catch-all in initial when
        // runEntry made the call.
        exceptionAlert(e.what());
    }
    return kExceptionErr;
}

// The order matters: the choices are saved first, the scans are deleted while both lists are
// intact, and closeSTPPanel comes last because it rearranges the lists and may end the program.
void STPParcel::printFinished()
{
    const STPPlugSetting& choice = gPlugSetting();
    const std::shared_ptr<STPPlistInfo>& info = clPlistInfo();
    info->setPlistConfig(lv::plist::Value(choice.autoRotate == 1 ? 1 : 0), kAutoRotateKey);
    info->setPlistConfig(lv::plist::Value(choice.centre == 1 ? 1 : 0), kCenteringKey);
    info->setPlistConfig(lv::plist::Value(choice.leaveFiles == 1 ? 1 : 0), kSaveFileKey);
    info->setPlistConfig(lv::plist::Value(choice.fitToPaper != 0 ? 1 : 0), kMagnificationKey);
    (void)info->savePlistConfig();
    (void)info->saveSettingPlistConfig();
    if (choice.leaveFiles == 0) {
        deleteScannedFiles();
    }
    closeSTPPanel(0);
}

// After a JPEG run the print list names the converted PDFs, so the scans are taken from
// m_arrOriginFile. Must run before closeSTPPanel, which empties that list.
void STPParcel::deleteScannedFiles()
{
    (void)deleteFiles(m_iOriginFileType == kFileJpeg ? m_arrOriginFile : m_arrPrintFileArray);
}

void STPParcel::showDeleteFileMessage()
{
    // Registered once per object, however often Cancel brings the user back here.
    if (!m_observingOpenPanel) {
        m_observingOpenPanel = true;
        lv::plat::NotificationCenter::defaultCenter().addObserver(
            this, kOpenPrintPanel, nullptr,
            [this](const lv::plat::Notification&) { m_engine->openSTPPanel(*this); });
    }
    const std::optional<std::int32_t> mode = launchModeOf(clPlistInfo());
    // In launch mode 2, or when the mode cannot be read, no question is asked and the scans stay.
    if (!mode || *mode == 2) {
        closeSTPPanel(1);
        return;
    }
    if (lv::plat::MainLoop::ending()) {
        // the program is ending (a SIGTERM): nobody closed the print panel, nobody can answer,
        // and its Cancel would only bring the panel back; the scanned files stay
        log("[showDeleteFileMessage]:the program is ending; the scanned files are kept");
        closeSTPPanel(1);
        return;
    }
    const std::vector<std::string>& scanned =
        m_iOriginFileType == kFileJpeg ? m_arrOriginFile : m_arrPrintFileArray;
    const std::string folder =
        scanned.empty() ? std::string() : fs::path(scanned.front()).parent_path().string();
    const std::string message =
        localText("Scanned document files are saved in the following folder.") + "\n" + folder +
        "\n" + localText("Do you want to delete the scanned document files?");
    switch (printAlert(message, {localText("Yes"), localText("No"), localText("Cancel")}, true)) {
        case lv::dest::kAlertDefault:
            (void)checkFilesExist(m_arrPrintFileArray);
            deleteScannedFiles();
            closeSTPPanel(1);
            break;
        case lv::dest::kAlertAlternate:
            (void)checkFilesExist(m_arrPrintFileArray);
            closeSTPPanel(1);
            break;
        default:
            // Cancel, or any unexpected answer, reports nothing: the observer registered above
            // opens the panel again and the run goes on with both lists unchanged.
            lv::plat::NotificationCenter::defaultCenter().post({kOpenPrintPanel, nullptr, nullptr});
            break;
    }
}

void STPParcel::closeSTPPanel(int code)
{
    // Removes the converted PDFs and puts the scans back as the print list. Clearing
    // m_arrOriginFile makes this happen once: a second call would otherwise pass the scans
    // themselves to deleteTempFileFromJPG.
    if (m_iOriginFileType == kFileJpeg && !m_arrOriginFile.empty()) {
        if (!deleteTempFileFromJPG(m_arrPrintFileArray)) {
            log("TemporaryItem Folder Delete Error");
        }
        m_arrPrintFileArray = m_arrOriginFile;
        m_arrOriginFile.clear();
    }
    m_reportedCode = code;
    const bool printRelay = lv::dest::sameIgnoringCase(m_program.bundleId, kPrintRelayBundleId);
    // report is called only for PrintRelay in launch mode 2. When it returns false, the run falls
    // back to the broadcast below and ends the program itself.
    if (printRelay && launchModeOf(clPlistInfo()) == 2 && m_zarerAror.report(code)) {
        return;  // the Zarer Aror's answer ends PrintRelay
    }
    // the report goes out all the same, for whoever follows the run
    const lv::plist::Dict info{{"bundleID", lv::plist::Value(kPrintRelayBundleId)},
                               {"Return code", lv::plist::Value(code)}};
    const bool reported = lv::plat::DistributedNotificationCenter::defaultCenter().post(
        kApplicationReturnCode, "", &info);
    if (!printRelay) {
        return;  // the manager goes on
    }
    if (!reported) {
        log("[closeSTPPanel]:no session bus; nobody can answer");
    }
    terminateHost();
}

void STPParcel::terminateHost()
{
    if (m_host.terminate != nullptr) {
        m_host.terminate(m_host.context);
    }
}

bool STPParcel::makeConfigController()
{
    m_clConfigController = std::make_unique<STPConfigWindowController>(
        [this](const char* name, const char* object) { postLocal(name, object); }, m_program);
    return m_clConfigController != nullptr;
}

int STPParcel::runSTPConfig()
{
    if (!makeConfigController()) {
        return kNibLoadErr;
    }
    (void)m_clConfigController->showWindow();
    if (QWidget* w = m_clConfigController->window()) {
        w->setWindowModality(Qt::ApplicationModal);  // above the other windows, as a panel
    }
    return 0;
}

// A null windowRef is accepted: the window is shown all the same. Unlike the overload above, this
// one leaves the window's modality alone.
int STPParcel::runSTPConfig(void** windowRef)
{
    if (!makeConfigController()) {
        return kNibLoadErr;
    }
    (void)m_clConfigController->showWindow();
    if (windowRef != nullptr) {
        *windowRef = m_clConfigController->window();
    }
    return 0;
}

void STPParcel::releaseWndController() { m_clConfigController.reset(); }

void STPParcel::postLocal(const char* name, const char* object)
{
    // Without a host callback the notification stays in this process and object is dropped.
    if (m_host.postNotification == nullptr) {
        lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, nullptr});
        return;
    }
    std::string xml;
    const bool withObject = object != nullptr && *object != '\0';
    if (withObject &&
        lv::plist::toXml(lv::plist::Value(lv::plist::Dict{{"object", lv::plist::Value(object)}}),
                         &xml) != 0) {
        xml.clear();
    }
    // A missing or empty object goes out as null with size 0. If toXml failed, the host gets an
    // empty string instead, so the notification is still sent.
    m_host.postNotification(m_host.context, name, withObject ? xml.c_str() : nullptr, xml.size());
}

bool STPParcel::loadConvertingWindow()
{
    if (m_convertWnd) {
        return true;
    }
    try {
        auto window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
        window->setObjectName("STPConvertingWnd");
        window->setWindowTitle(QString::fromStdString(localText("PrintRelay")));
        auto* layout = new QVBoxLayout(window.get());
        // Adding the label and the bar to the layout makes them children of the window, which
        // deletes them; these members must not be deleted separately.
        m_convertTextF = new QLabel;
        m_convertPI = new QProgressBar;
        m_convertPI->setRange(0, 0);  // running without a known end
        m_convertPI->setMinimumWidth(320);
        layout->addWidget(m_convertTextF);
        layout->addWidget(m_convertPI);
        // Set last, so the early return at the top never takes a half-built window for a finished
        // one.
        m_convertWnd = std::move(window);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void STPParcel::showConvertSessionWnd()
{
    if (!loadConvertingWindow()) {
        return;
    }
    m_convertTextF->setText(QString::fromStdString(localText("CONVERT_JPG_TO_PDF")));
    m_convertWnd->adjustSize();
    m_convertWnd->show();
    m_convertWnd->raise();
    QApplication::processEvents();  // painted before the conversion holds the loop
}

void STPParcel::closeConvertSessionWnd()
{
    if (m_convertWnd) {
        // Only hidden, so the next conversion reuses the same window.
        m_convertWnd->hide();
    }
}

}  // namespace lv::print
