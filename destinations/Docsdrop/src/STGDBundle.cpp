// The online document destination's run.
//
// Contents
//   initial()                     the settings window, or a run of the files handed over
//   openSettingsForManager()      the settings window the manager shows
//   startRun() / setFiles()       the settings read, the files checked, the login posted
//   startLogin() ... loginFinished()  (Login) the stored account or the login window, the
//                                 service's answer, the account kept when asked
//   doThread() / convertJPG2PDF() (Conversion and recognition) JPEG files made PDFs on the
//   beginOCR() ... finishSTGD()   worker, then the text layer when the settings ask for it
//   beginUploadFile() ... HandleUploadFinishedPrivate()  (Upload) one file after another,
//                                 the progress shown, a cancel or a failure
//   close() / terminateProgram()  (End) the temporary files removed, the scans deleted when
//   delSaveFolderFiles()          the user says so, the Zarer Aror told
//   showErrorMsg()                a code's message
//
// Notes
//   (1) The worker only converts: it asks the main thread to show and hide the waiting
//       window and hands every outcome, a failure included, to the main thread, which shows
//       the messages and ends the run.
//   (2) Conversion and recognition write into folders of their own. The converted files stay
//       until recognition has succeeded, so a Yes to the size question uploads them without
//       a text layer.
//   (3) The password lives in memory and in the secret store only; nothing logs it.
//   (4) The Zarer Aror's answer ends the run only when it comes from the manager.
//   (5) The program ends when the run says so, never because its last window closed.
#include "lvdocs/STGDBundle.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/JpegPdf.h"
#include "lvdestcommon/ZarerArorReport.h"
#include "lvplat/MainLoop.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <QApplication>

#include <algorithm>

namespace lv::docs {

namespace {

// Takes scanned files through login, JPEG conversion, text recognition and upload, or only opens
// the settings window. A run is a chain of callbacks: startRun posts startLogin, the session
// answers in loginFinished, the worker posts its result, recognition reports by notification, and
// uploadedFile starts the next upload. m_arrFinalDocURL carries the current file set from step to
// step, and m_bIsCreatTempFodler says whether those files are temporary copies to delete. A run
// ends in close, which works once; the login, recognition and upload callbacks test its m_bClosed
// flag before going on.
void log(const char* where, const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                              std::string("[") + where + "]:" + text);
}

// The dot stays in the result, so "Scan.JPG" gives ".jpg" and callers compare with the dot
// included. The lambda takes unsigned char because std::tolower is undefined for negative values
// other than EOF.
std::string lowerExtension(const fs::path& p)
{
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e;
}

// Errors go into ec and are dropped, so a file that is already gone does no harm and one that
// cannot be removed does not stop the rest. The end of a run relies on this, since it can pass the
// same list here more than once.
void deleteFiles(const std::vector<fs::path>& files)
{
    for (const fs::path& f : files) {
        std::error_code ec;
        fs::remove(f, ec);
    }
}

/// The files and then the folder of the last one.
void removeFiles(const std::vector<fs::path>& files)
{
    deleteFiles(files);
    if (!files.empty()) {
        std::error_code ec;
        // fs::remove takes a directory only when it is empty, so a folder that still holds
        // something else stays.
        fs::remove(files.back().parent_path(), ec);
    }
}

}  // namespace

// A null pointer in services selects the system secret store or the common clock. Both callbacks
// capture this, so the bundle has to stay at one address for its whole life.
STGDBundle::STGDBundle(Services services)
    : m_services(services),
      m_secrets(services.secrets != nullptr ? *services.secrets : lv::plat::systemSecretStore()),
      m_clock(services.clock != nullptr ? *services.clock : lv::clock()),
      m_zarerAror(kDocsBundleId, [this] { terminateProgram(); }),
      m_loginWait([this] { cancelLogin(); })
{
}

// The alive flag falls first, so a block still queued in the main loop leaves the members alone.
// The worker reads members through this and must be joined before they go; destroying a joinable
// std::thread would also end the process through std::terminate.
STGDBundle::~STGDBundle()
{
    *m_alive = false;
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_ocrController.reset();
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
}

// opWnd 0 opens the settings window, 1 starts a run and any other value is refused with -50.
// Errors are shown here, so the caller only learns kInitialFailed. For a run, 0 means no more than
// that the login has been queued; later failures are shown by their own step and end in close.
std::uint32_t STGDBundle::initial(const std::vector<std::string>& files, int opWnd,
                                  void** windowRef)
{
    if (opWnd == 0) {
        STGDConfigWndController::Services s;
        s.secrets = &m_secrets;
        s.clock = &m_clock;
        // The host is copied so that the lambda below holds its own callback pointers and does not
        // reach back into this bundle.
        const LvDestinationHost host = m_services.host;
        s.post = [host](const char* name, const std::string& label) {
            // Without a host callback the notification stays inside the process and the label is
            // dropped. With one, the label travels as a property list in XML: a dictionary with
            // the single key "object".
            if (host.postNotification == nullptr) {
                lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, nullptr});
                return;
            }
            std::string xml;
            const lv::plist::Dict info{{"object", label}};
            (void)lv::plist::toXml(lv::plist::Value(info), &xml);
            host.postNotification(host.context, name, xml.c_str(), xml.size());
        };
        m_configWndController = std::make_unique<STGDConfigWndController>(std::move(s));
        const std::int32_t opened = m_configWndController->awakeFromNib();
        if (opened != 0) {
            log("initial", "runSTGDConfig failed.error = [" + std::to_string(opened) + "].");
            (void)showErrorMsg(opened);
            return kInitialFailed;
        }
        if (windowRef != nullptr) {
            *windowRef = m_configWndController->window();
        }
        return 0;
    }
    if (opWnd != 1) {
        log("initial", "Parameter wnd = [" + std::to_string(opWnd) + "].");
        (void)showErrorMsg(-50);
        return kInitialFailed;
    }
    const std::int32_t started = startRun(files);
    if (started != 0) {
        (void)showErrorMsg(started);
        // The message above has to come first, because close can ask the host to end the program.
        // close also removes the observers that startRun may have registered.
        close(1);
        return kInitialFailed;
    }
    return 0;
}

// Unlike the settings branch of initial, this sets no post function and shows no message; a
// failure is only returned. The window belongs to the controller kept in this bundle, so it lasts
// no longer than the bundle does.
std::uint32_t STGDBundle::openSettingsForManager(void** windowRef)
{
    STGDConfigWndController::Services s;
    s.secrets = &m_secrets;
    s.clock = &m_clock;
    s.fromManager = true;
    m_configWndController = std::make_unique<STGDConfigWndController>(std::move(s));
    if (m_configWndController->awakeFromNib() != 0) {
        return kInitialFailed;
    }
    if (windowRef != nullptr) {
        *windowRef = m_configWndController->window();
    }
    return 0;
}

// Returns 0 once the login is queued, or the first error; cleaning up after an error is left to
// initial, which calls close. The settings are read first because LaunchMode decides below whether
// to listen for an answer.
std::int32_t STGDBundle::startRun(const std::vector<std::string>& files)
{
    // the run ends its program itself: a window closing between two steps (the waiting or
    // the recognition window before the upload window opens) must not end it
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setQuitOnLastWindowClosed(false);
    }
    if (const std::int32_t read = m_plistInfo.construct(); read != 0) {
        return read;
    }
    if (m_plistInfo.unreadable()) {
        // the run goes on with the defaults, keeping the scans: the user learns why
        (void)showErrorMsg(kMsgSettingsUnreadable);
    }
    auto& center = lv::plat::NotificationCenter::defaultCenter();
    center.addObserver(
        this, lv::dest::kOcrFinishNotification, nullptr,
        [this](const lv::plat::Notification& n) { dealOCREnd(lv::dest::ocrResultOf(n)); });
    center.addObserver(this, lv::dest::kOcrCancelNotification, nullptr,
                       [this](const lv::plat::Notification&) {
                           // The observer is registered long before beginOCR creates the
                           // controller, and runs without recognition never create it.
                           if (m_ocrController) {
                               m_ocrController->dealOCRCancel();
                           }
                       });
    // Listening begins before the file checks, because a failure there already leads to close,
    // which reports in this mode and then waits for the answer.
    if (m_plistInfo.info().LaunchMode == 2) {
        (void)m_zarerAror.listen();
    }
    if (files.empty()) {
        log("initial", "Parameter filelist = nil.");
        return -50;
    }
    if (const std::int32_t set = setFiles(files); set != 0) {
        log("initial", "setFiles failed. err = [" + std::to_string(set) + "].");
        return set;
    }
    // This copy keeps the user's own scans for the whole run. m_arrFinalDocURL is later replaced
    // by converted or recognised files, so deleting the scans has to work from this list.
    m_arrSrcFiles = m_arrSTGDFilesURL;
    if (const std::int32_t own = m_ownPlist.construct(); own != 0) {
        log("initial", "g_S2GDPlist malloc failed.");
        return own;
    }
    // The session reports back to this object. It must exist before startLogin is posted, since
    // login uses it without a test.
    m_GDocController = std::make_unique<lv::plat::DocsSession>(m_ownPlist.serviceConfig(), *this);
    STGDKeychain::delKeychain(m_secrets, m_plistInfo.info().KeyChain);
    // the login window is modal: it opens once the caller has returned
    std::weak_ptr<bool> alive = m_alive;
    // The block can come up after the bundle has been destroyed, so it checks the weak pointer and
    // the flag before it touches this.
    lv::plat::MainLoop::post([this, alive] {
        if (auto a = alive.lock(); a && *a) {
            startLogin();
        }
    });
    return 0;
}

// Fails as a whole at the first file that does not exist, leaving its path in m_strMsgArguments
// for the message. It appends to m_arrSTGDFilesURL, so it expects that list to be empty, as it is
// at the start of a run.
std::int32_t STGDBundle::setFiles(const std::vector<std::string>& files)
{
    if (files.empty()) {
        log("setFiles", " param error(cannot be null).");
        return -50;
    }
    // Only the first file sets the extension, kept without its dot: "a.jpg" gives "jpg".
    // showErrorMsg uses it to name a temporary file the way the user's scan was named.
    m_strFileExt = fs::path(files.front()).extension().string();
    if (!m_strFileExt.empty()) {
        m_strFileExt.erase(0, 1);
    }
    for (const std::string& file : files) {
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            m_strMsgArguments = file;
            log("setFiles", " err:[256].");
            return kMsgFileNotExist;
        }
        m_arrSTGDFilesURL.emplace_back(file);
    }
    m_arrFinalDocURL = m_arrSTGDFilesURL;
    return 0;
}

// ---- login ----

void STGDBundle::startLogin()
{
    const std::string& name = m_plistInfo.info().KeyChain;
    // Zero covers two cases: a login is under way, or the login window was dismissed and has
    // already closed the run. Any other value means nothing was started, and the end of this
    // method then reports it and closes.
    std::int16_t result = 0;
    if (name.empty()) {
        result = showLoginWindow(0);
    } else {
        STGDKeychain keychain(m_secrets);
        keychain.setKeychain(name);
        keychain.setModifyKeychain(true);
        std::string user;
        std::string password;
        // Of the failures, only -50 ends the run. The others lead to the login window, just as
        // when no account is stored.
        const std::int32_t read = keychain.getNameAndPwd(&user, &password);
        if (read == 0) {
            // The account is kept in the members even before it is tried, so that the login window
            // can offer it again if the service turns it down.
            m_LoginUsername = user;
            m_LoginPassword = password;
            result = !user.empty() && !password.empty()
                         ? static_cast<std::int16_t>(login(user, password))
                         : showLoginWindow(0);
        } else if (read == -50) {
            (void)showErrorMsg(-1);
            close(1);
            return;
        } else {
            result = showLoginWindow(0);
        }
    }
    // The login window is modal, so the run may have been closed meanwhile. A second close would
    // do nothing, but the message would still appear.
    if (result != 0 && !m_bClosed) {
        (void)showErrorMsg(result);
        close(1);
    }
}

// Returns the code from login, or 0 after closing the run when the user gave any answer but 1; a
// zero is therefore no proof of a login. Mode 0 is used for the first try and 1 after the service
// has refused an account.
std::int16_t STGDBundle::showLoginWindow(int mode)
{
    if (!m_loginWndController) {
        m_loginWndController = std::make_unique<STGDLoginWindowController>();
    }
    // The flag stays set for the rest of the run. It tells loginFinished that the account came
    // from the window, so the save choice and the settings have to be written back.
    m_bLoginWindowUsed = true;
    m_loginWndController->setIsSaveKeychain(m_plistInfo.info().IsSaveKeyChain);
    // Name and password are filled in together or not at all.
    if (!m_LoginUsername.empty() && !m_LoginPassword.empty()) {
        m_loginWndController->setUserName(m_LoginUsername);
        m_loginWndController->setPassword(m_LoginPassword);
    }
    const int answer = m_loginWndController->showModelWindowWithCode(mode);
    m_loginWndController->closeWindow();
    if (answer == 1) {
        return static_cast<std::int16_t>(
            login(m_loginWndController->getUserName(), m_loginWndController->getPassword()));
    }
    close(1);
    return 0;
}

// Zero means the request went out and the answer will arrive in loginFinished. The name is trimmed
// and the password left exactly as typed. A name without '@' gets the service's mail domain for
// sending only: " scan " is kept as "scan" and sent as "scan@" followed by kServiceMailDomain, so
// the window and the secret store see the short form.
std::int32_t STGDBundle::login(const std::string& user, const std::string& password)
{
    const QString trimmed = QString::fromStdString(user).trimmed();
    m_LoginUsername = trimmed.toStdString();
    m_LoginPassword = password;
    std::string sent = m_LoginUsername;
    if (sent.find('@') == std::string::npos) {
        sent += std::string("@") + kServiceMailDomain;
    }
    const std::int32_t started = m_GDocController->logInWithUserName(sent, password);
    if (started == 0) {
        // the service may take long to answer, or never: the wait shows at once, with Cancel
        m_loginWait.startProgress();
    }
    return started;
}

void STGDBundle::cancelLogin()
{
    // A Cancel that arrives after the run has closed must not close it again or touch the session.
    if (m_bClosed) {
        return;
    }
    log("cancelLogin", "the login was cancelled while the service had not answered.");
    // The session is told before close, since close can end the program. An answer that still
    // comes through finds m_bClosed set in loginFinished and goes no further.
    m_GDocController->cancelLogin();
    close(1);
}

void STGDBundle::saveKeychain()
{
    STGDKeychain keychain(m_secrets);
    // A name is left here only when this run has saved an account before. That entry is deleted
    // first, so one run does not leave several behind.
    if (!m_strNewKeychainName.empty()) {
        keychain.setKeychain(m_strNewKeychainName);
        (void)keychain.deleteKeychain();
    }
    m_strNewKeychainName = lv::dest::getKeychainName(m_clock);
    keychain.setKeychain(m_strNewKeychainName);
    const std::int32_t saved = keychain.saveUserNameAndPwd(m_LoginUsername, m_LoginPassword);
    if (saved != 0) {
        log("Keychain", "save keychain err = [" + std::to_string(saved) + "]");
        lv::dest::AlertButtons buttons;
        buttons.defaultButton = localText("OK_BUTTON");
        (void)lv::dest::runAlert(lv::plat::alertPort(), localText("STGD_MSG_WND_TITLE"), buttons,
                                 localText("CAN_NOT_SAVE_IN_KEYCHAIN").c_str(), {});
        return;
    }
    // Reached only after a successful save, so on failure the settings keep the name they had and
    // never point at an entry that was not written. loginFinished writes the settings file after
    // this call, which is why the name has to be in place by now.
    m_plistInfo.info().KeyChain = m_strNewKeychainName;
}

void STGDBundle::loginFinished(const std::optional<lv::plat::DocsError>& error)
{
    // Stopping the wait comes before the test for a closed run, so the waiting window goes away in
    // either case.
    m_loginWait.stopProgress();
    if (m_bClosed) {
        return;
    }
    if (!error) {
        // A login with the stored account changes nothing in the settings. Only an account from
        // the window leads to a save, and a failed save is shown without holding up the run.
        if (m_bLoginWindowUsed && m_loginWndController) {
            m_plistInfo.info().IsSaveKeyChain = m_loginWndController->isSaveKeychain();
            if (m_plistInfo.info().IsSaveKeyChain != 0) {
                saveKeychain();
            }
            (void)m_plistInfo.modifyPlistAfterOK();
        }
        doThread();
        return;
    }
    // This code is tested before the domains, so a service that cannot be reached by configuration
    // does not send the user back to the login window. An empty base address means none is set up;
    // a filled one means it was refused.
    if (error->code == lv::plat::kDocsNoService) {
        // no traffic took place: the service is not set up here, or its address cannot be used
        (void)showErrorMsg(m_ownPlist.serviceConfig().baseUrl.empty() ? kMsgNoService
                                                                      : kMsgServiceRefused);
        close(1);
    } else if (error->domain.find(lv::plat::kDocsServiceDomain) != std::string::npos) {
        // The refused account is still in the members, so the window opens filled in. The new
        // answer comes back to this method, and the round repeats until a login succeeds, the user
        // gives up or another kind of error comes.
        const std::int16_t again = showLoginWindow(1);
        if (again != 0 && !m_bClosed) {
            (void)showErrorMsg(again);
            close(1);
        }
    } else {
        // what happened, in the user's words: the network, the address, the certificate or
        // the service itself
        const LoginFailureMessage m = loginFailureMessage(
            *error, m_ownPlist.serviceConfig().baseUrl, m_ownPlist.path().string());
        log("loginFinished", std::string("log-in failed: ") + m.key);
        lv::dest::AlertButtons buttons;
        buttons.defaultButton = localText("OK_BUTTON");
        (void)lv::dest::runAlert(lv::plat::alertPort(), localText("STGD_MSG_WND_TITLE"), buttons,
                                 localText(m.key).c_str(), m.args);
        close(1);
    }
}

// Maps an error to a text key and its arguments without touching the run. Each key has its own
// argument list, in a fixed order that the localized text has to match. Domains that are not
// recognised get the general network message.
LoginFailureMessage loginFailureMessage(const lv::plat::DocsError& error,
                                        const std::string& address, const std::string& file)
{
    // The transport domain is matched by a part of its name, the status domain below by the whole
    // string.
    if (error.domain.find("NSURL") != std::string::npos) {
        switch (error.code) {
            case lv::plat::kDocsStalled:
                return {"SERVICE_STALLED", {}};
            case lv::plat::kDocsHostNotFound:
                return {"SERVICE_HOST_NOT_FOUND", {address, file}};
            case lv::plat::kDocsConnectFailed:
                return {"SERVICE_NOT_CONNECTED", {address, file}};
            case lv::plat::kDocsUntrustedPeer:
                return {"SERVICE_CERTIFICATE_UNTRUSTED", {address, file}};
            default:
                return {"NET_ERROR", {}};
        }
    }
    if (error.domain == lv::plat::kDocsStatusDomain) {
        const std::string status = std::to_string(error.code);
        // For example, 302 gives SERVICE_REDIRECTED with the address, "302" and the settings file,
        // while 503 skips this and gives SERVICE_FAILED. A 404 fits neither range and ends as
        // SERVICE_STATUS.
        if (error.code >= 300 && error.code < 400) {
            return {"SERVICE_REDIRECTED", {address, status, file}};
        }
        if (error.code >= 500 && error.code < 600) {
            return {"SERVICE_FAILED", {address, status}};
        }
        return {"SERVICE_STATUS", {address, status}};
    }
    return {"NET_ERROR", {}};
}

// ---- conversion and recognition ----

void STGDBundle::doThread()
{
    // One JPEG is enough to send the whole set through the converter, which copies the PDFs along,
    // so all files end up in one folder in their old order. Without a JPEG the user's own files go
    // on, and m_bIsCreatTempFodler stays false so that they are not deleted as temporary ones.
    const bool anyJpeg = std::any_of(m_arrSTGDFilesURL.begin(), m_arrSTGDFilesURL.end(),
                                     [](const fs::path& f) { return lowerExtension(f) == ".jpg"; });
    if (!anyJpeg) {
        beginOCR();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_waitingWindow.startProgress();
    // The thread may use this freely because the destructor joins it. The file list is built in a
    // local and copied into the posted block, so the member lists change on the main thread only.
    m_worker = std::thread([this, alive] {
        std::vector<fs::path> converted;
        const std::int32_t result = convertJPG2PDF(&converted);
        lv::plat::MainLoop::post([this, alive, result, converted] {
            if (auto a = alive.lock(); !a || !*a) {
                return;
            }
            // Posting this block was the worker's last act, so the join hardly waits. It also
            // makes the worker's write to m_strMsgArguments visible here and leaves nothing for
            // the destructor to join.
            m_worker.join();
            m_waitingWindow.stopProgress();
            if (result != 0) {
                (void)showErrorMsg(result);
                close(1);
                return;
            }
            m_arrHasConvert2PDFURL = converted;
            m_arrFinalDocURL = converted;
            // From here on the final list names temporary copies, which uploadedFile and close are
            // allowed to delete.
            m_bIsCreatTempFodler = true;
            beginOCR();
        });
    });
}

// Runs on the worker and must not open windows. It is all or nothing: the first error ends the
// loop, the files made so far are removed and converted comes back empty. On success converted
// matches the input one for one, with "a.jpg" becoming "a.pdf" in a new folder.
std::int32_t STGDBundle::convertJPG2PDF(std::vector<fs::path>* converted)
{
    fs::path folder;
    if (const std::int32_t made = lv::dest::GetNoteRelaytmpFolder(&folder, m_clock); made != 0) {
        log("convertJPG2PDF",
            "GetNoteRelaytmpFolder failed.code = [" + std::to_string(made) + "].");
        return made;
    }
    std::int32_t result = 0;
    for (const fs::path& file : m_arrSTGDFilesURL) {
        const fs::path target = folder / (file.stem().string() + ".pdf");
        std::error_code ec;
        const std::string extension = lowerExtension(file);
        if (!fs::exists(file, ec)) {
            m_strMsgArguments = file.string();  // read on the main thread after the hand-over
            result = kMsgFileNotExist;
        } else if (extension == ".jpg") {
            std::vector<std::uint8_t> bytes;
            std::string creator;
            // The JPEG comment is optional: if the file cannot be read here or has no comment,
            // creator stays empty and the conversion goes on.
            if (lv::dest::ReadScanTempFile(file, &bytes, 0) == 0) {
                if (auto comment = lv::dest::jpegCommentBytes(bytes)) {
                    creator = lv::dest::macRomanToUtf8(*comment);
                } else {
                    log("createJPGCommentWithPath", " search comment failed.");
                }
            }
            // The space check is made for each file, since earlier results have already used up
            // part of the disk. It is asked with a factor of 2.0 for a JPEG and 1.0 for a PDF that
            // is merely copied; a result of 0 means too little room.
            if (lv::dest::IsEnoughFreeSizeInRootDisk(file, 2.0F, folder) == 0) {
                log("convertSingleJPG", "Disk Full");
                result = lv::dest::kOcrDiskFull;
            } else {
                switch (lv::dest::writeJpegAsPdf(file, target, creator)) {
                    case lv::dest::JpegPdfStatus::Ok:
                        break;
                    case lv::dest::JpegPdfStatus::Missing:
                        result = -43;
                        break;
                    default:
                        result = -108;
                        break;
                }
            }
            if (result != 0) {
                log("convertJPG2PDF",
                    "convertSingleJPG failed. code = [" + std::to_string(result) + "].");
            }
        } else if (extension == ".pdf") {
            if (lv::dest::IsEnoughFreeSizeInRootDisk(file, 1.0F, folder) == 0) {
                result = lv::dest::kOcrDiskFull;
            } else if (!fs::copy_file(file, target, ec)) {
                // Without an overwrite option copy_file also fails when the target exists, so
                // "a.jpg" followed by "a.pdf" in one set ends with -54.
                result = -54;
            }
        } else {
            log("convertJPG2PDF", " file type wrong: " + file.string());
            result = -50;
        }
        if (result != 0) {
            break;
        }
        converted->push_back(target);
    }
    if (result != 0) {
        removeFiles(*converted);
        std::error_code ec;
        // When the very first file fails, converted is empty and removeFiles has no path to find
        // the folder by, so the folder is removed here by name.
        fs::remove(folder, ec);
        converted->clear();
    }
    return result;
}

// Decides whether recognition has to run here, given what the manager's settings say. With OCR 1
// and ManagerOCR 0 the answer is yes at once. With ManagerOCR 1 and SplitPageNum 0, a document
// with PDFPages 5, PDFPageOCR 0 and ManagerPDFPageOCR 1 needs it, while the same one with PDFPages
// 1 does not. The reference is not const because one branch changes the settings.
bool STGDBundle::isNeedExeOCR(DocsdropSettingInfo& info)
{
    if (info.OCR == 0) {
        return false;
    }
    if (info.ManagerOCR == 0) {
        return true;
    }
    if (info.SplitPageNum == 0) {
        return info.PDFPages > 1 && info.PDFPageOCR == 0 && info.ManagerPDFPageOCR == 1;
    }
    if (info.ManagerPDFPageOCR == 1 && info.SplitPageNum != 1 && info.PDFPageOCR == 0) {
        // beginOCR takes its recognition settings from the same info after this call, so the
        // change has to be made here, before they are read.
        info.CancelPDFs = 1;
        return true;
    }
    return info.CancelPDFs > 0;
}

void STGDBundle::beginOCR()
{
    if (!isNeedExeOCR(m_plistInfo.info())) {
        finishSTGD();
        return;
    }
    // The size is checked before any controller exists. Yes uploads the files without a text
    // layer; any other answer closes the run, and close removes the converted copies.
    if (lv::dest::CheckIfExceedOCRSize(m_arrFinalDocURL) != 0) {
        if (showErrorMsg(lv::dest::kOcrTooLarge) == lv::dest::kAlertDefault) {
            finishSTGD();
        } else {
            close(1);
        }
        return;
    }
    m_ocrController = std::make_unique<lv::dest::OcrController>(m_ocrWindow, m_clock);
    const lv::dest::OcrRunSettings settings = m_plistInfo.info().ocrSettings();
    if (const std::int32_t set = m_ocrController->setConfigValue(&settings); set != 0) {
        (void)showErrorMsg(set);
        removeConverted();
        close(1);
        return;
    }
    // The outcome is not taken from the call below: it arrives as the finish notification that
    // startRun subscribed to, and dealOCREnd handles it.
    m_ocrController->setSrcFilesURL(m_arrFinalDocURL);
    (void)m_ocrController->DoSearchablePDF();
}

void STGDBundle::removeConverted()
{
    removeFiles(m_arrHasConvert2PDFURL);
    // The flag belongs to the final list, so it falls only when that list is the one just removed.
    // After recognition the final list names other files, still temporary, and the flag has to
    // stay up. A repeated call finds an empty list and removes nothing.
    if (m_arrFinalDocURL == m_arrHasConvert2PDFURL) {
        m_bIsCreatTempFodler = false;
    }
    m_arrHasConvert2PDFURL.clear();
}

void STGDBundle::dealOCREnd(const lv::dest::OcrResult& result)
{
    if (m_bClosed) {
        return;
    }
    if (result.code == 0) {
        // This has to run before m_arrFinalDocURL is replaced, while both lists are still equal
        // after a conversion.
        removeConverted();
        m_arrRecognised = m_ocrController->getDestFilesURL();
        m_arrFinalDocURL = m_arrRecognised;
        // the pages are named as the uploaded files are
        m_strUnreadPages =
            lv::dest::unreadPagesText(result.unread, m_arrRecognised, localText("OCR_UNREAD_PAGE"));
        // removeConverted may just have lowered the flag. The recognised files are temporary too,
        // and without this they would stay on disk after the upload.
        m_bIsCreatTempFodler = true;
        finishSTGD();
        return;
    }
    // Whatever recognition had written before it failed is removed. m_arrFinalDocURL was not
    // touched, so it still names the files that went in.
    removeFiles(m_ocrController->getDestFilesURL());
    if (result.code == lv::dest::kOcrTooLarge) {
        // the files are still there, unrecognised: Yes uploads them as they are
        if (showErrorMsg(result.code) == lv::dest::kAlertDefault) {
            finishSTGD();
            return;
        }
        removeConverted();
        close(1);
        return;
    }
    removeConverted();
    // Only a missing file brings its own path; otherwise the message argument keeps its earlier
    // value.
    if (result.code == lv::dest::kOcrFileMissing && !result.path.empty()) {
        m_strMsgArguments = result.path;
    }
    (void)showErrorMsg(result.code);
    close(1);
}

void STGDBundle::finishSTGD()
{
    // beginUploadFile takes the first element without a test, so an empty list has to stop here.
    if (m_arrFinalDocURL.empty()) {
        log("finishSTGD", "Parameter m_arrFinalDocURL = nil || [m_arrFinalDocURL count] == 0");
        (void)showErrorMsg(-50);
        close(1);
        return;
    }
    beginUploadFile();
}

// ---- upload ----

void STGDBundle::beginUploadFile()
{
    // The veto is held by the object and lasts through the whole upload;
    // HandleUploadFinishedPrivate lets it go.
    m_sleepVeto = std::make_unique<lv::dest::IdleSleepVeto>("Docs Relay");
    const int closeWhenFinished = m_ownPlist.getIntValueForKey(kCloseUploadWindowKey, 0);
    if (!m_uploadWndController) {
        m_uploadWndController = std::make_unique<STGDUploadWindowController>(&m_ownPlist);
    }
    (void)m_uploadWndController->openWindow();
    m_uploadWndController->setConfing(m_arrFinalDocURL);
    m_uploadWndController->setCloseWindowFinish(closeWhenFinished);
    auto& center = lv::plat::NotificationCenter::defaultCenter();
    // These observers are set before the first upload starts, so a cancel is heard from the
    // beginning. HandleUploadFinishedPrivate removes them again.
    center.addObserver(this, "CancelUpload", nullptr,
                       [this](const lv::plat::Notification&) { cancelUploadNotification(); });
    center.addObserver(this, "UploadClose", nullptr,
                       [this](const lv::plat::Notification&) { uploadCloseNotification(); });
    m_strMsgArguments = m_arrFinalDocURL.front().string();
    m_iCurrentFile = 0;
    // Only the first file is sent from here. uploadedFile sends each following one when the answer
    // to the one before arrives.
    m_GDocController->uploadFileWithPath(m_arrFinalDocURL.front());
}

void STGDBundle::uploadingSize(std::uint64_t sent, std::uint64_t)
{
    if (m_uploadWndController) {
        m_uploadWndController->updataFileSize(sent);
    }
}

void STGDBundle::uploadedFile(const std::optional<lv::plat::DocsError>& error)
{
    // An answer can still arrive after a cancel has closed the run; it must not start another
    // file.
    if (m_bClosed || !m_uploadWndController) {
        return;
    }
    if (error) {
        m_uploadWndController->setUploadFinish(false);
        m_uploadWndController->closeWindow();
        std::int32_t code = kMsgUploadError;
        // The stall counts only in the transport domain, whereas the codes below are matched by
        // number alone. An error that fits none of them keeps the general upload message.
        if (error->domain == lv::plat::kDocsTransportDomain &&
            error->code == lv::plat::kDocsStalled) {
            code = kMsgServiceStalled;
        } else if (error->code == 256) {
            code = kMsgFileNotExist;
        } else if (error->code == 400) {
            code = kMsgWebSizeExceed;
        } else if (error->code == lv::plat::kDocsWrongType) {
            code = lv::plat::kDocsWrongType;
        }
        (void)showErrorMsg(code);
        // A failure takes the same way out as the user's cancel: the remaining files are not sent
        // and the run ends with code 1. The message comes before this because the call can end the
        // program.
        cancelUploadNotification();
        return;
    }
    if (m_bIsCreatTempFodler) {
        std::error_code ec;
        // Each temporary file goes as soon as it has been delivered. The later cleanup passes over
        // the same list again and ignores the files already gone.
        fs::remove(m_arrFinalDocURL[m_iCurrentFile], ec);
    }
    ++m_iCurrentFile;
    // With two files the index goes from 0 to 1 and the second one is sent; the next answer makes
    // it 2 and the run moves on to its end.
    if (m_iCurrentFile < m_arrFinalDocURL.size()) {
        m_uploadWndController->updateFiles();
        m_strMsgArguments = m_arrFinalDocURL[m_iCurrentFile].string();
        m_GDocController->uploadFileWithPath(m_arrFinalDocURL[m_iCurrentFile]);
        return;
    }
    m_uploadWndController->updateFiles();
    m_uploadWndController->setUploadFinish(true);
    // The value 1 keeps the scans and any other value deletes them. This waits until the last file
    // is up, so a run that fails halfway does not lose originals here.
    if (m_plistInfo.info().DeleteFile != 1) {
        deleteFiles(m_arrSrcFiles);
    }
    if (!m_strUnreadPages.empty()) {
        // delivered all the same: the user learns which pages cannot be searched
        lv::dest::AlertButtons ok;
        ok.defaultButton = localText("OK_BUTTON");
        (void)lv::dest::runAlert(lv::plat::alertPort(), localText("STGD_MSG_WND_TITLE"), ok,
                                 localText("OCR_PAGES_UNREAD").c_str(), {m_strUnreadPages});
    }
    // With the option set, the window's choices are saved and the run ends now with code 0.
    // Otherwise the window stays open and the run goes on until one of the two upload
    // notifications arrives.
    if (m_uploadWndController->getCloseWindowFinish() != 0) {
        m_uploadWndController->SavePlist();
        uploadCloseNotification();
        return;
    }
    m_uploadWndController->updateUploadWindow();
    if (m_uploadWndController->window() != nullptr) {
        // Called without a duration, this marks the window for attention until the user activates
        // it, and does nothing if it is already active.
        QApplication::alert(m_uploadWndController->window());
    }
}

void STGDBundle::cancelUploadNotification()
{
    if (m_GDocController) {
        m_GDocController->cancelUpload();
    }
    // Code 1 marks the run as not completed. Both the user's cancel and an upload error come
    // through here.
    HandleUploadFinishedPrivate(1);
}

void STGDBundle::uploadCloseNotification() { HandleUploadFinishedPrivate(0); }

void STGDBundle::HandleUploadFinishedPrivate(int mode)
{
    // The mode becomes the run's return code: 0 for a finished upload, 1 for a cancel or a
    // failure. A larger value is logged and leaves the run open.
    if (mode > 1) {
        log("HandleUploadFinishedPrivate", "QMCloseMode error: [" + std::to_string(mode) + "]");
        return;
    }
    auto& center = lv::plat::NotificationCenter::defaultCenter();
    // The observers go before the window is closed and the run ended, so a further notification
    // cannot start this ending again.
    center.removeObserver(this, "CancelUpload");
    center.removeObserver(this, "UploadClose");
    if (m_bIsCreatTempFodler) {
        deleteFiles(m_arrFinalDocURL);
    }
    if (m_uploadWndController) {
        m_uploadWndController->closeWindow();
    }
    // Sleep is allowed again before close, which may end the program or wait for a question to be
    // answered.
    m_sleepVeto.reset();
    close(mode);
}

// ---- end ----

void STGDBundle::close(int code)
{
    if (m_bClosed) {
        return;
    }
    // Set before anything else happens, because delSaveFolderFiles below opens a question, and a
    // callback that comes in meanwhile must find the run closed.
    m_bClosed = true;
    m_returnCode = code;
    // This has to come before removeConverted, which lowers the flag when both lists are the same.
    if (m_bIsCreatTempFodler) {
        removeFiles(m_arrFinalDocURL);
    }
    removeConverted();
    // The user is asked about the scans only after a cancelled or failed run, and only in
    // LaunchMode 1. After a full upload the DeleteFile setting has already decided.
    if (code == 1 && m_plistInfo.info().LaunchMode == 1) {
        delSaveFolderFiles();
    }
    auto& center = lv::plat::NotificationCenter::defaultCenter();
    center.removeObserver(this, lv::dest::kOcrFinishNotification);
    center.removeObserver(this, lv::dest::kOcrCancelNotification);
    // If report returns false, no answer is awaited and control falls through to terminateProgram.
    // Nothing else would end the program then, since startRun has turned off quitting with the
    // last window.
    if (m_plistInfo.info().LaunchMode == 2 && m_zarerAror.report(code)) {
        return;  // the Zarer Aror's answer ends the program
    }
    terminateProgram();
}

// Reached from close, or from the callback given to m_zarerAror in the constructor. Without a host
// callback it does nothing.
void STGDBundle::terminateProgram()
{
    if (m_services.host.terminate != nullptr) {
        m_services.host.terminate(m_services.host.context);
    }
}

void STGDBundle::delSaveFolderFiles()
{
    if (m_arrSrcFiles.empty()) {
        return;
    }
    lv::dest::AlertButtons buttons;
    buttons.defaultButton = localText("YES_BUTTON");
    buttons.alternateButton = localText("NO_BUTTON");
    buttons.keepsByDefault = true;  // Return and Escape answer No: the files stay
    const int answer = lv::dest::runAlert(lv::plat::alertPort(), localText("STGD_MSG_WND_TITLE"),
                                          buttons, localText("DELETE_FILE_MSG").c_str(),
                                          {m_arrSrcFiles.front().parent_path().string()},
                                          localText("NO_BUTTON"), localText("CANCEL_BUTTON"));
    // Yes and No both go on to the check below; any other answer leaves the scans alone without a
    // check.
    if (answer != lv::dest::kAlertDefault && answer != lv::dest::kAlertAlternate) {
        return;
    }
    // A failed check is only shown. After a Yes the deletion still follows, and deleteFiles passes
    // over files that are missing.
    if (lv::dest::checkFilesExist(&m_arrSrcFiles) != 0) {
        (void)showErrorMsg(kMsgCheckFiles);
    }
    if (answer == lv::dest::kAlertDefault) {
        deleteFiles(m_arrSrcFiles);
    }
}

// Returns the button chosen only for code 12, the one message with a choice; for the others it
// returns 0. Callers may therefore compare the result with kAlertDefault only for the size
// question.
int STGDBundle::showErrorMsg(std::int32_t code)
{
    if (!m_strMsgArguments.empty() && !m_strFileExt.empty()) {
        // The user knows the scan, not the temporary copy. With the extension "jpg", a path ending
        // in "scan.pdf" becomes "scan.jpg", folder removed. The result is stored back, and a
        // second call gives the same name.
        fs::path name = fs::path(m_strMsgArguments).filename();
        name.replace_extension(m_strFileExt);
        m_strMsgArguments = name.string();
    }
    const char* key = "PROGRAM_ERR_MSG";
    // The code itself is the argument unless a case replaces or clears it, so -108, which has no
    // case here, gives PROGRAM_ERR_MSG with "-108". A new case whose text takes no argument has to
    // clear the list.
    std::vector<std::string> args{std::to_string(code)};
    switch (code) {
        case 7:
            key = "FAIL_TO_INIT_OCR_ENGINE";
            break;
        case 9:
            key = "DISK_VOLUME_TOO_LITTLE";
            args.clear();
            break;
        case 12:
            key = "FILE_SIZE_EXCEED_OCR_MAX_SIZE";
            args.clear();
            break;
        case kMsgFileNotExist:
            key = "FILE_NOT_EXIST";
            args = {m_strMsgArguments};
            break;
        case kMsgCheckFiles:
            key = "CHECK_FILES_ERROR";
            args.clear();
            break;
        case kMsgUploadError:
            key = "UPLOAD_ERROR";
            args = {m_strMsgArguments};
            break;
        case kMsgNetError:
            key = "NET_ERROR";
            args.clear();
            break;
        case kMsgServiceStalled:
            key = "SERVICE_STALLED";
            args.clear();
            break;
        case kMsgWebSizeExceed:
            key = "WEB_SIZE_EXCEED_ERROR";
            args = {m_strMsgArguments};
            break;
        case kMsgSettingsUnreadable:
            key = "SETTINGS_UNREADABLE";
            args = {STGDPlistInfo::createSettingFilePath().string()};
            break;
        case kMsgNoService:
            key = "NO_SERVICE_SET_UP";
            args = {m_ownPlist.path().string()};
            break;
        case kMsgServiceRefused:
            key = "SERVICE_ADDRESS_REFUSED";
            args = {m_ownPlist.serviceConfig().baseUrl, m_ownPlist.path().string()};
            break;
        default:
            break;
    }
    lv::dest::AlertButtons buttons;
    if (code == 12) {
        buttons.defaultButton = localText("YES_BUTTON");
        buttons.alternateButton = localText("NO_BUTTON");
        return lv::dest::runAlert(lv::plat::alertPort(), localText("STGD_MSG_WND_TITLE"), buttons,
                                  localText(key).c_str(), args, localText("NO_BUTTON"),
                                  localText("CANCEL_BUTTON"));
    }
    buttons.defaultButton = localText("OK_BUTTON");
    (void)lv::dest::runAlert(lv::plat::alertPort(), localText("STGD_MSG_WND_TITLE"), buttons,
                             localText(key).c_str(), args);
    return 0;
}

}  // namespace lv::docs
