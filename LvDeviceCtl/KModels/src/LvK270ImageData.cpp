// The K270's image data and page chain: a two-sided sheet arrives as two JPEG streams, sent
// in alternating chunks as each face becomes ready, and both are decoded and processed
// face by face.
//
// Contents
//   StreamReader     the polling and reading state machine of one sheet
//   DoGetImageData() one sheet's stream(s)
//   StreamFaces      how the faces of a two-sided sheet reach the common page chain
//   DoImageProcess() one queued page through the common page chain
//
// Notes
//   (1) A poll phase starts with every chunk received. A phase in which the scanner has
//       delivered nothing for kNoDataTimeout (after more than kNoDataPolls polls) ends the
//       sheet with 0xd0040004; reads that bring no data (an unlisted condition, a good
//       status with no bytes) count as its polls, and a stop request ends them at once.
//   (2) Each face buffer is capped at kMaxFaceBytes; a scanner sending more ends the sheet
//       with 0xf0000001.
#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/MonitorNotification.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvkmodels/LvK270DevCtl.h"
#include "lvplat/Clock.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace lv::cmdblock;
using namespace lv::kmodels;
using namespace std::chrono_literals;

// StreamReader can use this too, since it is nested in the class and console() needs no object.
#define LV_K270_CONSOLE(code, text) console("LvDevCtlK270", __LINE__, __func__, (code), (text))

namespace {

// A mapped sense of the two-sided tables, or 0 when the sense is not listed.
std::uint32_t mappedSense(const LV8830_SENSE& s)
{
    // Media and hardware conditions, keys 3h and 4h, are told apart by the qualifier alone. Keys
    // 5h and Bh go by the additional code, and only 2Ch and 80h look at the qualifier as well.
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

// Tells a known key with an unknown qualifier from an unknown key: the reader goes on after the
// first and does not take the second as a reason to retry.
bool listedKey(std::uint8_t key) { return key == 0x3 || key == 0x4 || key == 0x5 || key == 0xB; }

using BytesPtr = lv::devctl::JpegBytesPtr;
using ImgPtr = lv::devctl::ImagePtr;
using DescPtr = lv::devctl::DescriptionPtr;

}  // namespace

// ---- image data ------------------------------------------------------------------------

class LvDevCtlK270::StreamReader
{
public:
    // The face setting is read once, so one sheet is handled as one-sided or two-sided to its end.
    explicit StreamReader(LvDevCtlK270& device)
        : m_dev(device), m_duplex(device.m_props.SCAN_FACE == 3), m_silence(device)
    {
    }

    // Alternates between asking for readiness and reading a chunk until the sheet is complete. The
    // outputs are written only on success, and the buffers then belong to the caller; after a
    // failure they have been freed and the outputs are as they were.
    std::uint32_t read(char** front, unsigned long* frontLength, char** back,
                       unsigned long* backLength)
    {
        m_chunk.reset(static_cast<std::uint8_t*>(std::malloc(kImageBlockSize)));
        for (int f = 0; f < (m_duplex ? 2 : 1); ++f) {
            // Allocated with malloc because append() grows it with realloc. A face that never gets
            // data still returns this block, with length 0, so a non-null pointer does not mean an
            // image.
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
            // m_polling is the whole state: both steps return 0 to go on and change the flag when
            // the other one is to run next.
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
        // The back outputs are left alone for a one-sided sheet, even when the side scanned is the
        // back, since its data is collected in slot 0.
        if (m_duplex) {
            *back = reinterpret_cast<char*>(m_faces[1].data.release());
            *backLength = static_cast<unsigned long>(m_faces[1].length);
        }
        return 0;
    }

private:
    // Shares the return value with real error codes, so it has to differ from every code that
    // poll() and readChunk() can pass on.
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

    // Restarts both halves of the time limit together, the count and the clock.
    void newPhase()
    {
        m_polls = 0;
        m_phaseStart = lv::clock().monotonicNow();
    }

    bool bothHoldData() const { return m_faces[kFront].length > 0 && m_faces[kBack].length > 0; }

    // Waits 10 ms while a face is still empty and only 1 ms once both streams are flowing.
    void pause() const { lv::clock().sleepFor(bothHoldData() ? 1ms : 10ms); }

    static std::uint8_t window(int face) { return face == kBack ? kWindowBack : kWindowFront; }

    // Adds the first count bytes of m_chunk to a face. A count of 0 succeeds without being
    // progress: neither m_readInPhase nor the silence timer is touched.
    std::uint32_t append(int face, unsigned long count)
    {
        Face& f = m_faces[face];
        if (count == 0) {
            return 0;
        }
        // Tested before the buffer grows, so the cap bounds the memory as well as the length.
        // Reaching it exactly is still allowed.
        if (f.length + count > kMaxFaceBytes) {
            LV_K270_CONSOLE(kGeneralFailure, "Image data above the face limit");
            return kGeneralFailure;
        }
        // The result goes into a pointer of its own: when realloc fails, the old block is still
        // valid and stays with f.data, which frees it.
        auto* grown = static_cast<std::uint8_t*>(std::realloc(f.data.get(), f.length + count));
        if (grown == nullptr) {
            LV_K270_CONSOLE(kGeneralFailure, "No memory for the image data");
            return kGeneralFailure;
        }
        (void)f.data.release();
        // The old pointer was let go without freeing it, because realloc has already freed or
        // reused that block; a plain reset() would free it a second time.
        f.data.reset(grown);
        std::memcpy(grown + f.length, m_chunk.get(), count);
        f.length += count;
        // Lets backToPolling() see that data has come since the last readiness answer.
        m_readInPhase = true;
        m_silence.moved();
        return 0;
    }

    // One readiness poll (polling state).
    std::uint32_t poll()
    {
        std::uint8_t face = window(m_current);
        if (!m_duplex) {
            face = m_dev.m_props.SCAN_FACE == 2 ? kWindowBack : kWindowFront;
        } else if (m_current == kBack) {
            // From now on readChunk() may read the back; until its first poll it sends the reader
            // here instead.
            m_backUnchecked = false;
        }
        const std::uint32_t r = m_dev.CheckImageDataIsReady(face, kImageBlockSize);
        ++m_polls;
        // Both limits have to be passed, so neither a few very slow polls nor many quick ones end
        // the sheet on their own.
        if (m_polls > kNoDataPolls && lv::clock().monotonicNow() - m_phaseStart >= kNoDataTimeout) {
            LV_K270_CONSOLE(kPaperJam, "No image data in time");
            return kPaperJam;
        }
        if (r == 0) {
            // The face is ready: the next step reads it, and its waiting mark has to go, otherwise
            // readChunk() would turn straight back to polling.
            m_polling = false;
            m_readInPhase = false;
            m_faces[m_duplex ? m_current : kFront].waiting = false;
            return 0;
        }
        // Anything but a status that is not good is a failure of the transfer itself, for which
        // sense data would say nothing.
        if (r != kStatusNotGood) {
            return r;
        }
        m_silence.idle();
        if (!m_duplex) {
            // One-sided scans ask for no sense here: busy means try again, and any other status
            // ends the sheet.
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
        // A known key without a known cause does not stop the sheet: a read is tried in place of
        // another poll. No new phase begins, so the polls counted so far still apply.
        if (listedKey(sense.ucSenseKey)) {
            m_polling = false;
            m_readInPhase = false;
            m_faces[m_current].waiting = false;
            return 0;
        }
        return r;
    }

    // A read that brought no data: it counts as a poll of the phase begun by the last chunk
    // and ends the sheet as that phase's polls would; a stop request ends it at once.
    std::uint32_t idleRead()
    {
        ++m_polls;
        // Tested before the time limit, so a stop does not have to wait for it.
        if (m_dev.isStopRequested()) {
            LV_K270_CONSOLE(kDataInFailed, "Image read stopped without data");
            return kDataInFailed;
        }
        if (m_polls > kNoDataPolls && lv::clock().monotonicNow() - m_phaseStart >= kNoDataTimeout) {
            LV_K270_CONSOLE(kPaperJam, "No image data in time");
            return kPaperJam;
        }
        m_silence.idle();
        // The state stays on reading, so after this pause the same read is tried again.
        lv::clock().sleepFor(10ms);
        return 0;
    }

    void backToPolling()
    {
        // A new phase begins only when data has arrived. Without this test, going back and forth
        // between reading and polling would keep restarting the clock, and a silent scanner would
        // never time out.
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
            // In both cases the face has to be asked first: it has said it has nothing, or it is a
            // back that has never been polled.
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
            if (count == 0) {
                return idleRead();  // a good status without data is no progress
            }
            if (const std::uint32_t a = append(face, count); a != 0) {
                return a;
            }
            if (m_duplex) {
                // Turns to the other face after each chunk, so front and back grow in step. Once
                // one stream has ended, the reader stays with the one still open.
                const int other = face == kFront ? kBack : kFront;
                if (!m_faces[other].finished) {
                    m_current = other;
                }
                m_faces[face].waiting = false;
            }
            // Received data restarts the time limit, and the next chunk has to be asked for again.
            newPhase();
            m_polling = true;
            return 0;
        }
        if (r != kStatusNotGood) {
            return r;  // a transport failure
        }
        const std::uint8_t status = m_dev.lastStatusByte();
        // Busy is taken as a sign of life: it starts a new phase and goes back to polling.
        if (status == kStatusBusy) {
            newPhase();
            m_polling = true;
            return 0;
        }
        // Without a check condition there is no sense to ask for, so the status is passed on as
        // the error.
        if (status != kStatusCheckCondition) {
            return r;
        }
        LV8830_SENSE sense;
        if (const std::uint32_t s = m_dev.RequestSense(&sense); s != 0) {
            return s;
        }
        return afterCheckCondition(sense, face, count, r);
    }

    // Sorts the sense of a read: no data yet, then the listed errors, then the end marks. The
    // bytes that came with an end mark still belong to the image and are appended before the
    // stream is closed.
    std::uint32_t afterCheckCondition(const LV8830_SENSE& sense, int face, unsigned long count,
                                      std::uint32_t readResult)
    {
        if (sense.ucSenseKey == 0x3 && sense.ucASCQ == 0x13) {
            // A one-sided scan has no other face to turn to, so the same sense ends the sheet
            // here.
            if (!m_duplex) {
                LV_K270_CONSOLE(kDataNotEnough,
                                "Checking condition, sense key is 0x03, sense "
                                "qualifer is 0x13, simple face");
                return kDataNotEnough;
            }
            // Keeps the reader from reading this face again until a poll has found it ready.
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
            return idleRead();  // an unlisted condition: read again
        }
        if (!m_duplex) {
            // Both marks together end a one-sided stream; count is then the length of the last,
            // shorter chunk.
            if (sense.bEOM != 0 && sense.bILI != 0) {
                const std::uint32_t a = append(kFront, count);
                return a != 0 ? a : kEndOfData;
            }
            return readResult;
        }
        // On a two-sided sheet this mark ends both streams at once, whichever face was being read.
        if (sense.bEOM != 0) {
            std::uint32_t a = 0;
            // The last bytes go to the front only when the front was read and is still open,
            // otherwise to the back. If the back has ended too, they are dropped.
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
            // The other face is read next without a poll, unless it is waiting or is a back not
            // yet asked; readChunk() then goes back to polling by itself.
            m_current = ended == kFront ? kBack : kFront;
            return 0;  // read again
        }
        return readResult;
    }

    // Frees everything collected and turns the raw code into the one to report. A partly received
    // sheet is never handed out.
    std::uint32_t failure(std::uint32_t code)
    {
        m_chunk.reset();
        m_faces[kFront].data.reset();
        m_faces[kBack].data.reset();
        const std::uint32_t mapped = m_dev.DoCheckReturnError(code);
        if (mapped != 0) {
            LV_K270_CONSOLE(mapped, "Checking error failed");
        }
        // These codes already name the cause. For the rest the hardware status is asked, because
        // an open cover or a multi feed may lie behind a general read error.
        if (mapped == kPaperJam || mapped == kCoverOpen || mapped == kDoubleFeed ||
            mapped == kDataNotEnough) {
            return mapped;
        }
        LV270_HARDWARE_STATUS status;
        (void)m_dev.GetHardwareStatus(&status);
        // The cover is looked at before the multi feed, so it wins when both are set.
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
    // Slot 0 is the front, or the only face of a one-sided scan; slot 1 is used for two-sided
    // sheets alone.
    Face m_faces[2];
    int m_current = kFront;
    // Cleared by the first poll of the back and not set again for this sheet.
    bool m_backUnchecked = true;
    bool m_polling = true;
    bool m_readInPhase = false;
    unsigned m_polls = 0;
    std::chrono::nanoseconds m_phaseStart{0};
    SilentWait m_silence;  // the user learns that a scanner sending nothing is not answering
};

std::uint32_t LvDevCtlK270::DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                           unsigned long* backLength)
{
    *front = nullptr;
    *frontLength = 0;
    // A new reader for each sheet, so that no face state, poll count or buffer is carried over
    // from the sheet before.
    StreamReader reader(*this);
    return reader.read(front, frontLength, back, backLength);
}

// ---- page chain ------------------------------------------------------------------------

namespace {

// A fixed name, so that failures inside StreamFaces are logged under the page chain they belong to
// and not under the helper's own function.
constexpr const char* kChainFn = "LvDevCtlK270::DoImageProcess";

// Writes to the same two logs as console(), for code that is not part of the device class.
void report(int line, std::uint32_t code, const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), "LvDevCtlK270", kChainFn,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(kChainFn, 2, static_cast<std::int32_t>(code), text);
}

// A two-sided sheet of the K270: one JPEG stream per face, each decoded on its own; the run's
// processing starts from the decoded front's description.
class StreamFaces final : public lv::devctl::TwoSidedFaces
{
public:
    explicit StreamFaces(LvDevCtlK270& device) : m_device(device) {}

    // Takes over both streams and clears them in params, so that each has a single owner and is
    // freed once. It has to run before any decoding, because decode() reads the resolutions
    // through the pointer kept here; params must therefore outlive this object.
    std::uint32_t take(LV_IMAGE_PARAMS& params) override
    {
        m_params = &params;
        m_front.reset(reinterpret_cast<std::uint8_t*>(params.pFrontData));
        m_back.reset(reinterpret_cast<std::uint8_t*>(params.pBackData));
        m_frontLength = params.ulFrontLength;
        m_backLength = params.ulBackLength;
        params.pFrontData = params.pBackData = nullptr;
        params.ulFrontLength = params.ulBackLength = 0;
        return 0;
    }

    std::uint32_t decodeFront(bool first, ImgPtr* image, DescPtr* desc) override
    {
        std::uint32_t r =
            decode(m_front, m_frontLength, desc, image, "ReadSplitJPEG (face) failed");
        // Done only for the first page of a run and only after decoding, since it needs the
        // decoded description. The JPEG is kept for a possible decodeAgain().
        if (r == 0 && first && (r = m_device.DoStartImageProcessing(desc->get(), m_params)) != 0) {
            report(__LINE__, r, "StartImageProcessing failed");
        }
        return r;
    }

    std::uint32_t decodeBack(ImgPtr* image, DescPtr* desc) override
    {
        return decode(m_back, m_backLength, desc, image, "ReadSplitJPEG (back) failed");
    }

    // Decodes a face a second time from the kept stream and then frees it, also when decoding
    // failed. It can thus be used once per face, and not after release().
    std::uint32_t decodeAgain(bool front, ImgPtr* image, DescPtr* desc) override
    {
        BytesPtr& jpeg = front ? m_front : m_back;
        const std::uint32_t r =
            decode(jpeg, front ? m_frontLength : m_backLength, desc, image,
                   front ? "ReadSplitJPEG (face) failed" : "ReadSplitJPEG (back) failed");
        jpeg.reset();
        return r;
    }

    // For a face that will not be decoded again: its stream need not be held for the rest of the
    // page.
    void release(bool front) override { (front ? m_front : m_back).reset(); }

private:
    std::uint32_t decode(const BytesPtr& jpeg, std::uint32_t length, DescPtr* desc, ImgPtr* image,
                         const char* text) const
    {
        ImageDescription* d = nullptr;
        LVIMG* i = nullptr;
        const std::int32_t r = QTJPEG_ReadJPEG(jpeg.get(), length, &d, &i);
        // Both results get their owners before anything is tested, so a decoder that delivers only
        // one of them, or fails halfway, leaks nothing.
        desc->reset(d);
        image->reset(i);
        if (r != 0 || d == nullptr || i == nullptr) {
            // A decoder that reports success without an image or a description would otherwise
            // return 0 and let the chain go on with a null pointer.
            const std::uint32_t code = r != 0 ? static_cast<std::uint32_t>(r) : kGeneralFailure;
            report(__LINE__, code, text);
            return code;
        }
        // The resolution is taken from the scan parameters, not from the JPEG. The data size
        // becomes that of the decoded image, which is what the description now stands for.
        d->hRes = m_params->usResX;
        d->vRes = m_params->usResY;
        d->dataSize = i->size;
        return 0;
    }

    LvDevCtlK270& m_device;
    LV_IMAGE_PARAMS* m_params = nullptr;
    BytesPtr m_front;
    BytesPtr m_back;
    std::uint32_t m_frontLength = 0;
    std::uint32_t m_backLength = 0;
};

}  // namespace

// One-sided pages go to the base chain. Two-sided ones go through runPageChain(), which reaches
// the streams only through the StreamFaces object.
std::uint32_t LvDevCtlK270::DoImageProcess(LV_IMAGE_PARAMS* params, bool first)
{
    if (params == nullptr) {
        return kGeneralFailure;
    }
    if (!params->bDuplex) {
        // one stream: the base chain's single-JPEG page
        return LvDevCtl::DoImageProcess(params, first);
    }
    // Lives for this one page; streams the chain has not released by then are freed when it goes
    // out of scope.
    StreamFaces faces(*this);
    return runPageChain(params, first, faces, "LvDevCtlK270", kChainFn);
}
