// Base page-processing chain: decoding one or both faces, carrier-sheet judgement and
// uniting through the plug-in, the automatic-resolution reduction and monitor previews.
//
// Contents
//   DoImageProcess()                  one queued page to the model's final step per face
//   DoJudgeCarrierSheetForUSSensor()  carrier-sheet test of a sheet reported as a multi-feed
//   DoAutoResoResize()                300 to 200 dpi for pages longer than 158 mm
//   DoProcessPreviewImage()           a face's preview to the sheet record and the monitor
//
// Notes
//   (1) Every image, description and JPEG source is held by an owner that releases it on
//       every path; DoSingleFaceImageProcess() takes over what it is given.
//   (2) The sheet record lives in the scan controller's locked array; the chain works on a
//       copy and writes back only the fields it owns (carrier flags, previews, skips).
//   (3) A two-sided sheet's back goes through its steps on a thread of its own (BackFace)
//       while the front goes through its own on the transfer thread, from the front's decode
//       on (on a run's first page, from its end). The back's steps take
//       their turn from the front where they depend on it (FaceOrder): its cut waits for the
//       front's carrier-sheet judgement, its final step's blank judgement for the front's,
//       and everything that leaves the face (files, previews, the sheet record, the
//       hand-over) for the front's final step to have returned. Each face has its own
//       distortion tables; the rest of what the two threads touch is read-only while they
//       run, or the face's own. So the pages, their order and every decision are those of
//       the faces one after the other, which is how the back runs when no thread can be
//       started, an image-test entry is installed, or a test asks for it. Redo passes and
//       carrier-sheet pages run on the transfer thread after the back's thread is joined;
//       only this sheet's faces are in memory.
//   (4) A front that fails stops the back at its next turn (kFaceAbandoned, nothing handed
//       over) and its code is the page's; a back that fails lets the front finish, as it
//       would have before the back began, and its code is the page's.
//   (5) Each face's steps own the gray copy the model's cut may make of its page while it
//       moves the rows (EarlyGray); it is lent to the model's cut and final step for the call
//       only, dropped by the reduction and on the carrier-sheet roads, and the face chain
//       uses it only while the page is still the one it was made of.
#include "DevCtlInternal.h"

#include "lvcore/Common.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/MonitorNotification.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TempFiles.h"
#include "lvcore/Thumbnail.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvdevctl/PageChainServices.h"
#include "lvplat/Errors.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

using namespace lv::devctl;
using detail::fail;

namespace {

using ImgPtr = lv::devctl::ImagePtr;
using DescPtr = lv::devctl::DescriptionPtr;
using BytesPtr = lv::devctl::JpegBytesPtr;

constexpr std::uint32_t kPreviewQuality = 389;

DescPtr copyDesc(const ImageDescription* d)
{
    DescPtr c(NewImageDescription());
    if (c && d) {
        *c = *d;
    }
    return c;
}

std::uint32_t code(std::int32_t r) { return static_cast<std::uint32_t>(r); }

constexpr const char* kModule = "LvDevCtl";
constexpr const char* kChainFn = "LvDevCtl::DoImageProcess";

// Both faces of a two-sided page in one JPEG, split in two; each face is decoded into a
// copy of the split description, the back into the split description itself.
class SplitJpegFaces final : public TwoSidedFaces
{
public:
    explicit SplitJpegFaces(LvDevCtl& device) : m_device(device) {}

    std::uint32_t take(LV_IMAGE_PARAMS& params) override
    {
        m_params = &params;
        std::uint8_t* d0 = reinterpret_cast<std::uint8_t*>(params.pFrontData);
        params.pFrontData = nullptr;
        std::uint8_t* d1 = nullptr;
        m_frontLength = params.ulFrontLength;
        ImageDescription* splitRaw = nullptr;
        const std::int32_t rs =
            QTJPEG_SplitJPEG(&d0, &d1, &m_frontLength, &m_backLength, &splitRaw);
        m_front.reset(d0);
        m_back.reset(d1);
        m_split.reset(splitRaw);
        if (rs != 0 || !m_split || !m_back) {
            fail(__LINE__, kChainFn, code(rs), "Split image failure");
            return rs != 0 ? code(rs) : kGeneralFailure;
        }
        m_split->hRes = params.usResX;
        m_split->vRes = params.usResY;
        m_frontDesc = copyDesc(m_split.get());
        m_spare = copyDesc(m_split.get());  // the pristine split description
        return m_frontDesc && m_spare ? 0 : kGeneralFailure;
    }

    std::uint32_t decodeFront(bool first, ImgPtr* image, DescPtr* desc) override
    {
        if (first) {
            if (const std::uint32_t r = m_device.DoStartImageProcessing(m_split.get(), m_params);
                r != 0) {
                fail(__LINE__, kChainFn, r,
                     "The DoStartImageProcessing() function returns an error");
                return r;
            }
        }
        *desc = std::move(m_frontDesc);
        return decode(m_front, m_frontLength, desc->get(), image, "ReadSplitJPEG (face) failed");
    }

    std::uint32_t decodeBack(ImgPtr* image, DescPtr* desc) override
    {
        *desc = std::move(m_split);
        return decode(m_back, m_backLength, desc->get(), image, "ReadSplitJPEG (back) failed");
    }

    std::uint32_t decodeAgain(bool front, ImgPtr* image, DescPtr* desc) override
    {
        BytesPtr& jpeg = front ? m_front : m_back;
        *desc = copyDesc(m_spare.get());
        if (!*desc || !jpeg) {
            return kGeneralFailure;
        }
        const std::uint32_t r =
            decode(jpeg, front ? m_frontLength : m_backLength, desc->get(), image,
                   front ? "ReadSplitJPEG (face) failed" : "ReadSplitJPEG (back) failed");
        jpeg.reset();
        return r;
    }

    void release(bool front) override { (front ? m_front : m_back).reset(); }

private:
    static std::uint32_t decode(const BytesPtr& data, std::uint32_t length, ImageDescription* desc,
                                ImgPtr* out, const char* text)
    {
        LVIMG* raw = nullptr;
        const std::int32_t r = QTJPEG_ReadSplitedJPEG(data.get(), length, desc, &raw);
        out->reset(raw);
        if (r != 0 || !raw) {
            fail(__LINE__, kChainFn, code(r), text);
            return r != 0 ? code(r) : kGeneralFailure;
        }
        return 0;
    }

    LvDevCtl& m_device;
    LV_IMAGE_PARAMS* m_params = nullptr;
    BytesPtr m_front;
    BytesPtr m_back;
    std::uint32_t m_frontLength = 0;
    std::uint32_t m_backLength = 0;
    DescPtr m_split;
    DescPtr m_frontDesc;
    DescPtr m_spare;
};

}  // namespace

namespace lv::devctl {

void ImageDeleter::operator()(LVIMG* p) const { DisposeLVIMG(p); }
void DescriptionDeleter::operator()(ImageDescription* p) const { DisposeImageDescription(p); }
void MallocDeleter::operator()(std::uint8_t* p) const { std::free(p); }

void EarlyGray::reset()
{
    image.reset();
    desc.reset();
    page = nullptr;
}

void EarlyGray::keep(LVIMG* gray, ImageDescription* grayDesc, const LVIMG& source,
                     const ImageDescription& sourceDesc)
{
    image.reset(gray);
    desc.reset(grayDesc);
    page = &source;
    shape = source;
    pageDesc = sourceDesc;
}

bool EarlyGray::madeOf(const LVIMG* p, const ImageDescription* d) const
{
    if (!image || !desc || p == nullptr || d == nullptr || p != page) {
        return false;
    }
    const ImageDescription& a = pageDesc;
    return p->data == shape.data && p->depth == shape.depth && p->width == shape.width &&
           p->height == shape.height && p->rowBytes == shape.rowBytes && p->size == shape.size &&
           a.idSize == d->idSize && a.cType == d->cType && a.version == d->version &&
           a.spatialQuality == d->spatialQuality && a.width == d->width && a.height == d->height &&
           a.hRes == d->hRes && a.vRes == d->vRes && a.dataSize == d->dataSize &&
           a.frameCount == d->frameCount && std::memcmp(a.name, d->name, sizeof a.name) == 0 &&
           a.depth == d->depth && a.clutID == d->clutID;
}

namespace detail {

// How far the front of a two-sided sheet has gone, as the back's thread waits for it
// (note 3). The stages only move forward; a failure releases every wait.
class FaceOrder
{
public:
    enum class Front
    {
        Running,
        Decided,  // the carrier-sheet judgement is made
        Judged,   // the final step's blank judgement is made
        Done,     // the final step has returned
        Failed,
    };

    void reach(Front stage)
    {
        {
            std::lock_guard lock(m_mutex);
            if (stage > m_stage) {
                m_stage = stage;
            }
        }
        m_changed.notify_all();
    }
    /// Waits until the front has reached `stage`; false when it failed instead.
    bool await(Front stage)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stage >= stage; });
        return m_stage != Front::Failed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Front m_stage = Front::Running;  // guarded by m_mutex
};

}  // namespace detail

}  // namespace lv::devctl

void LvDevCtl::frontJudged(bool front)
{
    if (front && m_faceOrder != nullptr) {
        m_faceOrder->reach(detail::FaceOrder::Front::Judged);
    }
}

bool LvDevCtl::awaitFrontJudgement(bool front)
{
    return front || m_faceOrder == nullptr || m_faceOrder->await(detail::FaceOrder::Front::Judged);
}

bool LvDevCtl::awaitFrontFace(bool front)
{
    return front || m_faceOrder == nullptr || m_faceOrder->await(detail::FaceOrder::Front::Done);
}

std::size_t LvDevCtl::sheetIndex() const
{
    const std::int32_t start = m_pController ? m_pController->IMFRStartIndex() : 0;
    return static_cast<std::size_t>(start) + m_ulPageIndex.load();
}

struct LvDevCtl::Chain
{
    LvDevCtl& self;
    LV_IMAGE_PARAMS* params;
    TwoSidedFaces& faces;  // how the model's two-sided pages arrive
    const char* module;    // the model's names in console lines
    const char* fn;
    LV_SHEET_IMG sheet{};  // copy of the sheet record
    std::size_t index = 0;
    bool haveSheet = false;

    void report(int line, std::uint32_t r, const char* text) const
    {
        ConsoleLogPrint(static_cast<std::uint16_t>(line), module, fn, static_cast<std::int32_t>(r),
                        text);
        LvTraceFailure(fn, 2, static_cast<std::int32_t>(r), text);
    }

    // Writes the fields the chain owns back into the scan controller's record.
    void syncSheet()
    {
        if (!haveSheet || !self.m_pController) {
            return;
        }
        const LV_SHEET_IMG s = sheet;
        self.m_pController->sheetArray().update(index, [&s](LV_SHEET_IMG& t) {
            t.carrierSheet = s.carrierSheet;
            t.carrierSheetValue = s.carrierSheetValue;
            t.separateCarrierPages = s.separateCarrierPages;
            t.frontPreviewFile = s.frontPreviewFile;
            t.backPreviewFile = s.backPreviewFile;
            t.frontSkipped = s.frontSkipped;
            t.backSkipped = s.backSkipped;
        });
    }

    std::uint32_t judge(LVIMG* image, ImageDescription* desc, bool duplex)
    {
        self.m_bCarrierSheet = false;
        _A3AttachInterfaceStruct** plugin = self.m_pPluginInterface;
        if (!self.m_pPluginBundle || !plugin || !*plugin || self.m_bFixedPageSize) {
            return 0;
        }
        if (self.m_props.MIXEDPAPERSIZE_SUPPORT == 2) {
            // the scan thread has already judged the sheets reported as multi-feeds
            const bool found =
                self.IsA3CarrierSheetSize(params->ulPaperLength) && sheet.carrierSheet != 0;
            self.m_bCarrierSheet = found;
            if (found && !duplex) {
                sheet.separateCarrierPages = 1;
            }
            syncSheet();
            return 0;
        }
        bool found = false;
        int value = 0;
        if (self.IsA3CarrierSheetSize(params->ulPaperLength)) {
            DescPtr grayDesc = copyDesc(desc);
            LVIMG* grayRaw = nullptr;
            const std::int32_t r =
                grayDesc ? GetGrayScaleCopy(image, &grayRaw, grayDesc.get()) : -108;
            ImgPtr gray(grayRaw);
            if (r != 0) {
                report(__LINE__, code(r), "GetGrayScaleCopy failed");
                return code(r);
            }
            int kind = 0;
            found =
                (*plugin)->QDIsCarrierSheet(gray.get(), grayDesc.get(), &kind, false, &value) == 1;
            self.m_ucCarrierKind = static_cast<std::uint8_t>(kind);
        }
        self.m_bCarrierSheet = found;
        sheet.carrierSheet = found ? 1 : 0;
        if (found) {
            sheet.carrierSheetValue = value;
            sheet.separateCarrierPages = !duplex || self.m_ucCarrierKind == 1 ? 1 : 0;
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
            report(__LINE__, r, "DoDistortion failed");
        }
        return r;
    }

    // Lends a face's early gray copy to the model for one call (LvDevCtl::earlyGrayOf).
    class LentGray
    {
    public:
        LentGray(LvDevCtl& device, bool front, EarlyGray* gray)
            : m_slot(device.m_earlyGray[front ? 0 : 1])
        {
            m_slot = gray;
        }
        ~LentGray() { m_slot = nullptr; }
        LentGray(const LentGray&) = delete;
        LentGray& operator=(const LentGray&) = delete;

    private:
        EarlyGray*& m_slot;
    };

    // The model's cut; with gray, the cut may leave the face's gray copy in it.
    std::uint32_t preProcess(ImgPtr& image, ImageDescription* desc, bool front,
                             EarlyGray* gray = nullptr)
    {
        LVIMG* raw = image.release();
        std::uint32_t r = 0;
        {
            const LentGray lent(self, front, gray);
            r = self.DoSingleFacePreProcess(&raw, desc, front, params);
        }
        image.reset(raw);
        if (r != 0) {
            report(__LINE__, r, "SingleFacePreProcess failed");
            if (gray != nullptr) {
                gray->reset();
            }
        }
        return r;
    }

    // The reduction makes another page: a gray copy of the face's page stands for it no more.
    std::uint32_t reduce(ImgPtr& image, ImageDescription* desc, bool rescaleLength,
                         EarlyGray* gray = nullptr)
    {
        if (self.m_props.RESO_MODE != 1) {
            return 0;
        }
        if (gray != nullptr) {
            gray->reset();
        }
        LVIMG* raw = image.release();
        const std::int32_t r = self.DoAutoResoResize(&raw, desc, rescaleLength, params);
        image.reset(raw);
        if (r != 0) {
            report(__LINE__, code(r), "DoAutoResoResize failed");
        }
        return code(r);
    }

    // The model's final step takes the image and the description, and the face's early gray
    // copy when there is one; what it does not take goes after it.
    std::uint32_t final(ImgPtr& image, DescPtr& desc, bool front, const char* text,
                        EarlyGray* gray = nullptr)
    {
        std::uint32_t r = 0;
        {
            const LentGray lent(self, front, gray);
            r = self.DoSingleFaceImageProcess(image.release(), desc.release(), front, params);
        }
        if (gray != nullptr) {
            gray->reset();
        }
        if (r != 0 && r != kFaceAbandoned) {  // an abandoned back's front has told its own
            report(__LINE__, r, text);
        }
        return r;
    }

    std::uint32_t unite(ImgPtr* out, LVIMG* front, ImageDescription* frontDesc, LVIMG* back,
                        ImageDescription* backDesc, int half, int both)
    {
        LVIMG* raw = nullptr;
        bool flag = false;
        const std::int32_t lang = self.m_pController ? self.m_pController->langId() : 0;
        const int hw = self.m_pController ? self.m_pController->hardWareType() : 0;
        const int r = (*self.m_pPluginInterface)
                          ->QDUniteImages(&raw, front, frontDesc, back, backDesc, half, both,
                                          self.m_props.DIRECTION_ADJUST, &flag, false, hw,
                                          lang == 0 ? 0x409 : 0);
        out->reset(raw);
        if (r != 0 || !raw) {
            out->reset();
            report(__LINE__, kUniteFailed, "QDUniteImages");
            return kUniteFailed;
        }
        return 0;
    }

    std::uint32_t single(bool first)
    {
        BytesPtr data(reinterpret_cast<std::uint8_t*>(params->pFrontData));
        params->pFrontData = nullptr;
        ImageDescription* descRaw = nullptr;
        LVIMG* imgRaw = nullptr;
        const std::int32_t rj =
            QTJPEG_ReadJPEG(data.get(), params->ulFrontLength, &descRaw, &imgRaw);
        DescPtr desc(descRaw);
        ImgPtr image(imgRaw);
        data.reset();
        if (rj != 0 || !desc || !image) {
            report(__LINE__, code(rj), "ReadJPEG failed");
            return rj != 0 ? code(rj) : kGeneralFailure;
        }
        desc->hRes = params->usResX;
        desc->vRes = params->usResY;
        std::uint32_t r = 0;
        if (first && (r = self.DoStartImageProcessing(desc.get(), params)) != 0) {
            report(__LINE__, r, "The DoStartImageProcessing() function returns an error");
            return r;
        }
        EarlyGray gray;
        if ((r = distort(image, desc.get(), true)) != 0 ||
            (r = judge(image.get(), desc.get(), false)) != 0 ||
            (r = preProcess(image, desc.get(), true, &gray)) != 0) {
            return r;
        }
        if (!self.m_bCarrierSheet) {
            if ((r = reduce(image, desc.get(), true, &gray)) != 0) {
                return r;
            }
            return final(image, desc, true, "SingleFaceImageProcess failed", &gray);
        }
        gray.reset();  // the united page is another
        (void)SendNotificationQueueToMonitor(MonitorCommandID::StatusCarrierSheet, 0);
        ImgPtr united;
        if ((r = unite(&united, image.get(), desc.get(), nullptr, nullptr, 0, 0)) != 0) {
            return r;
        }
        image.reset();
        if ((r = reduce(united, desc.get(), true)) != 0) {
            return r;
        }
        return final(united, desc, true, "SingleFaceImageProcess failed");
    }

    class BackFace;

    std::uint32_t duplex(bool first);

    // The back's steps, from its decode: on the back's thread, or on the transfer thread
    // after the front's when run in place. A carrier sheet's back stops after its cut and
    // is handed to the carrier-sheet pages in *image and *desc.
    std::uint32_t backSteps(bool keep, detail::FaceOrder& order, ImgPtr* image, DescPtr* desc)
    {
        std::uint32_t r = faces.decodeBack(image, desc);
        if (r != 0) {
            return r;
        }
        if (!keep) {
            faces.release(false);
        }
        if ((r = distort(*image, desc->get(), false)) != 0) {
            return r;
        }
        // the cut depends on the front's carrier-sheet judgement
        if (!order.await(detail::FaceOrder::Front::Decided)) {
            return kFaceAbandoned;
        }
        const bool carrier = self.m_bCarrierSheet;
        if (keep && carrier) {
            faces.release(false);
        }
        EarlyGray gray;
        if ((r = preProcess(*image, desc->get(), false, carrier ? nullptr : &gray)) != 0 ||
            carrier) {
            return r;
        }
        if ((r = reduce(*image, desc->get(), false, &gray)) != 0) {
            return r;
        }
        // a final step that does not keep the faces' order itself begins after the front's
        if (!self.finalStepKeepsFaceOrder() && !order.await(detail::FaceOrder::Front::Done)) {
            return kFaceAbandoned;
        }
        return final(*image, *desc, false, "SingleFaceImageProcess back failed", &gray);
    }

    // The pages of a two-sided carrier sheet, by the kind the plug-in recognised.
    std::uint32_t carrierPages(ImgPtr& front, DescPtr& frontDesc, ImgPtr& back, DescPtr& backDesc)
    {
        (void)SendNotificationQueueToMonitor(MonitorCommandID::StatusCarrierSheet, 0);
        std::uint32_t r = 0;
        switch (self.m_ucCarrierKind) {
            case 0: {  // one page of both faces
                if ((r = self.DoProcessPreviewImage(front.get(), frontDesc.get(), false, true,
                                                    &sheet)) != 0) {
                    report(__LINE__, r, "DoProcessPreviewImage");
                    return r;
                }
                syncSheet();
                ImgPtr united;
                if ((r = unite(&united, front.get(), frontDesc.get(), back.get(), backDesc.get(), 0,
                               1)) != 0) {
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
                ImgPtr upper;
                if ((r = unite(&upper, front.get(), frontDesc.get(), back.get(), backDesc.get(), 0,
                               1)) != 0) {
                    return r;
                }
                DescPtr firstDesc = copyDesc(frontDesc.get());
                if (!firstDesc) {
                    return kGeneralFailure;
                }
                if ((r = reduce(upper, firstDesc.get(), true)) != 0 ||
                    (r = final(upper, firstDesc, true, "SingleFaceImageProcess front failed")) !=
                        0) {
                    return r;
                }
                ImgPtr second;
                if ((r = unite(&second, front.get(), frontDesc.get(), back.get(), backDesc.get(), 1,
                               1)) != 0) {
                    return r;
                }
                front.reset();
                back.reset();
                if ((r = reduce(second, backDesc.get(), false)) != 0) {
                    return r;
                }
                return final(second, backDesc, false, "SingleFaceImageProcess Back failed");
            }
            default:
                return 0;  // the sheet gives no page
        }
    }

    // The second pass over a face whose blank judgement asked for it.
    std::uint32_t redo(bool front)
    {
        ImgPtr image;
        DescPtr desc;
        EarlyGray gray;
        std::uint32_t r = faces.decodeAgain(front, &image, &desc);
        if (r != 0 || (r = distort(image, desc.get(), front)) != 0 ||
            (r = preProcess(image, desc.get(), front, &gray)) != 0 ||
            (r = reduce(image, desc.get(), front, &gray)) != 0) {
            return r;
        }
        return final(
            image, desc, front,
            front ? "SingleFaceImageProcess front failed" : "SingleFaceImageProcess back failed",
            &gray);
    }
};

// The back of a two-sided sheet through its steps on a thread of its own beside the front
// (note 3). The thread owns nothing but its results; the device's face order points at
// this sheet's while it runs. Leaving the scope without join() tells the back the front
// failed and joins the thread. Where the back may not or cannot run beside the front, its
// steps run in place in join(), after the front's.
class LvDevCtl::Chain::BackFace
{
public:
    BackFace(Chain& chain, bool keep) : m_chain(chain), m_keep(keep)
    {
        LvDevCtl& device = chain.self;
        if (!device.m_bFacesInParallel.load() || lv::devctl::ImageTestRuns()) {
            return;
        }
        device.m_faceOrder = &m_order;
        try {
            m_thread = std::jthread([this] { run(); });
        } catch (const std::system_error&) {
            device.m_faceOrder = nullptr;
            m_thread = std::jthread();
        }
    }
    ~BackFace()
    {
        if (m_thread.joinable()) {
            m_order.reach(detail::FaceOrder::Front::Failed);
            finishThread();
        }
    }
    BackFace(const BackFace&) = delete;
    BackFace& operator=(const BackFace&) = delete;

    void frontReached(detail::FaceOrder::Front stage) { m_order.reach(stage); }

    /// Waits for the back's steps (or runs them); their code, with a carrier sheet's back
    /// handed over on success.
    std::uint32_t join(ImgPtr* image, DescPtr* desc)
    {
        if (m_thread.joinable()) {
            finishThread();
        } else {
            m_order.reach(detail::FaceOrder::Front::Done);  // the front has done all it does
            run();
        }
        *image = std::move(m_image);
        *desc = std::move(m_desc);
        return m_result;
    }

private:
    void run()
    {
        m_result = lv::guardCall("LvDevCtl back face", kGeneralFailure, [this] {
            return m_chain.backSteps(m_keep, m_order, &m_image, &m_desc);
        });
    }
    void finishThread()
    {
        m_thread.join();
        m_chain.self.m_faceOrder = nullptr;
    }

    Chain& m_chain;
    const bool m_keep;
    detail::FaceOrder m_order;
    // written by the back's thread only, read after the join
    ImgPtr m_image;
    DescPtr m_desc;
    std::uint32_t m_result = kGeneralFailure;
    std::jthread m_thread;  // last: joined before the fields above go
};

std::uint32_t LvDevCtl::Chain::duplex(bool first)
{
    std::uint32_t r = faces.take(*params);
    if (r != 0) {
        return r;
    }
    const bool keep = params->bBlankSkip;  // blank judgement may want a second pass

    // Leaving this scope early tells the back the front failed and joins its thread. The
    // back begins with the front's decode, except on a run's first page, whose front decode
    // starts the run's processing, which the back's steps read.
    std::optional<BackFace> back;
    if (!first) {
        back.emplace(*this, keep);
    }
    ImgPtr front;
    DescPtr frontDesc;
    if ((r = faces.decodeFront(first, &front, &frontDesc)) != 0) {
        return r;
    }
    if (!back) {
        back.emplace(*this, keep);
    }
    if (!keep) {
        faces.release(true);
    }
    if ((r = distort(front, frontDesc.get(), true)) != 0 ||
        (r = judge(front.get(), frontDesc.get(), true)) != 0) {
        return r;
    }
    back->frontReached(detail::FaceOrder::Front::Decided);
    EarlyGray frontGray;  // the model makes none for a carrier sheet, whose pages are united
    if ((r = preProcess(front, frontDesc.get(), true, &frontGray)) != 0) {
        return r;
    }
    const bool carrier = self.m_bCarrierSheet;
    if (carrier) {
        faces.release(true);
    } else {
        if ((r = reduce(front, frontDesc.get(), true, &frontGray)) != 0 ||
            (r = final(front, frontDesc, true, "DoSingleFaceImageProcess front failed",
                       &frontGray)) != 0) {
            return r;
        }
        back->frontReached(detail::FaceOrder::Front::Done);
        if (!params->bFrontWhite) {
            faces.release(true);
        }
    }

    // the back's steps up to its hand-over (a carrier sheet's: up to its cut)
    ImgPtr backImage;
    DescPtr backDesc;
    if ((r = back->join(&backImage, &backDesc)) != 0) {
        return r;
    }
    if (carrier) {
        return carrierPages(front, frontDesc, backImage, backDesc);
    }
    if (!params->bFrontRedo) {
        faces.release(true);
    }
    if (!params->bBackRedo) {
        faces.release(false);
    }
    if (params->bFrontRedo && (r = redo(true)) != 0) {
        return r;
    }
    if (params->bBackRedo && (r = redo(false)) != 0) {
        return r;
    }
    return 0;
}

std::uint32_t LvDevCtl::DoImageProcess(LV_IMAGE_PARAMS* params, bool first)
{
    SplitJpegFaces faces(*this);
    return runPageChain(params, first, faces, kModule, kChainFn);
}

std::uint32_t LvDevCtl::runPageChain(LV_IMAGE_PARAMS* params, bool first, TwoSidedFaces& faces,
                                     const char* module, const char* function)
{
    detail::Scope scope(function);
    if (!params) {
        return kGeneralFailure;
    }
    (void)SendNotificationQueueToMonitor(MonitorCommandID::StatusImageHandling, 0);
    params->bFrontWhite = params->bBackWhite = false;
    params->ulFrontWhiteCount = params->ulBackWhiteCount = 0;
    params->bFrontRedo = params->bBackRedo = false;
    params->ucFrontDepth = params->ucBackDepth = 0;
    Chain chain{*this, params, faces, module, function};
    chain.index = sheetIndex();
    if (m_pController) {
        chain.haveSheet = m_pController->sheetArray().read(chain.index, &chain.sheet);
    }
    const std::uint32_t r = params->bDuplex ? chain.duplex(first) : chain.single(first);
    if (r != 0) {
        return r;  // the page index stays; the transfer thread removes the sheet
    }
    if (chain.sheet.status != 2) {
        ++m_ulPageIndex;
        (void)SendNotificationQueueToMonitor(MonitorCommandID::UpdateScanSheetCount, 0);
        if (m_pController) {
            m_pController->addLastestScanCount();
        }
    }
    return 0;
}

std::uint32_t LvDevCtl::DoJudgeCarrierSheetForUSSensor(char* data, long length, bool* carrier,
                                                       int* value)
{
    static constexpr const char* kFn = "LvDevCtl::DoJudgeCarrierSheetForUSSensor";
    if (!data || length <= 0 || !carrier) {
        fail(__LINE__, kFn, kGeneralFailure,
             "ImageData is null or CarrierSheet is null or DataSize is zero");
        return kGeneralFailure;
    }
    ImageDescription* descRaw = nullptr;
    LVIMG* imgRaw = nullptr;
    const std::int32_t r = QTJPEG_ReadJPEG(reinterpret_cast<const std::uint8_t*>(data),
                                           static_cast<std::uint32_t>(length), &descRaw, &imgRaw);
    DescPtr desc(descRaw);
    ImgPtr image(imgRaw);
    if (r != 0) {
        fail(__LINE__, kFn, code(r), "The QTJPEG_ReadJPEG() function returns an error");
        return code(r);
    }
    desc->hRes = m_props.SCAN_RES_X;
    desc->vRes = m_props.SCAN_RES_Y;
    if (!m_pPluginBundle || !m_pPluginInterface || !*m_pPluginInterface || m_bFixedPageSize) {
        *carrier = false;
        return 0;
    }
    DescPtr grayDesc = copyDesc(desc.get());
    LVIMG* grayRaw = nullptr;
    const std::int32_t g =
        grayDesc ? GetGrayScaleCopy(image.get(), &grayRaw, grayDesc.get()) : -108;
    ImgPtr gray(grayRaw);
    if (g != 0) {
        fail(__LINE__, kFn, code(g), "The GetGrayScaleCopy() function returns an error");
        return code(g);
    }
    image.reset();
    desc.reset();
    int kind = 0;
    int v = 0;
    *carrier =
        (*m_pPluginInterface)->QDIsCarrierSheet(gray.get(), grayDesc.get(), &kind, false, &v) == 1;
    if (value) {
        *value = v;
    }
    if (*carrier) {
        m_ucCarrierKind = static_cast<std::uint8_t>(kind);
    }
    return 0;
}

std::int32_t LvDevCtl::DoAutoResoResize(LVIMG** image, ImageDescription* desc, bool rescaleLength,
                                        LV_IMAGE_PARAMS* params)
{
    static constexpr const char* kFn = "LvDevCtl::DoAutoResoResize";
    if (!image || !*image || !desc || !params || desc->vRes <= 0) {
        fail(__LINE__, kFn, code(kParamErr), "Error in user parameter list");
        return kParamErr;
    }
    LVIMG* page = *image;
    double lengthMm = page->height * 25.4 / desc->vRes;
    const std::uint32_t size = m_props.PAGES_SIZE_CODE;
    if ((size == LV_PROP_BLOCK::kPageAutomatic || size == LV_PROP_BLOCK::kPageLong) &&
        lengthMm > 13.0) {
        lengthMm -= 13.0;
    }
    if (lengthMm <= 158.0) {
        return 0;
    }
    _P2IIMG view;
    if (const std::int32_t r = LVIMG2P2IIMG(page, desc, &view); r != 0) {
        return r;
    }
    view.depth = page->depth == 40 ? 8 : page->depth;
    const std::int32_t oldV = desc->vRes;
    if (const std::int32_t r = LvSvcAutoResoResize(&view); r != 0) {
        fail(__LINE__, kFn, code(r), "The LvSvcAutoResoResize() function returns an error");
        return r;
    }
    // The reduction packs rows tightly; a new record restores the 16-byte row rule that
    // every later step relies on.
    LVIMG* packed = nullptr;
    if (const std::int32_t r = P2IIMG2LVIMG(&view, &packed); r != 0) {
        return r;
    }
    packed->depth = page->depth;
    DisposeLVIMG(page);
    *image = packed;
    desc->hRes = view.xRes;
    desc->vRes = view.yRes;
    desc->width = static_cast<std::uint16_t>(packed->width);
    desc->height = static_cast<std::uint16_t>(packed->height);
    desc->dataSize = packed->size;
    if (rescaleLength && oldV > 0) {
        params->ulPaperLength = static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(params->ulPaperLength) *
            static_cast<std::uint32_t>(view.yRes) / static_cast<std::uint32_t>(oldV));
    }
    return 0;
}

std::uint32_t LvDevCtl::DoCreatePreviewImageData(LVIMG* image, ImageDescription* desc,
                                                 JpegHandle* handle, long* size, bool front,
                                                 LV_SHEET_IMG* sheet, ImgPtr reduced,
                                                 std::uint32_t resolution)
{
    static constexpr const char* kFn = "LvDevCtl::DoCreatePreviewImageData";
    if (!image || !desc || !handle || !size || !sheet) {
        return kGeneralFailure;
    }
    *handle = nullptr;
    *size = 0;
    ImgPtr preview = std::move(reduced);
    if (!preview) {
        LVIMG* previewRaw = nullptr;
        if (const std::int32_t r = QDPreviewZoomImg(image, desc, &previewRaw, &resolution);
            r != 0) {
            fail(__LINE__, kFn, code(r), "The QDPreviewZoomImg returns an error");
            return code(r);
        }
        preview.reset(previewRaw);
    }
    DescPtr copy = copyDesc(desc);
    if (!copy) {
        return kGeneralFailure;
    }
    copy->hRes = copy->vRes = static_cast<std::int32_t>(resolution);
    copy->depth = static_cast<std::int16_t>(preview->depth);
    copy->width = static_cast<std::uint16_t>(preview->width);
    copy->height = static_cast<std::uint16_t>(preview->height);
    JpegHandle jpeg = nullptr;
    if (const std::int32_t r =
            QTJPEG_CompressJPEG(preview.get(), copy.get(), kPreviewQuality, 0, &jpeg);
        r != 0) {
        fail(__LINE__, kFn, code(r), "The QTJPEG_CompressJPEG() function returns an error");
        return code(r);
    }
    *handle = jpeg;
    *size = static_cast<long>(copy->dataSize);
    std::filesystem::path file;
    if (const std::int32_t w =
            WriteScanTempFile(jpeg->data(), copy->dataSize, &file, "IMFRFiles", ".imfrtemp", 2);
        w != 0) {
        fail(__LINE__, kFn, code(w), "Creating IMFR temp file failed");
        return code(w);
    }
    (front ? sheet->frontPreviewFile : sheet->backPreviewFile) = file;
    return 0;
}

std::uint32_t LvDevCtl::DoProcessPreviewImage(LVIMG* image, ImageDescription* desc, bool skipped,
                                              bool front, LV_SHEET_IMG* sheet, ImgPtr reduced,
                                              std::uint32_t resolution)
{
    static constexpr const char* kFn = "LvDevCtl::DoProcessPreviewImage";
    if (!sheet) {
        fail(__LINE__, kFn, kGeneralFailure, "The value of pSheetIMGPtr is null");
        return kGeneralFailure;
    }
    JpegHandle handle = nullptr;
    long size = 0;
    if (!skipped) {
        if (!image || !desc) {
            fail(__LINE__, kFn, kGeneralFailure, "The value of pLVIMG or hImg is null");
            return kGeneralFailure;
        }
        if (const std::uint32_t r = DoCreatePreviewImageData(image, desc, &handle, &size, front,
                                                             sheet, std::move(reduced), resolution);
            r != 0) {
            DisposeJpegHandle(handle);
            fail(__LINE__, kFn, r, "Creating preview data failed");
            return r;
        }
        if (!handle || size == 0) {
            DisposeJpegHandle(handle);
            fail(__LINE__, kFn, kGeneralFailure, "Preview image is null when creating it");
            return kGeneralFailure;
        }
    }
    (front ? sheet->frontSkipped : sheet->backSkipped) = skipped ? 1 : 0;
    // a one-sided model's carrier sheet brings no back to unite the front with
    const lv::models::ScannerModel* model =
        m_pobjLvUSBDriver ? lv::models::modelForProductId(m_pobjLvUSBDriver->productId()) : nullptr;
    const bool oneSided = model != nullptr && model->faces == 1;
    if (front && sheet->carrierSheet && sheet->separateCarrierPages != 1 && !oneSided) {
        DisposeJpegHandle(handle);
        return 0;
    }
    // The monitor's scan window draws the preview from its own copy of the bytes; a skipped
    // (blank) page sends none.
    std::vector<std::uint8_t> jpeg;
    if (handle != nullptr) {
        jpeg.assign(handle->begin(),
                    handle->begin() +
                        static_cast<std::ptrdiff_t>(std::min<std::size_t>(handle->size(), size)));
    }
    DisposeJpegHandle(handle);
    (void)SetPreview2Monitor(std::move(jpeg));
    return 0;
}
