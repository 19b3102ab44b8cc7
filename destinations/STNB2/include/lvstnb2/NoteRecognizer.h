// What the note document destination asks of the recognition that makes its PDF files
// searchable (the OCR controller it shares with the online document destination). Main
// thread only.
#pragma once

#include "lvdestocr/OcrController.h"
#include "lvstnb2/STNB2Settings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace lv::stnb2 {

class STNB2OCRInfoWnd;

class NoteRecognizer
{
public:
    virtual ~NoteRecognizer() = default;
    /// Takes the page count, language, page mode and, when the manager recognised already,
    /// its first file and split size from the record: 0, or -50 without a record.
    virtual std::int32_t setConfigValue(const STNB2SettingInfo* record) = 0;
    virtual void setSrcFilesURL(std::vector<std::filesystem::path> sources) = 0;
    /// Opens the progress window and recognises on a thread of its own; `finished` is
    /// called once on the main thread with the result (0, 7, 9, 0x100 with *missing, or the
    /// library's code).
    virtual void DoSearchablePDF(std::function<void(std::int32_t code)> finished) = 0;
    /// The searchable files, one per source, in their own new folder.
    virtual std::vector<std::filesystem::path> getDestFilesURL() const = 0;
    /// The path of the source found missing (result 0x100).
    virtual std::string missingFile() const = 0;
    /// After result 0: the pages written without text (no words found or none readable).
    virtual std::vector<lv::dest::OcrUnreadPage> unreadPages() const = 0;
    /// Stops a running recognition at the next page.
    virtual void dealOCRCancel() = 0;
};

/// Makes the recognition for one run; `window` is the progress window it drives.
using RecognizerFactory = std::function<std::unique_ptr<NoteRecognizer>(STNB2OCRInfoWnd& window)>;

}  // namespace lv::stnb2
