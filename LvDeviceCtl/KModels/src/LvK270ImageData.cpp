// The K270's image data and page chain: a two-sided sheet arrives as two JPEG streams, sent
// in alternating chunks as each face becomes ready, and both are decoded and processed
// face by face.
//
// Contents
//   StreamReader     the polling and reading state machine of one sheet
//   DoGetImageData() one sheet's stream(s)
//   Chain            the two-sided page chain, with carrier-sheet judgement and uniting
//   DoImageProcess() one queued page (one-sided pages take the base chain)
//
// Notes
//   (1) A poll phase starts with every chunk received. A phase in which the scanner has
//       delivered nothing for kNoDataTimeout (after more than kNoDataPolls polls) ends the
//       sheet with 0xd0040004.
//   (2) Each face buffer is capped at kMaxFaceBytes; a scanner sending more ends the sheet
//       with 0xf0000001.
#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvkmodels/LvK270DevCtl.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvplat/Clock.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace lv::cmdblock;
using namespace lv::kmodels;
using namespace std::chrono_literals;

#define LV_K270_CONSOLE(code, text) console("LvDevCtlK270", __LINE__, __func__, (code), (text))

namespace {

// A mapped sense of the two-sided tables, or 0 when the sense is not listed.
std::uint32_t mappedSense(const LV8830_SENSE& s)
{
    switch (s.ucSenseKey) {
        case 0x3:
            switch (s.ucASCQ) {
                case 0x01:
                    return kPaperJam;
                case 0x02:
                    return kCoverOpen;
                case 0x03:
                    return kNoPaper;
                case 0x07:
                    return kDoubleFeed;
                default:
                    return 0;
            }
        case 0x4:
            switch (s.ucASCQ) {
                case 0x00:
                    return kInsideDevice;
                case 0x04:
                    return kAdfFuse;
                case 0x06:
                    return kBrightness;
                default:
                    return 0;
            }
        case 0x5:
            switch (s.ucASC) {
                case 0x00:
                    return kPaperJam;
                case 0x20:
                    return kInvalidCommand;
                case 0x24:
                    return kInvalidCdbField;
                case 0x26:
                    return kInvalidParameterField;
                case 0x2C:
                    return s.ucASCQ == 0x00   ? kCommandSequence
                           : s.ucASCQ == 0x02 ? kWindowCombination
                                              : 0;
                default:
                    return 0;
            }
        case 0xB:
            switch (s.ucASC) {
                case 0x45:
                    return kSelectReselect;
                case 0x48:
                    return kInitiatorDetected;
                case 0x80:
                    return s.ucASCQ == 0x01   ? kImageTransfer
                           : s.ucASCQ == 0x03 ? kImageOverflow
                                              : 0;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

bool listedKey(std::uint8_t key) { return key == 0x3 || key == 0x4 || key == 0x5 || key == 0xB; }

struct FreeDel
{
    void operator()(std::uint8_t* p) const { std::free(p); }
};
struct ImgDel
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
struct DescDel
{
    void operator()(ImageDescription* p) const { DisposeImageDescription(p); }
};
using BytesPtr = std::unique_ptr<std::uint8_t, FreeDel>;
using ImgPtr = std::unique_ptr<LVIMG, ImgDel>;
using DescPtr = std::unique_ptr<ImageDescription, DescDel>;

}  // namespace

// ---- image data ------------------------------------------------------------------------

class LvDevCtlK270::StreamReader
{
public:
    explicit StreamReader(LvDevCtlK270& device)
        : m_dev(device), m_duplex(device.m_props.SCAN_FACE == 3)
    {
    }

    std::uint32_t read(char** front, unsigned long* frontLength, char** back,
                       unsigned long* backLength)
    {
        m_chunk.reset(static_cast<std::uint8_t*>(std::malloc(kImageBlockSize)));
        for (int f = 0; f < (m_duplex ? 2 : 1); ++f) {
            m_faces[f].data.reset(static_cast<std::uint8_t*>(std::malloc(kImageBlockSize)));
            if (!m_faces[f].data) {
                return failure(kGeneralFailure);
            }
        }
        if (!m_chunk) {
            return failure(kGeneralFailure);
        }
        newPhase();
        for (;;) {
            const std::uint32_t r = m_polling ? poll() : readChunk();
            if (r == kEndOfData) {
                break;
            }
            if (r != 0) {
                return failure(r);
            }
        }
        m_chunk.reset();
        *front = reinterpret_cast<char*>(m_faces[0].data.release());
        *frontLength = static_cast<unsigned long>(m_faces[0].length);
        if (m_duplex) {
            *back = reinterpret_cast<char*>(m_faces[1].data.release());
            *backLength = static_cast<unsigned long>(m_faces[1].length);
        }
        return 0;
    }

private:
    static constexpr std::uint32_t kEndOfData = 1;  // internal: the sheet is complete
    static constexpr int kFront = 0;
    static constexpr int kBack = 1;

    struct Face
    {
        BytesPtr data;
        std::uint64_t length = 0;
        bool waiting = false;   // the scanner said this face has no data yet
        bool finished = false;  // this face's stream has ended
    };

    void newPhase()
    {
        m_polls = 0;
        m_phaseStart = lv::clock().monotonicNow();
    }

    bool bothHoldData() const { return m_faces[kFront].length > 0 && m_faces[kBack].length > 0; }

    void pause() const { lv::clock().sleepFor(bothHoldData() ? 1ms : 10ms); }

    static std::uint8_t window(int face) { return face == kBack ? kWindowBack : kWindowFront; }

    std::uint32_t append(int face, unsigned long count)
    {
        Face& f = m_faces[face];
        if (count == 0) {
            return 0;
        }
        if (f.length + count > kMaxFaceBytes) {
            LV_K270_CONSOLE(kGeneralFailure, "Image data above the face limit");
            return kGeneralFailure;
        }
        auto* grown = static_cast<std::uint8_t*>(std::realloc(f.data.get(), f.length + count));
        if (grown == nullptr) {
            LV_K270_CONSOLE(kGeneralFailure, "No memory for the image data");
            return kGeneralFailure;
        }
        (void)f.data.release();
        f.data.reset(grown);
        std::memcpy(grown + f.length, m_chunk.get(), count);
        f.length += count;
        m_readInPhase = true;
        return 0;
    }

    // One readiness poll (polling state).
    std::uint32_t poll()
    {
        std::uint8_t face = window(m_current);
        if (!m_duplex) {
            face = m_dev.m_props.SCAN_FACE == 2 ? kWindowBack : kWindowFront;
        } else if (m_current == kBack) {
            m_backUnchecked = false;
        }
        const std::uint32_t r = m_dev.CheckImageDataIsReady(face, kImageBlockSize);
        ++m_polls;
        if (m_polls > kNoDataPolls && lv::clock().monotonicNow() - m_phaseStart >= kNoDataTimeout) {
            LV_K270_CONSOLE(kPaperJam, "No image data in time");
            return kPaperJam;
        }
        if (r == 0) {
            m_polling = false;
            m_readInPhase = false;
            m_faces[m_duplex ? m_current : kFront].waiting = false;
            return 0;
        }
        if (r != kStatusNotGood) {
            return r;
        }
        if (!m_duplex) {
            if (m_dev.lastStatusByte() != kStatusBusy) {
                return r;
            }
            lv::clock().sleepFor(1ms);
            return 0;
        }
        LV8830_SENSE sense;
        if (const std::uint32_t s = m_dev.RequestSense(&sense); s != 0) {
            return s;
        }
        if (sense.ucSenseKey == 0x3 && sense.ucASCQ == 0x13) {
            // this face has nothing yet: a front with no data at all keeps being asked
            if (m_current == kBack || m_faces[kFront].length > 0) {
                m_current = m_current == kFront ? kBack : kFront;
            }
            pause();
            return 0;
        }
        if (const std::uint32_t code = mappedSense(sense); code != 0) {
            LV_K270_CONSOLE(code, "Sense of the readiness poll");
            return code;
        }
        if (listedKey(sense.ucSenseKey)) {
            m_polling = false;
            m_readInPhase = false;
            m_faces[m_current].waiting = false;
            return 0;
        }
        return r;
    }

    void backToPolling()
    {
        if (m_readInPhase) {
            newPhase();
        }
        m_polling = true;
    }

    // One chunk read (reading state).
    std::uint32_t readChunk()
    {
        int face = kFront;
        if (m_duplex) {
            face = m_current;
            const Face& f = m_faces[face];
            if (f.waiting || (face == kBack && m_backUnchecked)) {
                backToPolling();
                return 0;
            }
        }
        unsigned long count = 0;
        const std::uint32_t r =
            m_dev.GetImageData(window(face), m_chunk.get(), kImageBlockSize, &count);
        if (m_duplex) {
            lv::clock().sleepFor(1ms);
        }
        if (r == 0) {
            if (const std::uint32_t a = append(face, count); a != 0) {
                return a;
            }
            if (m_duplex) {
                const int other = face == kFront ? kBack : kFront;
                if (!m_faces[other].finished) {
                    m_current = other;
                }
                m_faces[face].waiting = false;
            }
            newPhase();
            m_polling = true;
            return 0;
        }
        if (r != kStatusNotGood) {
            return r;  // a transport failure
        }
        const std::uint8_t status = m_dev.lastStatusByte();
        if (status == kStatusBusy) {
            newPhase();
            m_polling = true;
            return 0;
        }
        if (status != kStatusCheckCondition) {
            return r;
        }
        LV8830_SENSE sense;
        if (const std::uint32_t s = m_dev.RequestSense(&sense); s != 0) {
            return s;
        }
        return afterCheckCondition(sense, face, count, r);
    }

    std::uint32_t afterCheckCondition(const LV8830_SENSE& sense, int face, unsigned long count,
                                      std::uint32_t readResult)
    {
        if (sense.ucSenseKey == 0x3 && sense.ucASCQ == 0x13) {
            if (!m_duplex) {
                LV_K270_CONSOLE(kDataNotEnough,
                                "Checking condition, sense key is 0x03, sense "
                                "qualifer is 0x13, simple face");
                return kDataNotEnough;
            }
            m_faces[face].waiting = true;
            m_current = face == kFront ? kBack : kFront;
            pause();
            newPhase();
            m_polling = true;
            return 0;
        }
        if (listedKey(sense.ucSenseKey)) {
            const std::uint32_t code = sense.ucSenseKey == 0x3 && sense.ucASCQ == 0x03
                                           ? 0  // no paper is not a condition of a read
                                           : mappedSense(sense);
            if (code != 0) {
                LV_K270_CONSOLE(code, "Checking condition after reading image data");
                return code;
            }
            return 0;  // an unlisted condition: read again
        }
        if (!m_duplex) {
            if (sense.bEOM != 0 && sense.bILI != 0) {
                const std::uint32_t a = append(kFront, count);
                return a != 0 ? a : kEndOfData;
            }
            return readResult;
        }
        if (sense.bEOM != 0) {
            std::uint32_t a = 0;
            if (face == kFront && !m_faces[kFront].finished) {
                a = append(kFront, count);
            } else if (!m_faces[kBack].finished) {
                a = append(kBack, count);
            }
            return a != 0 ? a : kEndOfData;
        }
        if (sense.bILI != 0) {
            // the face's stream has ended; the other goes on
            const int ended = face == kBack || m_faces[kFront].finished
                                  ? (m_faces[kBack].finished ? kFront : kBack)
                                  : kFront;
            if (const std::uint32_t a = append(ended, count); a != 0) {
                return a;
            }
            m_faces[ended].finished = true;
            m_faces[ended].waiting = false;
            m_current = ended == kFront ? kBack : kFront;
            return 0;  // read again
        }
        return readResult;
    }

    std::uint32_t failure(std::uint32_t code)
    {
        m_chunk.reset();
        m_faces[kFront].data.reset();
        m_faces[kBack].data.reset();
        const std::uint32_t mapped = m_dev.DoCheckReturnError(code);
        if (mapped != 0) {
            LV_K270_CONSOLE(mapped, "Checking error failed");
        }
        if (mapped == kPaperJam || mapped == kCoverOpen || mapped == kDoubleFeed ||
            mapped == kDataNotEnough) {
            return mapped;
        }
        LV270_HARDWARE_STATUS status;
        (void)m_dev.GetHardwareStatus(&status);
        if (status.bADFCondition != 0) {
            LV_K270_CONSOLE(kCoverOpen, "Hardware status is ADF condition");
            return kCoverOpen;
        }
        if (status.bMultiFeed != 0) {
            LV_K270_CONSOLE(kDoubleFeed, "Hardware status is multi feed");
            return kDoubleFeed;
        }
        return mapped;
    }

    LvDevCtlK270& m_dev;
    const bool m_duplex;
    BytesPtr m_chunk;
    Face m_faces[2];
    int m_current = kFront;
    bool m_backUnchecked = true;
    bool m_polling = true;
    bool m_readInPhase = false;
    unsigned m_polls = 0;
    std::chrono::nanoseconds m_phaseStart{0};
};

std::uint32_t LvDevCtlK270::DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                           unsigned long* backLength)
{
    *front = nullptr;
    *frontLength = 0;
    StreamReader reader(*this);
    return reader.read(front, frontLength, back, backLength);
}

// ---- page chain ------------------------------------------------------------------------

struct LvDevCtlK270::Chain
{
    LvDevCtlK270& self;
    LV_IMAGE_PARAMS* params;
    LV_SHEET_IMG sheet;  // copy of the sheet record
    std::size_t index = 0;
    bool haveSheet = false;

    static constexpr const char* kFn = "LvDevCtlK270::DoImageProcess";

    void fail(std::uint32_t code, const char* text) const
    {
        console("LvDevCtlK270", __LINE__, kFn, code, text);
    }

    // Writes the fields the chain owns back into the scan controller's record.
    void syncSheet()
    {
        if (!haveSheet || self.m_pController == nullptr) {
            return;
        }
        const LV_SHEET_IMG s = sheet;
        self.m_pController->sheetArray().update(index, [&s](LV_SHEET_IMG& t) {
            t.carrierSheet = s.carrierSheet;
            t.carrierSheetValue = s.carrierSheetValue;
            t.separateCarrierPages = s.separateCarrierPages;
            t.frontPreviewFile = s.frontPreviewFile;
            t.frontSkipped = s.frontSkipped;
        });
    }

    std::uint32_t decode(BytesPtr& jpeg, std::uint32_t length, DescPtr* desc, ImgPtr* image,
                         const char* text) const
    {
        ImageDescription* d = nullptr;
        LVIMG* i = nullptr;
        const std::int32_t r = QTJPEG_ReadJPEG(jpeg.get(), length, &d, &i);
        desc->reset(d);
        image->reset(i);
        if (r != 0 || d == nullptr || i == nullptr) {
            const std::uint32_t code = r != 0 ? static_cast<std::uint32_t>(r) : kGeneralFailure;
            fail(code, text);
            return code;
        }
        d->hRes = params->usResX;
        d->vRes = params->usResY;
        d->dataSize = i->size;
        return 0;
    }

    // The carrier-sheet judgement of the decoded front of a two-sided sheet.
    std::uint32_t judge(LVIMG* image, ImageDescription* desc)
    {
        self.setCarrierSheetFound(false);
        _A3AttachInterfaceStruct* plugin = self.carrierSheetPlugin();
        if (plugin == nullptr || self.m_bFixedPageSize) {
            return 0;
        }
        const bool a3 = self.IsA3CarrierSheetSize(params->ulPaperLength);
        if (self.m_props.MIXEDPAPERSIZE_SUPPORT == 2) {
            // the scan thread has judged the sheets reported as multi-feeds
            self.setCarrierSheetFound(a3 && sheet.carrierSheet != 0);
            return 0;
        }
        bool found = false;
        int value = 0;
        if (a3) {
            DescPtr grayDesc(NewImageDescription());
            if (grayDesc) {
                *grayDesc = *desc;
            }
            LVIMG* gray = nullptr;
            const std::int32_t r = grayDesc ? GetGrayScaleCopy(image, &gray, grayDesc.get()) : -108;
            ImgPtr grayPtr(gray);
            if (r != 0) {
                fail(static_cast<std::uint32_t>(r), "GetGrayScaleCopy failed");
                return static_cast<std::uint32_t>(r);
            }
            int kind = 0;
            found = plugin->QDIsCarrierSheet(gray, grayDesc.get(), &kind, false, &value) == 1;
            self.setCarrierSheetKind(static_cast<std::uint8_t>(kind));
        }
        self.setCarrierSheetFound(found);
        sheet.carrierSheet = found ? 1 : 0;
        if (found) {
            sheet.carrierSheetValue = value;
            sheet.separateCarrierPages = self.carrierSheetKind() == 1 ? 1 : 0;
        }
        syncSheet();
        return 0;
    }

    std::uint32_t distort(ImgPtr& image, ImageDescription* desc, bool front)
    {
        LVIMG* raw = image.release();
        const std::uint32_t r = self.DoDistortion(&raw, desc, front);
        image.reset(raw);
        if (r != 0) {
            fail(r, "DoDistortion failed");
        }
        return r;
    }

    std::uint32_t preProcess(ImgPtr& image, ImageDescription* desc, bool front)
    {
        LVIMG* raw = image.release();
        const std::uint32_t r = self.DoSingleFacePreProcess(&raw, desc, front, params);
        image.reset(raw);
        if (r != 0) {
            fail(r, "SingleFacePreProcess failed");
        }
        return r;
    }

    std::uint32_t reduce(ImgPtr& image, ImageDescription* desc, bool rescaleLength)
    {
        if (self.m_props.RESO_MODE != 1) {
            return 0;
        }
        LVIMG* raw = image.release();
        const auto r =
            static_cast<std::uint32_t>(self.DoAutoResoResize(&raw, desc, rescaleLength, params));
        image.reset(raw);
        if (r != 0) {
            fail(r, "DoAutoResoResize failed");
        }
        return r;
    }

    // The model's final step takes the page and its description.
    std::uint32_t final(ImgPtr& image, DescPtr& desc, bool front, const char* text)
    {
        const std::uint32_t r =
            self.DoSingleFaceImageProcess(image.release(), desc.release(), front, params);
        if (r != 0) {
            fail(r, text);
        }
        return r;
    }

    std::uint32_t unite(ImgPtr* out, LVIMG* front, ImageDescription* frontDesc, LVIMG* back,
                        ImageDescription* backDesc, int half)
    {
        const std::int32_t lang = self.m_pController ? self.m_pController->langId() : 0;
        const int hardware = self.m_pController ? self.m_pController->hardWareType() : 0;
        LVIMG* united = nullptr;
        bool flag = false;
        const int r = self.carrierSheetPlugin()->QDUniteImages(
            &united, front, frontDesc, back, backDesc, half, 1, self.m_props.DIRECTION_ADJUST,
            &flag, false, hardware, static_cast<unsigned short>(lang == 0 ? 1033 : 0));
        out->reset(united);
        if (r != 0 || united == nullptr) {
            out->reset();
            fail(lv::devctl::kUniteFailed, "QDUniteImages");
            return lv::devctl::kUniteFailed;
        }
        return 0;
    }

    // The second pass over a face whose blank judgement asked for it.
    std::uint32_t redo(BytesPtr& jpeg, std::uint32_t length, bool front)
    {
        DescPtr desc;
        ImgPtr image;
        std::uint32_t r =
            decode(jpeg, length, &desc, &image,
                   front ? "ReadSplitJPEG (face) failed" : "ReadSplitJPEG (back) failed");
        jpeg.reset();
        if (r != 0 || (r = distort(image, desc.get(), front)) != 0 ||
            (r = preProcess(image, desc.get(), front)) != 0 ||
            (r = reduce(image, desc.get(), front)) != 0) {
            return r;
        }
        return final(
            image, desc, front,
            front ? "SingleFaceImageProcess front failed" : "SingleFaceImageProcess back failed");
    }

    std::uint32_t carrierPages(ImgPtr& front, DescPtr& frontDesc, ImgPtr& back, DescPtr& backDesc)
    {
        (void)SendNotificationQueueToMonitor(MonitorCommandID::StatusCarrierSheet, 0);
        std::uint32_t r = 0;
        switch (self.carrierSheetKind()) {
            case 0: {  // one page of both faces
                if ((r = self.DoProcessPreviewImage(front.get(), frontDesc.get(), false, true,
                                                    &sheet)) != 0) {
                    fail(r, "DoProcessPreviewImage");
                    return r;
                }
                syncSheet();
                ImgPtr united;
                if ((r = unite(&united, front.get(), frontDesc.get(), back.get(), backDesc.get(),
                               0)) != 0) {
                    return r;
                }
                front.reset();
                back.reset();
                if ((r = reduce(united, backDesc.get(), true)) != 0) {
                    return r;
                }
                return final(united, backDesc, true, "SingleFaceImageProcess front failed");
            }
            case 1: {  // two pages
                ImgPtr first;
                if ((r = unite(&first, front.get(), frontDesc.get(), back.get(), backDesc.get(),
                               0)) != 0) {
                    return r;
                }
                DescPtr firstDesc(NewImageDescription());
                if (!firstDesc) {
                    return kGeneralFailure;
                }
                *firstDesc = *frontDesc;
                if ((r = reduce(first, firstDesc.get(), true)) != 0 ||
                    (r = final(first, firstDesc, true, "SingleFaceImageProcess back failed")) !=
                        0) {
                    return r;
                }
                ImgPtr second;
                if ((r = unite(&second, front.get(), frontDesc.get(), back.get(), backDesc.get(),
                               1)) != 0) {
                    return r;
                }
                front.reset();
                back.reset();
                if ((r = reduce(second, backDesc.get(), false)) != 0) {
                    return r;
                }
                return final(second, backDesc, false, "SingleFaceImageProcess back failed");
            }
            default:
                return 0;  // the sheet gives no page
        }
    }

    std::uint32_t twoSided(bool first)
    {
        BytesPtr frontJpeg(reinterpret_cast<std::uint8_t*>(params->pFrontData));
        BytesPtr backJpeg(reinterpret_cast<std::uint8_t*>(params->pBackData));
        const std::uint32_t frontLength = params->ulFrontLength;
        const std::uint32_t backLength = params->ulBackLength;
        params->pFrontData = params->pBackData = nullptr;
        params->ulFrontLength = params->ulBackLength = 0;
        const bool keep = params->bBlankSkip;  // a blank face may need a second pass

        DescPtr frontDesc;
        ImgPtr front;
        std::uint32_t r =
            decode(frontJpeg, frontLength, &frontDesc, &front, "ReadSplitJPEG (face) failed");
        if (r != 0) {
            return r;
        }
        if (first && (r = self.DoStartImageProcessing(frontDesc.get(), params)) != 0) {
            fail(r, "StartImageProcessing failed");
            return r;
        }
        if (!keep) {
            frontJpeg.reset();
        }
        if ((r = distort(front, frontDesc.get(), true)) != 0 ||
            (r = judge(front.get(), frontDesc.get())) != 0) {
            return r;
        }
        const bool carrier = self.carrierSheetFound();
        if (carrier) {
            frontJpeg.reset();
        }
        if ((r = preProcess(front, frontDesc.get(), true)) != 0) {
            return r;
        }
        if (!carrier) {
            if ((r = reduce(front, frontDesc.get(), true)) != 0 ||
                (r = final(front, frontDesc, true, "SinleFaceImageProcess front failed")) != 0) {
                return r;
            }
            if (!params->bFrontWhite) {
                frontJpeg.reset();
            }
        }

        DescPtr backDesc;
        ImgPtr back;
        if ((r = decode(backJpeg, backLength, &backDesc, &back, "ReadSplitJPEG (back) failed")) !=
            0) {
            return r;
        }
        if (!keep || carrier) {
            backJpeg.reset();
        }
        if ((r = distort(back, backDesc.get(), false)) != 0 ||
            (r = preProcess(back, backDesc.get(), false)) != 0) {
            return r;
        }
        if (carrier) {
            return carrierPages(front, frontDesc, back, backDesc);
        }
        if ((r = reduce(back, backDesc.get(), false)) != 0 ||
            (r = final(back, backDesc, false, "SingleFaceImageProcess back failed")) != 0) {
            return r;
        }
        if (!params->bFrontRedo) {
            frontJpeg.reset();
        }
        if (!params->bBackRedo) {
            backJpeg.reset();
        }
        if (params->bFrontRedo && (r = redo(frontJpeg, frontLength, true)) != 0) {
            return r;
        }
        if (params->bBackRedo && (r = redo(backJpeg, backLength, false)) != 0) {
            return r;
        }
        return 0;
    }
};

std::uint32_t LvDevCtlK270::DoImageProcess(LV_IMAGE_PARAMS* params, bool first)
{
    if (params == nullptr) {
        return kGeneralFailure;
    }
    if (!params->bDuplex) {
        // one stream: the same steps as the base chain's single-JPEG page
        return LvDevCtl::DoImageProcess(params, first);
    }
    static constexpr const char* kFn = "LvDevCtlK270::DoImageProcess";
    LvTraceEnter(kFn);
    (void)SendNotificationQueueToMonitor(MonitorCommandID::StatusImageHandling, 0);
    params->bFrontWhite = params->bBackWhite = false;
    params->ulFrontWhiteCount = params->ulBackWhiteCount = 0;
    params->bFrontRedo = params->bBackRedo = false;
    params->ucFrontDepth = params->ucBackDepth = 0;
    Chain chain{*this, params, {}};
    if (m_pController != nullptr) {
        chain.index = static_cast<std::size_t>(m_pController->IMFRStartIndex()) + pageIndex();
        chain.haveSheet = m_pController->sheetArray().read(chain.index, &chain.sheet);
    }
    const std::uint32_t r = chain.twoSided(first);
    if (r != 0) {
        return r;  // the page index stays; the transfer thread removes the sheet
    }
    if (chain.sheet.status != 2) {
        if (m_pController != nullptr) {
            m_pController->addLastestScanCount();
        }
        setPageIndex(pageIndex() + 1);
        (void)SendNotificationQueueToMonitor(MonitorCommandID::UpdateScanSheetCount, 0);
    }
    LvTraceExit(kFn);
    return 0;
}
