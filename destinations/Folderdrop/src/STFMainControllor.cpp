// The save-to-folder engine.
#include "lvfolder/STFMainControllor.h"

#include "lvfolder/FolderRoutines.h"
#include "lvfolder/ServerVolumes.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/SysLog.h"

#include <system_error>

namespace lv::folder {

namespace {

lv::plat::NotificationCenter& local() { return lv::plat::NotificationCenter::defaultCenter(); }

}  // namespace

STFMainControllor::STFMainControllor(EngineServices services)
    : m_services(std::move(services)),
      m_objPlistInfo(m_services.host),
      m_stfUserInfo(m_services.secrets != nullptr ? *m_services.secrets
                                                  : lv::plat::systemSecretStore()),
      m_copy(m_services.checks != nullptr ? *m_services.checks : m_systemChecks)
{
    STFWindowController::Services window;
    window.checks = m_services.checks != nullptr ? m_services.checks : &m_systemChecks;
    window.mounter =
        m_services.mounter != nullptr ? m_services.mounter : &lv::plat::gioServerMounter();
    window.mail = m_services.mail != nullptr ? m_services.mail : &m_clientMail;
    window.chooser = m_services.chooser;
    window.onOK = [this] { OK(); };
    window.onCancel = [this] { (void)windowShouldClose(); };
    m_objWindowControllor =
        std::make_unique<STFWindowController>(m_objPlistInfo, m_stfFiles, m_stfUserInfo, window);

    local().addObserver(this, kSetFilePaths, nullptr, [this](const lv::plat::Notification& n) {
        std::vector<std::string> paths;
        if (n.userInfo) {
            if (auto it = n.userInfo->find("Path");
                it != n.userInfo->end() && it->second.isArray()) {
                for (const lv::plist::Value& v : *it->second.asArray()) {
                    if (v.asString() != nullptr) {
                        paths.push_back(*v.asString());
                    }
                }
            }
        }
        setPaths(paths);
    });
    local().addObserver(this, kOpenSettingWindow, nullptr,
                        [this](const lv::plat::Notification&) { openSettingWindow(); });
    local().addObserver(this, kTerminateBundle, nullptr,
                        [this](const lv::plat::Notification&) { terminateBundle(); });
    local().addObserver(this, kThumbEscapeNotification, nullptr,
                        [this](const lv::plat::Notification&) { (void)windowShouldClose(); });
    m_observing = true;
}

STFMainControllor::~STFMainControllor() { local().removeObserver(this); }

void STFMainControllor::setPaths(const std::vector<std::string>& paths)
{
    m_stfFiles.setOldPaths(paths);
}

void STFMainControllor::openSettingWindow()
{
    STFWindowController& w = *m_objWindowControllor;
    w.initView();
    w.setDataSource();
    w.initMainWindow();
    w.repositionWindow(nullptr);
    w.window()->show();
    w.makeWindowFront();
}

void STFMainControllor::terminateBundle()
{
    if (m_observing) {
        local().removeObserver(this);
        m_observing = false;
    }
}

void STFMainControllor::finish(int code)
{
    m_copy.dropMailList();
    m_objWindowControllor->close();
    auto info = std::make_shared<lv::plist::Dict>();
    (*info)["Return code"] = lv::plist::Value(std::int64_t{code});
    local().post({kGetTerminateCode, this, info});
    local().post({kTerminateBundle, nullptr, nullptr});
}

void STFMainControllor::OK()
{
    try {
        if (!m_objWindowControllor->runOK()) {
            return;
        }
        const int tab = m_objWindowControllor->getTabViewIndex();
        if (m_objWindowControllor->settingsOnly()) {
            // where files go next time is all this window decides
            if (!m_copy.checkSaveFolder(m_stfFiles.getSaveFolder(), tab)) {
                return;
            }
            savePlistInfo(true);
            saveKeyChainWhenAsked();
            finish(0);
            return;
        }
        if (!m_copy.copyFilesToDirectory(m_stfFiles, tab)) {
            if (const std::optional<std::size_t> refused = m_copy.refusedName()) {
                m_objWindowControllor->beginRenaming(static_cast<int>(*refused));
            }
            return;
        }
        m_copy.deleteTempFiles(m_stfFiles);
        savePlistInfo(true);
        saveKeyChainWhenAsked();
        if (m_objWindowControllor->isSendMail()) {
            sendMail();
        }
        if (m_copy.pressedNo() && !m_stfFiles.getOldPaths().empty()) {
            folderAlert("SAVE_FILES_SUCCEED2",
                        {fs::path(m_stfFiles.getOldPaths()[0]).parent_path().string() + "/"});
        }
        finish(0);
    } catch (const std::exception& e) {
        lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                  std::string("[OK:]") + e.what());
        folderAlert("SAVE_FILES_FAILED");
    }
}

void STFMainControllor::cancel()
{
    m_objWindowControllor->runCancel();
    if (m_objWindowControllor->getLaunchMode() != 2 && !m_objWindowControllor->settingsOnly()) {
        const auto& sources = m_stfFiles.getOldPaths();
        const std::string folder =
            sources.empty() ? std::string() : fs::path(sources[0]).parent_path().string();
        const int answer = folderAlert("DELETE_FILE_MSG", {folder},
                                       {"YES_BUTTON", "NO_BUTTON", "CANCEL_BUTTON", true});
        if (answer == -1) {
            m_bIsQuitWindow = false;
            return;
        }
        int missing = 0;
        for (const std::string& s : sources) {
            std::error_code ec;
            missing += fs::exists(s, ec) ? 0 : 1;
        }
        if (missing > 0) {
            folderAlert("CHECK_FILES_ERROR");
        }
        if (answer == 1) {
            m_copy.markAllForDeletion(m_stfFiles);
            m_copy.deleteTempFiles(m_stfFiles);
        }
    }
    savePlistInfo(false);
    saveKeyChainWhenAsked();
    finish(1);
}

void STFMainControllor::saveKeyChainWhenAsked()
{
    if (m_objWindowControllor->isSaveKeyChain()) {
        const std::string failed = m_stfUserInfo.saveKeyChain();
        if (!failed.empty()) {
            folderAlert(failed.c_str());
        }
    }
}

bool STFMainControllor::windowShouldClose()
{
    m_bIsQuitWindow = true;
    cancel();
    return m_bIsQuitWindow;
}

void STFMainControllor::recordFileNameHistory()
{
    const auto& names = m_stfFiles.getPaths();
    const auto& sources = m_stfFiles.getOldPaths();
    if (m_stfFiles.getIsSerialize() && !sources.empty()) {
        const std::string ext = extensionOf(fs::path(sources[0]).filename());
        bool allSerial = true;
        for (std::size_t i = 0; i < names.size(); ++i) {
            allSerial =
                allSerial && sameNoCase(names[i], serialName(m_stfFiles.getSerializeName(),
                                                             m_stfFiles.getSerializeNum(), i, ext));
        }
        if (allSerial) {
            m_objPlistInfo.addObject(m_stfFiles.getSerializeName(), kFileNameHistoryKey);
            return;
        }
    }
    for (std::size_t i = 0; i < names.size() && i < sources.size(); ++i) {
        const std::string stem = stemOf(names[i]);
        if (!sameNoCase(stem, stemOf(fs::path(sources[i]).filename()))) {
            m_objPlistInfo.addObject(stem, kFileNameHistoryKey);
        }
    }
}

void STFMainControllor::savePlistInfo(bool histories)
{
    if (histories) {
        recordFileNameHistory();
        const int tab = m_objWindowControllor->getTabViewIndex();
        if (tab == kTabLocal) {
            m_objPlistInfo.addObject(m_stfFiles.getSaveFolder(), kLocalFolderHistoryKey);
        } else if (tab == kTabNetwork) {
            m_objPlistInfo.addObject(m_stfFiles.getSaveFolder(), kNetworkHistoryKey);
            if (!m_stfFiles.getServerAddress().empty()) {
                m_objPlistInfo.addObject(m_stfFiles.getServerAddress(), kServerListKey);
            }
        }
    }
    (void)m_objPlistInfo.savePlistConfig();
    (void)m_objPlistInfo.saveSettingPlistConfig();
}

void STFMainControllor::sendMail()
{
    MailAfterSave* mail = m_services.mail != nullptr ? m_services.mail : &m_clientMail;
    if (!mail->available()) {
        folderAlert("MAIL_NOT_AVAILABLE");
        return;
    }
    const std::string location =
        copyMountInfoOfFolder(m_stfFiles.getSaveFolder(), MountTable::current(),
                              m_objWindowControllor->getDotMacFolder())
            .value_or("");
    std::vector<std::string> lines;
    for (const std::size_t i : m_copy.mailIndexes()) {
        lines.push_back(location + "/" + m_stfFiles.getPaths().at(i));
    }
    mail->openMessage(lines);
}

}  // namespace lv::folder
