// The note document destination's principal object. NoteRelay hands it the scanned files
// (opWnd 1): JPEG files become one-page PDF files in a working folder of their own, the PDF
// files are made searchable when the settings ask for it and the manager has not done it,
// and the note application imports each file. The Zarer Aror opens its settings window
// (opWnd 0). Main thread; the conversion and the hand-over run on worker threads whose
// results come back to the main thread as queued tasks.
#pragma once

#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/ImportWait.h"
#include "lvdestcommon/ZarerArorReport.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Clock.h"
#include "lvstnb2/NoteRecognizer.h"
#include "lvstnb2/STNB2Settings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lv::stnb2 {

class STNB2ConfigWndController;
class STNB2OCRInfoWnd;

inline constexpr const char* kNoteRelayBundleId = "jp.co.orv.Lumivane.NoteRelay";
inline constexpr const char* kOCRFinish = "OCR_FINISH";
inline constexpr const char* kOCRCancel = "OCR_CANCEL";
inline constexpr std::uint32_t kGeneralFailure = 0xF0000001;

/// The run's codes besides the operating system's.
inline constexpr std::int32_t kDiskFull = 9;
inline constexpr std::int32_t kTooLargeQuestion = 12;
inline constexpr std::int32_t kFileMissing = 0x100;
inline constexpr std::int32_t kLaunchFailed = 0x102;
inline constexpr std::int32_t kImportStopped = 0x103;      // the user stopped waiting
inline constexpr std::int32_t kNoNoteApplication = 0x105;  // none registered for the id
inline constexpr std::int32_t kCheckFilesError = 0x104;

/// Whether the files still need recognition, from the record (CancelPDFs may be set to 1).
bool isNeedExeOCR(STNB2SettingInfo& record);

/// The message key and its argument for a code (0x100 names the missing file with the first
/// scanned file's extension).
struct Message
{
    const char* key;
    std::vector<std::string> args;
};
Message messageFor(std::int32_t code, const std::string& missing, const std::string& firstExt);

struct STNB2Services
{
    lv::plat::AlertPort* alerts = nullptr;  // null: the process's port
    const lv::Clock* clock = nullptr;       // null: the system clock
    EngineMaskFn engineMask;                // null: ask the recognition library
    RecognizerFactory recognizer;           // null: the library's recognition
};

class STNB2Bundle
{
public:
    explicit STNB2Bundle(const LvDestinationHost* host, STNB2Services services = {});
    ~STNB2Bundle();
    STNB2Bundle(const STNB2Bundle&) = delete;
    STNB2Bundle& operator=(const STNB2Bundle&) = delete;

    /// initial:opWnd:configPath:windowRef: (the path is not used). 0 or 0xF0000001.
    std::uint32_t initial(const std::vector<std::string>* files, std::int32_t opWnd,
                          void** windowRef);
    void setAboutMenuItem(void* item) { m_aboutItem = item; }

    /// The settings window (opWnd 0), or null.
    STNB2ConfigWndController* configWindow() { return m_configWndController.get(); }
    /// The run's close code once it has closed (-1 before).
    int closedWith() const { return m_closedWith; }
    /// Whether the run waits for the Zarer Aror's answer.
    bool waitingForZarerAror() const { return m_report.waiting(); }

private:
    std::int32_t setUp(const std::vector<std::string>* files);
    std::int32_t setFiles(const std::vector<std::string>& files);
    std::int32_t runSTNB2Convert();  // worker thread
    void beginOCR();
    std::int32_t doRecognize();
    void dealOCREnd(std::int32_t code);
    void dealOCRCancel();
    void finishSTNB2();
    std::int32_t launchEvernoteWithFilesURL(
        const std::vector<std::filesystem::path>& files, std::string* missing,
        const std::atomic<bool>* cancel = nullptr);  // worker thread
    void close(int code);
    void deleteSaveFiles();
    int showErrorMsg(std::int32_t code);
    void unRegisterNotification();
    void terminateHost();
    lv::plat::AlertPort& alerts();
    // converting and copying (worker thread)
    std::int32_t doConvertJPG2PDF();
    std::int32_t convertJPG2PDF(std::vector<std::filesystem::path>* out, std::string* missing);

    LvDestinationHost m_host{};
    STNB2Services m_services;
    std::unique_ptr<STNB2ConfigWndController> m_configWndController;
    std::vector<std::filesystem::path> m_arrSTNB2FilesURL;
    std::vector<std::filesystem::path> m_arrHasConvert2PDFURL;
    std::vector<std::filesystem::path> m_arrFinalDocURL;
    std::vector<std::filesystem::path> m_arrOCRDocURL;
    std::unique_ptr<STNB2PlistInfo> m_plistInfo;
    std::unique_ptr<STNB2OCRInfoWnd> m_ocrWindow;
    std::unique_ptr<NoteRecognizer> m_ocrDriver;
    std::string m_strFileExt;
    std::string m_strUnreadPages;   // the pages recognition left without text, for the message
    std::string g_strMsgArguments;  // the missing file's path for the message
    void* m_aboutItem = nullptr;
    int m_closedWith = -1;
    lv::dest::ZarerArorReport m_report;
    std::thread m_worker;
    std::unique_ptr<lv::dest::ImportWait> m_importWait;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lv::stnb2
