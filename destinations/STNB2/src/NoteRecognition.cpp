// The note document destination's recognition: the shared OCR controller over the
// recognition library, fed from the settings record, its end taken from "OCR_FINISH".
#include "lvstnb2/NoteRecognition.h"

#include "lvdestocr/OcrController.h"
#include "lvplat/NotificationCenter.h"
#include "lvstnb2/STNB2Windows.h"

namespace lv::stnb2 {

namespace {

// Drives the shared OCR controller for one recognition window and keeps the outcome for the
// bundle. The caller passes the settings, then the sources, then starts the run. The end arrives
// as a notification whose result is copied into m_missing and m_unread before the callback gets
// the code, so missingFile() and unreadPages() already answer for this run inside it. The observer
// is registered under this object's address, which is why the destructor removes it.
class LibraryRecognizer final : public NoteRecognizer
{
public:
    explicit LibraryRecognizer(STNB2OCRInfoWnd& window) : m_controller(window, lv::clock()) {}
    ~LibraryRecognizer() override
    {
        lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    }

    std::int32_t setConfigValue(const STNB2SettingInfo* record) override
    {
        // Null goes on as null instead of being replaced by default settings, so the controller
        // decides what a missing record returns.
        if (record == nullptr) {
            return m_controller.setConfigValue(nullptr);
        }
        const auto& f = record->field;
        lv::dest::OcrRunSettings settings;
        settings.pdfPages = f[kPDFPages];
        settings.language = f[kLanguage];
        // A stored 1 means first pages only, so the value needs no conversion here.
        settings.firstPageOnly = f[kPageMode];
        settings.managerOcr = f[kManagerOCR];
        settings.cancelPdfs = f[kCancelPDFs];
        settings.splitPageNum = f[kSplitPageNum];
        return m_controller.setConfigValue(&settings);
    }
    void setSrcFilesURL(std::vector<std::filesystem::path> sources) override
    {
        m_controller.setSrcFilesURL(std::move(sources));
    }
    void DoSearchablePDF(std::function<void(std::int32_t)> finished) override
    {
        auto& center = lv::plat::NotificationCenter::defaultCenter();
        // Drops an observer left by an earlier start; otherwise one finish would call back twice.
        center.removeObserver(this);
        center.addObserver(this, lv::dest::kOcrFinishNotification, nullptr,
                           [this, finished](const lv::plat::Notification& n) {
                               const lv::dest::OcrResult result = lv::dest::ocrResultOf(n);
                               m_missing = result.path;
                               m_unread = result.unread;
                               lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
                               finished(result.code);
                           });
        (void)m_controller.DoSearchablePDF();
    }
    std::vector<std::filesystem::path> getDestFilesURL() const override
    {
        return m_controller.getDestFilesURL();
    }
    std::string missingFile() const override { return m_missing; }
    std::vector<lv::dest::OcrUnreadPage> unreadPages() const override { return m_unread; }
    void dealOCRCancel() override { m_controller.dealOCRCancel(); }

private:
    lv::dest::OcrController m_controller;
    std::string m_missing;
    std::vector<lv::dest::OcrUnreadPage> m_unread;
};

}  // namespace

RecognizerFactory libraryRecognizer()
{
    // Each call makes a new recognizer; the bundle keeps the one it gets and reuses it.
    return [](STNB2OCRInfoWnd& window) -> std::unique_ptr<NoteRecognizer> {
        return std::make_unique<LibraryRecognizer>(window);
    };
}

}  // namespace lv::stnb2
