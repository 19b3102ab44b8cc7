// The main application's side of the Zarer Aror.
#include "lvhopdeckhost/HopdeckHost.h"

#include "lvcore/TempFiles.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/CPathList.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Errors.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/SysLog.h"

#include <system_error>
#include <utility>

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Error, line);
}

// A missing key and a value that is not a string both give an empty string, so callers need only
// one test.
std::string infoString(const Value& info, std::string_view key)
{
    const Value* v = info.find(key);
    return v != nullptr && v->asString() != nullptr ? *v->asString() : std::string();
}

// Paths of a list, kept alive while the bundle reads the list.
using FileList = lv::plat::CPathList<QMFileList>;

}  // namespace

// The table carries plain static functions with this object as their context, and each function
// that needs the host casts the context back to reach m_services. The object must therefore stay
// at one address while an instance lives, which the deleted copy operations help to keep.
HopdeckHost::HopdeckHost(HostServices services) : m_services(std::move(services))
{
    m_table.size = sizeof m_table;
    m_table.context = this;
    m_table.postNotification = &HopdeckHost::postNotification;
    m_table.runAlert = &HopdeckHost::runAlert;
    // A null slot tells the bundle to do without the service. The static copyPreferences and
    // setPreference call their std::function without testing it, so they rely on being left out
    // here when it is empty. postNotification and runAlert make that test themselves and are
    // always offered.
    m_table.copyPreferences = m_services.copyPreferences ? &HopdeckHost::copyPreferences : nullptr;
    m_table.setPreference = m_services.setPreference ? &HopdeckHost::setPreference : nullptr;
    m_table.convertCard = &HopdeckHost::convertCard;
}

std::int32_t doBizConvertProcess(const fs::path& front, const fs::path& back, fs::path* out)
{
    if (front.empty() || out == nullptr) {
        return -50;
    }
    lv::plat::PdfJoiner joiner;
    // Both inputs are read before a name is reserved, so an unreadable card returns -43 without
    // leaving an empty file in the temporary folder.
    if (joiner.addPages(front) != 0) {
        return -43;
    }
    // An empty back is skipped and the result holds the front alone; a back that is named but
    // unreadable fails the whole conversion.
    if (!back.empty() && joiner.addPages(back, 0, 1) != 0) {
        return -43;
    }
    // The name comes from the scan's own temporary naming; the joined pages then take the
    // place of the empty file that reserved it.
    fs::path made;
    const std::int32_t named = WriteScanTempFile("", 0, &made, "CardModeFiles", "CardMode", 1);
    if (named != 0) {
        return named;
    }
    if (joiner.write(made, lv::plat::PdfWriteMode::ReplaceAtomically) != 0) {
        std::error_code ec;
        // The reserved file would otherwise stay behind. The error_code form keeps a failed
        // removal from throwing, so the caller still gets the write failure's code.
        fs::remove(made, ec);
        return lv::os::dskFulErr;
    }
    *out = made;
    return 0;
}

HopdeckHost::~HopdeckHost()
{
    // The instance is released in the destructor's body, while m_services and m_table still exist,
    // so a service the bundle calls during its release still finds a live host.
    if (m_instance != nullptr) {
        m_instance->isa->release(m_instance);
    }
}

// m_instance is set only after every check has passed. A failed attempt leaves it null, and the
// next lauch tries again from Info.plist.
bool HopdeckHost::loadBundle()
{
    const fs::path bundle = lv::paths::bundlesDir() / "Hopdeck.bundle";
    Value info;
    if (lv::plist::readFile(bundle / "Contents/Info.plist", &info) != 0 || !info.isDict()) {
        return false;
    }
    const std::optional<fs::path> executable = lv::plat::bundleExecutable(bundle, info);
    const std::string principal = infoString(info, "NSPrincipalClass");
    if (!executable || principal.empty()) {
        return false;
    }
    // The handle outlives a failed attempt: if the library opened but gave no usable instance, the
    // next try goes straight to looking up the factory.
    if (m_library == nullptr) {
        m_library = lv::plat::openLibrary(*executable, lv::plat::kOpenNow | lv::plat::kOpenLocal);
        if (m_library == nullptr) {
            log("Hopdeck bundle cannot be loaded: " + lv::plat::lastLoaderError());
            return false;
        }
    }
    const auto create =
        lv::plat::findFunction<QMBundleCreateFn>(m_library, (principal + "Create").c_str());
    if (create == nullptr) {
        return false;
    }
    const QMBundleRef made = create(&m_table);
    // The other methods call the table's slots without testing them, so a table shorter than this
    // header's is refused here. A longer one passes, which lets methods be added at the end.
    if (made == nullptr || made->isa == nullptr || made->isa->size < sizeof(QMBundleInterface)) {
        return false;
    }
    m_instance = made;
    return true;
}

bool HopdeckHost::lauch(const std::vector<fs::path>& files, const RunRecord& record)
{
    if (m_instance == nullptr && !loadBundle()) {
        return false;
    }
    // Stored before the run because run reads m_record, and kept afterwards for reOpen. The true
    // returned below means only that the calls were made; their codes are in m_results.
    m_record = record;
    run(files);
    return true;
}

void HopdeckHost::reOpen(const std::vector<fs::path>& files)
{
    if (m_instance == nullptr || !m_record) {
        log(m_instance == nullptr ? "Error occurs when reopen Hopdeck! m_bundleInstance is NULL!"
                                  : "Error occurs when reopen Hopdeck! m_pQMParam is NULL!");
        // No run follows on this path, so this notification is the only sign observers get that
        // the Zarer Aror has ended.
        if (m_services.post) {
            m_services.post(lv::plat::Notification{
                "QMCLOSE", nullptr,
                std::make_shared<const Dict>(
                    Dict{{"QMREOPENERROR", static_cast<long long>(kQMReopenError)}})});
        }
        return;
    }
    run(files);
}

// Needs both m_instance and m_record; lauch and reOpen make sure of them before calling.
void HopdeckHost::run(const std::vector<fs::path>& files)
{
    // The two lists and param live only until this function returns, while the run itself goes on
    // after runQMBundle has returned. The bundle must copy whatever it needs later.
    FileList fileList(files);
    FileList cards(m_record->bizTempFiles);
    QMParam param{};
    param.bDeleteFiles = 0;
    // param is not read back after the call; the run's outcome is fetched through getRetCode and
    // getBoolShowQM instead.
    param.bShowNextTime = 1;
    param.nDeviceNumber = m_record->deviceNumber;
    param.bSizeLagerThanBiz = m_record->sizeLargerThanBiz ? 1 : 0;
    param.bDoubleScan = m_record->doubleScan ? 1 : 0;
    param.nResolution = m_record->resolution;
    param.arrBizTempFile = &cards.list;
    const QMBundleInterface* isa = m_instance->isa;
    // The order is window, then files, then run. A failing step does not stop the next one.
    m_results.loadNibFile = isa->loadNibFile(m_instance);
    m_results.sendFileURLs = isa->sendFileURLs(m_instance, &fileList.list);
    m_results.runQMBundle = isa->runQMBundle(m_instance, &param);
}

bool HopdeckHost::getBoolShowQM() const
{
    return m_instance == nullptr || m_instance->isa->getBoolShowQM(m_instance) != 0;
}

std::int32_t HopdeckHost::getRetCode() const
{
    return m_instance != nullptr ? m_instance->isa->getRetCode(m_instance) : 0;
}

std::uint32_t HopdeckHost::getQMStatus() const
{
    return m_instance != nullptr ? m_instance->isa->getQMStatus(m_instance)
                                 : static_cast<std::uint32_t>(kQMStatusIdle);
}

void HopdeckHost::dealApplicationDidLaunched(int pid, const std::string& location)
{
    // Process 1234 becomes {0, 1234}. The test also keeps negative ids from the cast, where -1
    // would turn into 4294967295.
    if (m_instance != nullptr && pid > 0) {
        const QMProcessSerialNumber psn{0, static_cast<std::uint32_t>(pid)};
        m_instance->isa->dealApplicationDidLaunched(m_instance, &psn,
                                                    location.empty() ? nullptr : location.c_str());
    }
}

void HopdeckHost::dealApplicationTerminated(int pid)
{
    if (m_instance != nullptr && pid > 0) {
        const QMProcessSerialNumber psn{0, static_cast<std::uint32_t>(pid)};
        m_instance->isa->dealApplicationTerminated(m_instance, &psn);
    }
}

void HopdeckHost::applicationWillBecomeActive()
{
    if (m_instance != nullptr) {
        m_instance->isa->applicationWillBecomeActive(m_instance);
    }
}

void HopdeckHost::postNotification(void* context, const char* name, const char* userInfo,
                                   std::size_t length)
{
    lv::guardVoid("Hopdeck postNotification", [&] {
        auto* host = static_cast<HopdeckHost*>(context);
        if (name == nullptr || !host->m_services.post) {
            return;
        }
        lv::plat::Notification n{name, nullptr, nullptr};
        if (userInfo != nullptr) {
            Value info;
            // Unreadable data, or a list where a dictionary belongs, drops the whole notification
            // with a log line; observers never see it without its user info.
            if (lv::plist::parseXml(std::string_view(userInfo, length), &info) != 0 ||
                !info.isDict()) {
                log(std::string("Hopdeck notification with unreadable user info: ") + name);
                return;
            }
            n.userInfo = std::make_shared<const Dict>(std::move(*info.asDict()));
        }
        host->m_services.post(n);
    });
}

std::int32_t HopdeckHost::convertCard(void*, const char* front, const char* back, QMBytesSink sink,
                                      void* sinkContext)
{
    return lv::guardCall("Hopdeck convertCard", std::int32_t{-4960}, [&]() -> std::int32_t {
        fs::path made;
        // Null pointers become empty paths, so a null front ends as -50 and a null back means a
        // card with one face.
        const std::int32_t rc =
            doBizConvertProcess(front != nullptr ? front : "", back != nullptr ? back : "", &made);
        if (rc == 0 && sink != nullptr) {
            // The bytes belong to the local path, so the sink must copy them before it returns.
            sink(sinkContext, made.c_str(), made.native().size());
        }
        return rc;
    });
}

std::int32_t HopdeckHost::runAlert(void* context, const QMAlert* alert)
{
    return lv::guardCall("Hopdeck runAlert", std::int32_t{1}, [&]() -> std::int32_t {
        auto* host = static_cast<HopdeckHost*>(context);
        if (alert == nullptr) {
            return 1;
        }
        lv::plat::AlertRequest request;
        request.title = alert->title != nullptr ? alert->title : "";
        request.message = alert->message != nullptr ? alert->message : "";
        // The answer for each shown button: 1 default, 0 alternate, -1 other.
        std::vector<std::int32_t> roles;
        const char* const buttons[] = {alert->defaultButton, alert->alternateButton,
                                       alert->otherButton};
        const std::int32_t answers[] = {1, 0, -1};
        // Left-out buttons shift the positions. With default and other only, roles is {1, -1}:
        // index 2 answers -1, and an escapeButton of 3 becomes 2. An escapeButton naming a
        // left-out button sets nothing.
        for (int i = 0; i < 3; ++i) {
            if (buttons[i] != nullptr) {
                request.buttons.emplace_back(buttons[i]);
                roles.push_back(answers[i]);
                if (alert->escapeButton == i + 1) {
                    request.escapeButton = static_cast<int>(roles.size());
                }
            }
        }
        const int index = host->m_services.runAlert ? host->m_services.runAlert(request)
                                                    : lv::plat::alertPort().run(request);
        // An index outside the shown buttons, or an alert without buttons, counts as the default
        // answer.
        if (index < 1 || static_cast<std::size_t>(index) > roles.size()) {
            return 1;
        }
        return roles[static_cast<std::size_t>(index - 1)];
    });
}

std::int32_t HopdeckHost::copyPreferences(void* context, QMBytesSink sink, void* sinkContext)
{
    return lv::guardCall("Hopdeck copyPreferences", std::int32_t{-43}, [&]() -> std::int32_t {
        auto* host = static_cast<HopdeckHost*>(context);
        const std::optional<Dict> preferences = host->m_services.copyPreferences();
        std::string xml;
        if (!preferences || sink == nullptr || lv::plist::toXml(Value(*preferences), &xml) != 0) {
            return -43;
        }
        sink(sinkContext, xml.data(), xml.size());
        return 0;
    });
}

std::int32_t HopdeckHost::setPreference(void* context, const char* key, const char* value,
                                        std::size_t length)
{
    return lv::guardCall("Hopdeck setPreference", std::int32_t{-50}, [&]() -> std::int32_t {
        auto* host = static_cast<HopdeckHost*>(context);
        if (key == nullptr || *key == 0) {
            return -50;
        }
        // Null is the request to remove the key. Unreadable XML is refused with -50 further down
        // and never reaches the store as null, which would delete the saved value.
        if (value == nullptr) {
            return host->m_services.setPreference(key, nullptr) ? 0 : -1;
        }
        Value parsed;
        if (lv::plist::parseXml(std::string_view(value, length), &parsed) != 0) {
            return -50;
        }
        return host->m_services.setPreference(key, &parsed) ? 0 : -1;
    });
}

}  // namespace lv::hopdeck
