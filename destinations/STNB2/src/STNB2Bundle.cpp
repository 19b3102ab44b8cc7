// The note document destination's run.
//
// Contents
//   initial()          settings window (opWnd 0) or the run's set-up (opWnd 1)
//   isNeedExeOCR()     whether the manager's files still need recognition
//   convertJPG2PDF()   JPEG files to one-page PDF files, PDF files copied, one new folder
//   beginOCR()         the size question and the recognition
//   finishSTNB2()      the hand-over to the note application on a worker thread
//   close()            the delete question, the report to the Zarer Aror, the end
//
// Notes
//   (1) Workers never show a window: their results come back to the main thread as queued
//       tasks, which show the messages and close the run.
//   (2) Conversion and recognition write into folders of their own, made exclusively, so
//       removing one run's converted files never touches the recognised ones.
//   (3) Working files are removed only once the importer has exited.
#include "lvstnb2/STNB2Bundle.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/JpegPdf.h"
#include "lvdestcommon/NoteHandOver.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/MainLoop.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/OsErrors.h"
#include "lvplat/SysLog.h"
#include "lvplat/Volume.h"
#include "lvstnb2/STNB2ConfigWndController.h"
#include "lvstnb2/STNB2Windows.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lv::stnb2 {

namespace fs = std::filesystem;

namespace {

// Takes a list of files through conversion, recognition and hand-over, each stage starting the
// next. setUp() checks the files and either queues beginOCR() or starts a worker that converts
// first; beginOCR() then goes through recognition or straight to finishSTNB2(). m_arrFinalDocURL
// carries the files of the current stage, while m_arrHasConvert2PDFURL and m_arrOCRDocURL list
// working files to remove. Conversion and import share m_worker, so the first has to be joined
// before the second begins. Tasks that use the bundle on the main thread look at m_alive first,
// and close() ends the run.
constexpr const char* kWorkingFolder = "NoteRelay";

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

std::string lower(std::string s)
{
    // tolower() is undefined for negative values, so each character passes through unsigned char;
    // bytes above 127 in a file name would otherwise break the rule.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string extensionOf(const fs::path& p)
{
    // extension() keeps the dot: "scan.JPG" gives ".JPG" and comes back as "JPG", while a name
    // without an extension gives an empty string. Case is left alone, so comparisons go through
    // lower().
    const std::string e = p.extension().string();
    return e.empty() ? e : e.substr(1);
}

bool isJpeg(const fs::path& p) { return lower(extensionOf(p)) == "jpg"; }

bool fileExists(const fs::path& p)
{
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as absent.
    return fs::exists(p, ec);
}

// Room for factor x the file's size on the volume of the folder written to.
bool enoughSpace(const fs::path& file, double factor, const fs::path& folder)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // The check refuses only when both the size and the free space are known. If either is
    // unavailable the run goes on, and a shortage is left to the write itself.
    if (ec) {
        log("fileVol calculate error!");
        return true;
    }
    std::uint64_t free = 0;
    if (lv::plat::volumeInfo().freeBytes(folder, &free) != 0) {
        return true;
    }
    // A 3 MB file with factor 2.0 needs 6 MB free, and exactly 6 MB is enough.
    return static_cast<double>(size) * factor <= static_cast<double>(free);
}

// The comment segment's text, read as Mac OS Roman; empty when there is none.
std::string createJPGCommentWithPath(const fs::path& jpeg)
{
    std::vector<std::uint8_t> bytes;
    // An unreadable file gives the same empty text as one without a comment, so this step never
    // fails the conversion by itself.
    if (lv::dest::ReadScanTempFile(jpeg, &bytes, 0) != 0) {
        return {};
    }
    const std::optional<std::string> comment = lv::dest::jpegCommentBytes(bytes);
    return comment ? lv::dest::macRomanToUtf8(*comment) : std::string();
}

// Tests the input, the folder and the room before writing, so that these causes get codes of their
// own and are not lost in the general write failure, which ends as -20. The comment text of the
// JPEG is passed in as the creator.
std::int32_t convertSingleJPG(const fs::path& jpeg, const fs::path& pdf, const std::string& creator)
{
    if (!fileExists(jpeg)) {
        log("OriginJPG not Exist");
        return -43;
    }
    if (!fs::is_directory(pdf.parent_path())) {
        log("DestPDFFolder not Exist");
        return -120;
    }
    if (!enoughSpace(jpeg, 2.0, pdf.parent_path())) {
        log("Disk Full");
        return kDiskFull;
    }
    switch (lv::dest::writeJpegAsPdf(jpeg, pdf, creator)) {
        case lv::dest::JpegPdfStatus::Ok:
            return 0;
        case lv::dest::JpegPdfStatus::Missing:
            return -43;
        case lv::dest::JpegPdfStatus::Unreadable:
            log("CGImageRef Creation Error");
            return -108;
        case lv::dest::JpegPdfStatus::NoMemory:
            log("bytes Create Error");
            return -108;
        case lv::dest::JpegPdfStatus::WriteFailed:
            // Leaves the switch for the shared ending below, which also takes a status outside the
            // listed ones.
            break;
    }
    log("CGContext Create Error");
    return -20;
}

}  // namespace

// May change the record as well as read it: kCancelPDFs set here is passed on to the recognizer by
// setConfigValue(), so this has to run before doRecognize().
bool isNeedExeOCR(STNB2SettingInfo& record)
{
    auto& f = record.field;
    if (f[kOCROn] == 0) {
        return false;
    }
    if (f[kManagerOCR] == 0) {
        return true;
    }
    // True when the manager read first pages only (1) but this run wants all pages (0). With
    // kSplitPageNum 0 and kPDFPages 3 that calls for recognition; with kPDFPages 1 nothing was
    // left unread, and kCancelPDFs decides.
    const bool pagesAgain = f[kManagerPageMode] == 1 && f[kPageMode] == 0;
    if (f[kSplitPageNum] == 0) {
        if (f[kPDFPages] > 1 && pagesAgain) {
            return true;
        }
    } else if (f[kSplitPageNum] >= 2 && pagesAgain) {
        f[kCancelPDFs] = 1;  // the first pages of every file were all the manager read
        return true;
    }
    // A kSplitPageNum of 1 ends here even when pagesAgain is true.
    return f[kCancelPDFs] > 0;
}

// Only picks the text key and its arguments; showing them is left to showErrorMsg(). A code
// without wording of its own falls to the default, so -50 gives PROGRAM_ERR_MSG with "-50".
Message messageFor(std::int32_t code, const std::string& missing, const std::string& firstExt)
{
    switch (code) {
        case 7:
            return {"FAIL_TO_INIT_OCR_ENGINE", {"7"}};
        case kDiskFull:
            return {"DISK_VOLUME_TOO_LITTLE", {}};
        case kTooLargeQuestion:
            return {"FILE_SIZE_EXCEED_OCR_MAX_SIZE", {}};
        case kFileMissing: {
            // The missing file may be a working PDF the user has never seen, so the name gets the
            // first input's extension: "/tmp/x/scan1.pdf" with firstExt "jpg" is shown as
            // "scan1.jpg".
            fs::path name = fs::path(missing).filename();
            if (!firstExt.empty()) {
                name.replace_extension(firstExt);
            }
            return {"FILE_NOT_EXIST", {name.string()}};
        }
        case kLaunchFailed:
            return {"LAUNCH_APP_FAIL", {}};
        case kNoNoteApplication:
            return {"NO_NOTE_APPLICATION", {}};
        case kCheckFilesError:
            return {"CHECK_FILES_ERROR", {}};
        default:
            return {"PROGRAM_ERR_MSG", {std::to_string(code)}};
    }
}

STNB2Bundle::STNB2Bundle(const LvDestinationHost* host, STNB2Services services)
    : m_services(std::move(services)), m_report(kNoteRelayBundleId, [this] { terminateHost(); })
{
    // A host structure smaller than the one known here is ignored as a whole, because its later
    // members could not be read. The callbacks are therefore tested for null before use.
    if (host != nullptr && host->size >= sizeof(LvDestinationHost)) {
        m_host = *host;
    }
}

// Clears the flag before joining, so that a task already queued, or one the worker still posts,
// finds it false and leaves the object alone. The join is needed because the worker itself uses
// this object.
STNB2Bundle::~STNB2Bundle()
{
    *m_alive = false;
    if (m_worker.joinable()) {
        m_worker.join();
    }
    unRegisterNotification();
}

lv::plat::AlertPort& STNB2Bundle::alerts()
{
    // A port given in the services takes precedence over the platform's own.
    return m_services.alerts != nullptr ? *m_services.alerts : lv::plat::alertPort();
}

// For a run, 0 means only that it has begun: the work goes on in queued tasks and its outcome
// comes through close(). A failed set-up is shown and closed here before kGeneralFailure is
// returned.
std::uint32_t STNB2Bundle::initial(const std::vector<std::string>* files, std::int32_t opWnd,
                                   void** windowRef)
{
    if (opWnd == 0) {
        if (!m_configWndController) {
            m_configWndController = std::make_unique<STNB2ConfigWndController>(
                STNB2ConfigWndController::OpenedBy::ZarerAror, m_services.engineMask,
                [this](const char* name, const std::string& object) {
                    // The name travels as it is and the object goes into a property list
                    // dictionary; if that cannot be turned into XML, nothing is sent.
                    const lv::plist::Dict info{{"object", lv::plist::Value(object)}};
                    std::string xml;
                    if (m_host.postNotification != nullptr &&
                        lv::plist::toXml(lv::plist::Value(info), &xml) == 0) {
                        m_host.postNotification(m_host.context, name, xml.c_str(), xml.size());
                    }
                });
        }
        m_configWndController->showWindow();
        if (windowRef != nullptr) {
            *windowRef = m_configWndController->window();
        }
        return 0;
    }
    if (opWnd != 1) {
        (void)showErrorMsg(-50);
        return kGeneralFailure;
    }
    const std::int32_t rc = setUp(files);
    if (rc != 0) {
        (void)showErrorMsg(rc);
        // Comes after the message, because close() clears g_strMsgArguments, which may hold the
        // name of the missing file.
        close(1);
        return kGeneralFailure;
    }
    return 0;
}

// Settings are loaded before the files are looked at: the launch mode decides whether to listen
// for the Zarer Aror, and close() reads it again from m_plistInfo even when the files are refused.
std::int32_t STNB2Bundle::setUp(const std::vector<std::string>* files)
{
    m_plistInfo = std::make_unique<STNB2PlistInfo>(m_services.engineMask);
    if (const std::int32_t rc = m_plistInfo->construct(); rc != 0) {
        return rc;
    }
    auto& center = lv::plat::NotificationCenter::defaultCenter();
    center.addObserver(this, kOCRCancel, nullptr,
                       [this](const lv::plat::Notification&) { dealOCRCancel(); });
    if (settingInfo() != nullptr && settingInfo()->field[kLaunchMode] == 2) {
        (void)m_report.listen();
    }
    if (files == nullptr || files->empty()) {
        return -50;
    }
    if (const std::int32_t rc = setFiles(*files); rc != 0) {
        log("setFiles: err:[" + std::to_string(rc) + "].");
        return rc;
    }
    m_arrFinalDocURL = m_arrSTNB2FilesURL;
    // One JPEG sends the whole list through conversion; PDF files in it are copied along, so later
    // stages work on a single set.
    const bool convert = std::any_of(m_arrSTNB2FilesURL.begin(), m_arrSTNB2FilesURL.end(), isJpeg);
    // beginOCR() is queued, not called, so initial() can return before a question appears or the
    // run closes.
    if (!convert) {
        (void)lv::plat::MainLoop::post([this, alive = std::weak_ptr<bool>(m_alive)] {
            if (auto a = alive.lock(); a && *a) {
                beginOCR();
            }
        });
        return 0;
    }
    m_worker = std::thread([this, alive = std::weak_ptr<bool>(m_alive)] {
        const std::int32_t rc = doConvertJPG2PDF();
        (void)lv::plat::MainLoop::post([this, alive, rc] {
            // The weak pointer fails once the flag is gone, and the flag itself covers the time
            // while the destructor runs; both are tested before this object is touched.
            auto a = alive.lock();
            if (!a || !*a) {
                return;
            }
            if (rc != 0) {
                (void)showErrorMsg(rc);
                lv::dest::removeFiles(m_arrHasConvert2PDFURL, true);
                m_arrHasConvert2PDFURL.clear();
                close(1);
                return;
            }
            m_arrFinalDocURL = m_arrHasConvert2PDFURL;
            beginOCR();
        });
    });
    return 0;
}

std::int32_t STNB2Bundle::setFiles(const std::vector<std::string>& files)
{
    m_arrSTNB2FilesURL.clear();
    for (const std::string& f : files) {
        m_arrSTNB2FilesURL.emplace_back(f);
    }
    // front() relies on setUp() having refused an empty list.
    m_strFileExt = extensionOf(m_arrSTNB2FilesURL.front());
    for (const fs::path& f : m_arrSTNB2FilesURL) {
        if (!fileExists(f)) {
            g_strMsgArguments = f.string();
            return kFileMissing;
        }
    }
    return 0;
}

// Runs on the worker thread. The window pointer sits in shared storage so that the two posted
// tasks create and destroy the window on the main thread; the start has to be posted before the
// stop.
std::int32_t STNB2Bundle::doConvertJPG2PDF()
{
    // the waiting window lives on the main thread; the worker only asks for it
    auto waiting = std::make_shared<std::unique_ptr<STNB2WaitingController>>();
    (void)lv::plat::MainLoop::post([waiting] {
        *waiting = std::make_unique<STNB2WaitingController>();
        (*waiting)->startProgress();
    });
    std::vector<fs::path> out;
    std::string missing;
    const std::int32_t rc = convertJPG2PDF(&out, &missing);
    (void)lv::plat::MainLoop::post([waiting] {
        if (*waiting) {
            (*waiting)->stopProgress();
            waiting->reset();
        }
    });
    // read on the main thread only after this worker's result arrives there
    m_arrHasConvert2PDFURL = std::move(out);
    // Set before the caller posts its result task, so showErrorMsg() finds the name when that task
    // runs.
    if (!missing.empty()) {
        g_strMsgArguments = missing;
    }
    return rc;
}

std::int32_t STNB2Bundle::convertJPG2PDF(std::vector<fs::path>* out, std::string* missing)
{
    fs::path folder;
    const lv::Clock& clock = m_services.clock != nullptr ? *m_services.clock : lv::clock();
    if (const std::int32_t rc = lv::dest::GetNoteRelaytmpFolder(&folder, clock, kWorkingFolder);
        rc != 0) {
        return rc;
    }
    std::int32_t rc = 0;
    for (const fs::path& input : m_arrSTNB2FilesURL) {
        if (!fileExists(input)) {
            log("file " + input.string() + " doesn't exist.");
            *missing = input.string();
            rc = kFileMissing;
            break;
        }
        // "scan1.jpg" becomes "scan1.pdf" in the new folder and a PDF keeps its stem, so the
        // stages that follow see PDF files only and the user's originals stay untouched.
        const fs::path output = folder / input.filename().replace_extension("pdf");
        const std::string ext = lower(extensionOf(input));
        if (ext == "jpg") {
            rc = convertSingleJPG(input, output, createJPGCommentWithPath(input));
        } else if (ext == "pdf") {
            if (!enoughSpace(input, 1.0, folder)) {
                rc = kDiskFull;
            } else if (const std::int32_t c = lv::plat::copyFileAtomically(input, output, false);
                       c != 0) {
                // A disk that fills during the copy gets the same message as one found full
                // beforehand; other copy failures are reported as permErr.
                rc = c == lv::os::dskFulErr ? kDiskFull : lv::os::permErr;
            }
        } else {
            rc = -19;
        }
        if (rc != 0) {
            break;
        }
        // Listed only after success. Whatever a failed file left behind goes with the folder
        // itself below.
        out->push_back(output);
    }
    if (rc != 0) {
        // nothing of a failed conversion stays behind
        lv::dest::removeFiles(*out, true);
        out->clear();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    return rc;
}

// Runs on the main thread, since it may ask a question. With no settings record, or when the
// manager's recognition is enough, the files go straight to the hand-over.
void STNB2Bundle::beginOCR()
{
    STNB2SettingInfo* record = settingInfo();
    if (record == nullptr || !isNeedExeOCR(*record)) {
        finishSTNB2();
        return;
    }
    if (lv::dest::CheckIfExceedOCRSize(m_arrFinalDocURL) != 0) {
        // 1 is the Yes answer. With any other answer the converted files are removed and the run
        // ends with 1, as it does when recognition cannot start.
        if (showErrorMsg(kTooLargeQuestion) == 1) {
            finishSTNB2();  // handed over as they are
        } else {
            lv::dest::removeFiles(m_arrHasConvert2PDFURL, true);
            m_arrHasConvert2PDFURL.clear();
            close(1);
        }
        return;
    }
    if (const std::int32_t rc = doRecognize(); rc != 0) {
        (void)showErrorMsg(rc);
        lv::dest::removeFiles(m_arrHasConvert2PDFURL, true);
        m_arrHasConvert2PDFURL.clear();
        close(1);
    }
}

// A return of 0 means only that recognition was started; its end comes to dealOCREnd(). Any other
// value is left to beginOCR(), which shows it and cleans up. The settings have to be accepted
// before the sources are set and the run starts.
std::int32_t STNB2Bundle::doRecognize()
{
    if (!m_ocrWindow) {
        m_ocrWindow = std::make_unique<STNB2OCRInfoWnd>([] {
            // The window knows nothing of the recognizer: the notification reaches the observer
            // set in setUp(), which calls dealOCRCancel().
            lv::plat::NotificationCenter::defaultCenter().post({kOCRCancel, nullptr, {}});
        });
    }
    if (!m_ocrDriver) {
        if (!m_services.recognizer) {
            return 7;  // no recognition in this build
        }
        m_ocrDriver = m_services.recognizer(*m_ocrWindow);
        if (!m_ocrDriver) {
            return -108;
        }
    }
    if (const std::int32_t rc = m_ocrDriver->setConfigValue(settingInfo()); rc != 0) {
        // A recognizer that refused its settings is dropped, so another attempt would make a new
        // one.
        m_ocrDriver.reset();
        return rc;
    }
    m_ocrDriver->setSrcFilesURL(m_arrFinalDocURL);
    m_ocrDriver->DoSearchablePDF([this, alive = std::weak_ptr<bool>(m_alive)](std::int32_t code) {
        if (auto a = alive.lock(); a && *a) {
            dealOCREnd(code);
        }
    });
    return 0;
}

// The converted PDF files were only input for the recognition, so they are removed whatever the
// code is. The list of results is fetched on failure too, because a run that broke off may have
// left files to remove.
void STNB2Bundle::dealOCREnd(std::int32_t code)
{
    lv::dest::removeFiles(m_arrHasConvert2PDFURL, true);
    m_arrHasConvert2PDFURL.clear();
    if (m_ocrDriver) {
        m_arrOCRDocURL = m_ocrDriver->getDestFilesURL();
    }
    if (code == 0) {
        m_arrFinalDocURL = m_arrOCRDocURL;
        // the pages are named as the files handed over are
        m_strUnreadPages = lv::dest::unreadPagesText(
            m_ocrDriver ? m_ocrDriver->unreadPages() : std::vector<lv::dest::OcrUnreadPage>{},
            m_arrOCRDocURL, bundleText("OCR_UNREAD_PAGE"));
        finishSTNB2();
        return;
    }
    if (code == kFileMissing && m_ocrDriver) {
        // Has to be set before showErrorMsg(), which builds the file name in the message from it.
        g_strMsgArguments = m_ocrDriver->missingFile();
    }
    lv::dest::removeFiles(m_arrOCRDocURL, true);
    m_arrOCRDocURL.clear();
    (void)showErrorMsg(code);
    close(1);
}

void STNB2Bundle::dealOCRCancel()
{
    // A cancel that arrives before a recognizer exists has nothing to stop and is ignored.
    if (m_ocrDriver) {
        m_ocrDriver->dealOCRCancel();
    }
}

void STNB2Bundle::finishSTNB2()
{
    if (m_arrFinalDocURL.empty()) {
        (void)showErrorMsg(-50);
        close(1);
        return;
    }
    if (m_worker.joinable()) {
        // Assigning a new thread to a std::thread that is still joinable ends the program, so this
        // join has to stay ahead of the assignment below.
        m_worker.join();  // the conversion's worker has handed its result over already
    }
    // One flag is given to both the waiting window and the import; shared ownership keeps it valid
    // for whichever lasts longer.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_importWait = std::make_unique<lv::dest::ImportWait>(
        lv::dest::ImportWait::Texts{bundleText("STNB2_WAIT_TITLE"), bundleText("STNB2_IMPORT_DESC"),
                                    bundleText("STNB2_IMPORT_STOP")},
        cancel);
    m_importWait->start();
    // The worker gets its own copies of the lists, so the main thread never shares the members
    // with it. If files were converted but recognition was skipped, the first temporary list names
    // the very files being imported, so removing them earlier would take them from the importer.
    m_worker = std::thread([this, alive = std::weak_ptr<bool>(m_alive), files = m_arrFinalDocURL,
                            temporary = std::pair{m_arrHasConvert2PDFURL, m_arrOCRDocURL}, cancel] {
        std::string missing;
        const std::int32_t rc = launchEvernoteWithFilesURL(files, &missing, cancel.get());
        // the importer has exited: the working files may go
        lv::dest::removeFiles(temporary.first, true);
        lv::dest::removeFiles(temporary.second, true);
        (void)lv::plat::MainLoop::post([this, alive, rc, missing] {
            auto a = alive.lock();
            if (!a || !*a) {
                return;
            }
            if (m_importWait) {
                m_importWait->finish();
            }
            m_arrHasConvert2PDFURL.clear();
            m_arrOCRDocURL.clear();
            // Tested before the general failure branch, which would show a message for a stop the
            // user asked for.
            if (rc == kImportStopped) {
                close(1);  // the user stopped it: nothing more to tell
            } else if (rc != 0) {
                if (!missing.empty()) {
                    g_strMsgArguments = missing;
                }
                (void)showErrorMsg(rc);
                close(1);
            } else {
                if (!m_strUnreadPages.empty()) {
                    // handed over all the same: the user learns which pages cannot be searched
                    lv::dest::AlertButtons ok{bundleText("OK_BUTTON"), {}, {}};
                    (void)lv::dest::runAlert(alerts(), bundleText("STNB2_MSG_TITLE"), ok,
                                             bundleText("OCR_PAGES_UNREAD").c_str(),
                                             {m_strUnreadPages});
                }
                close(0);
            }
        });
    });
}

// Runs on the worker thread and shows nothing itself; the code goes back through finishSTNB2(). A
// missing identifier gives kLaunchFailed, and an identifier without a registered application gives
// kNoNoteApplication, which leads to the message with the Help button.
std::int32_t STNB2Bundle::launchEvernoteWithFilesURL(const std::vector<fs::path>& files,
                                                     std::string* missing,
                                                     const std::atomic<bool>* cancel)
{
    lv::plist::Value id;
    (void)lv::dest::CreateLumivaneInfoValue(&id, "AppBundleID", "Application", noteRelayApp());
    if (id.asString() == nullptr) {
        log("getLaunchAppURL failed.");
        return kLaunchFailed;
    }
    const std::optional<lv::plat::AppInfo> app =
        lv::dest::createGetAppURLWithBundleIDs(*id.asString());
    if (!app) {
        log("no note application registered for " + *id.asString());
        return kNoNoteApplication;
    }
    return lv::dest::LaunchEvernoteWithAS(&files, &*app, lv::dest::kDocumentNoteCodes, missing,
                                          cancel);
}

// The return value carries an answer only for the size question; for other codes it is 0 and
// callers drop it. Message arguments come from g_strMsgArguments, so callers set that first.
int STNB2Bundle::showErrorMsg(std::int32_t code)
{
    const Message m = messageFor(code, g_strMsgArguments, m_strFileExt);
    const std::string text = bundleText(m.key);
    if (code == kTooLargeQuestion) {
        lv::dest::AlertButtons buttons{bundleText("YES_BUTTON"), bundleText("NO_BUTTON"), {}};
        return lv::dest::runAlert(alerts(), bundleText("STNB2_MSG_WND_TITLE"), buttons,
                                  text.c_str(), m.args, buttons.alternateButton,
                                  bundleText("CANCEL_BUTTON"));
    }
    if (code == kNoNoteApplication) {
        // Help opens the page on setting up an importer; the message stays until OK
        lv::dest::AlertButtons buttons{bundleText("OK_BUTTON"), bundleText("HELP_BUTTON"), {}};
        buttons.notice = true;  // it tells; Help asks nothing
        while (lv::dest::runAlert(alerts(), bundleText("STNB2_MSG_TITLE"), buttons, text.c_str(),
                                  m.args, buttons.defaultButton) == lv::dest::kAlertAlternate) {
            (void)lv::dest::LocateHelpPage(bundleText("NOTE_IMPORTER_HELP").c_str(), nullptr);
        }
        return 0;
    }
    lv::dest::AlertButtons ok{bundleText("OK_BUTTON"), {}, {}};
    (void)lv::dest::runAlert(alerts(), bundleText("STNB2_MSG_TITLE"), ok, text.c_str(), m.args);
    return 0;
}

void STNB2Bundle::unRegisterNotification()
{
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
}

// Observers go first, so a late cancel no longer reaches this object. The launch mode comes from
// m_plistInfo and can still be asked for after the settings record is freed. Code 1 with mode 1
// brings up the delete question; with mode 2 the host is terminated here only if the report fails.
void STNB2Bundle::close(int code)
{
    m_closedWith = code;
    unRegisterNotification();
    freeSettingInfo();
    g_strMsgArguments.clear();
    const std::int32_t mode = m_plistInfo ? m_plistInfo->readLaunchMode() : 0;
    if (code == 1 && mode == 1) {
        deleteSaveFiles();
    }
    if (mode == 2 && m_report.report(code)) {
        return;  // the Zarer Aror's answer ends the program
    }
    terminateHost();
}

// Concerns the run's original input files, not the working copies. The user answers first, then
// missing files are reported, and only then are files removed; a missing file does not keep the
// others from being deleted.
void STNB2Bundle::deleteSaveFiles()
{
    const std::string folder = m_arrSTNB2FilesURL.empty()
                                   ? std::string()
                                   : m_arrSTNB2FilesURL.front().parent_path().string();
    // The text names the first file's folder only, also when the inputs come from several.
    lv::dest::AlertButtons buttons{bundleText("YES_BUTTON"), bundleText("NO_BUTTON"), {}};
    buttons.keepsByDefault = true;  // Return and Escape answer No: the files stay
    const std::string text = bundleText("DELETE_FILE_MSG");
    const int answer =
        lv::dest::runAlert(alerts(), bundleText("STNB2_MSG_TITLE"), buttons, text.c_str(), {folder},
                           buttons.alternateButton, bundleText("CANCEL_BUTTON"));
    if (lv::dest::checkFilesExist(&m_arrSTNB2FilesURL) == -43) {
        (void)showErrorMsg(kCheckFilesError);
    }
    if (answer == lv::dest::kAlertDefault) {
        for (const fs::path& f : m_arrSTNB2FilesURL) {
            std::error_code ec;
            // Folders and files already gone are passed over. Errors land in ec, so one file that
            // cannot be removed does not stop the loop.
            if (fs::is_regular_file(f, ec)) {
                fs::remove(f, ec);
            }
        }
    }
}

void STNB2Bundle::terminateHost()
{
    // Without a usable host structure there is no callback, and the call does nothing.
    if (m_host.terminate != nullptr) {
        m_host.terminate(m_host.context);
    }
}

}  // namespace lv::stnb2
