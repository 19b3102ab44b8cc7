// The simulated scanner's shell: the model table, the plug state and listener, and the pipe
// ends, each handed to the personality of the model's family under the device's lock.
#include "lvsim/Device.h"

#include "DeviceState.h"

#include "lvplat/Clock.h"

#include <chrono>
#include <cstdlib>
#include <utility>

namespace lv::sim {

namespace {

// Builds a simulated USB scanner from a product id and carries the host's transfers to it.
// create() looks the id up in this table, and the constructor picks one of three state objects
// from the model's family; transfers, controls and snapshots then take m_mutex and go to that
// state. A transfer runs the state first, then draws the next sheet, collects the plug change and
// records the traffic. Only after the lock is released does it tell the listener and wait out a
// hang.
constexpr ModelInfo kModels[] = {
    {0x1096, Family::K8830, "vx-8830QZT      ", nullptr},
    {0x10E6, Family::K8830, "vx-8830QZT3     ", nullptr},
    {0x10F2, Family::K8830, "vx-8830QZTM     ", nullptr},
    {0x10FE, Family::K250, "Lumivane K250   ", nullptr},
    {0x1135, Family::K250, "Lumivane K250M  ", nullptr},
    {0x1155, Family::K250, "Lumivane K260   ", nullptr},
    {0x116F, Family::K250, "Lumivane K260M  ", nullptr},
    {0x11A2, Family::K270, "Lumivane K6600  ", nullptr},
    {0x1156, Family::K230, "Lumivane K230   ", "230MJ_"},
    {0x117F, Family::K230, "Lumivane K230M  ", "230M_"},
    {0x11ED, Family::K6400, "Lumivane K6400  ", "6400_"},
    {0x1200, Family::K6200, "Lumivane K6200  ", "6200_"},
};

}  // namespace

std::uint16_t vendorIdFromEnvironment()
{
    const char* text = std::getenv("LUMIVANE_USB_VENDOR");
    if (text == nullptr || *text == '\0') {
        return kDefaultVendorId;
    }
    char* end = nullptr;
    // Base 0 accepts decimal, hex and octal, so "4660" and "0x1234" give the same id, while "010"
    // gives 8.
    const unsigned long v = std::strtoul(text, &end, 0);
    // Values above 16 bits fall back to the default because the cast below would cut them: 0x10001
    // would become 1.
    if (end == nullptr || *end != '\0' || v == 0 || v > 0xFFFF) {
        return kDefaultVendorId;
    }
    return static_cast<std::uint16_t>(v);
}

// The pointer refers to the static table, so a state may keep a reference to the entry for its
// whole life.
const ModelInfo* findModel(std::uint16_t productId)
{
    for (const ModelInfo& m : kModels) {
        if (m.productId == productId) {
            return &m;
        }
    }
    return nullptr;
}

void drawSheet(Sheet* sheet)
{
    if (sheet->draw) {
        const auto draw = std::move(sheet->draw);
        // A moved-from std::function has no specified content, so it is emptied by hand. That
        // keeps a sheet from being drawn twice when drawNextSheet() meets it again.
        sheet->draw = nullptr;
        draw(&sheet->front, &sheet->back);
    }
}

std::unique_ptr<Device> Device::create(const DeviceConfig& config)
{
    const ModelInfo* model = findModel(config.productId);
    if (model == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<Device>(new Device(config, *model));
}

// K6200 is tested before esc(), so that family gets its own state whatever esc() says of it.
Device::Device(const DeviceConfig& config, const ModelInfo& model)
    : m_state(model.family == Family::K6200 ? makeK6200State(config, model, m_violationCount)
              : model.esc()                 ? makeEscState(config, model, m_violationCount)
                            : makeCommandBlockState(config, model, m_violationCount))
{
}

Device::~Device() = default;

// A hung scanner answers nothing: the host's transfer ends at its own time-out, on the
// simulator's clock (a test's manual clock moves at once, a process waits for real). The
// device's lock is not held meanwhile, so the host may cancel or unplug.
void Device::waitOutHang(bool hung, unsigned timeoutMs)
{
    if (hung && timeoutMs > 0) {
        lv::clock().sleepFor(std::chrono::milliseconds(timeoutMs));
    }
}

UsbTransfer Device::bulkOut(std::span<const std::uint8_t> bytes, unsigned timeoutMs)
{
    UsbTransfer t;
    bool changed = false;
    bool hung = false;
    {
        std::lock_guard lock(m_mutex);
        t = m_state->out(bytes);
        // A Timeout status is waited out only during a scripted hang; otherwise it returns to the
        // host at once.
        hung = t.status == UsbStatus::Timeout && m_state->hanging();
        m_state->drawNextSheet();
        // Read and cleared in one step under the lock, so an unplug inside the state is announced
        // by one transfer only.
        changed = std::exchange(m_state->m_attachChanged, false);
        if (m_recording) {
            m_traffic.push_back({true, {bytes.begin(), bytes.end()}, t.status});
        }
    }
    // The lock is released by now, so the listener can call methods that take m_mutex, such as
    // attached().
    if (changed) {
        notify(false);
    }
    waitOutHang(hung, timeoutMs);
    return t;
}

UsbTransfer Device::bulkIn(std::span<std::uint8_t> buffer, unsigned timeoutMs)
{
    UsbTransfer t;
    bool changed = false;
    bool hung = false;
    {
        std::lock_guard lock(m_mutex);
        t = m_state->in(buffer);
        hung = t.status == UsbStatus::Timeout && m_state->hanging();
        m_state->drawNextSheet();
        changed = std::exchange(m_state->m_attachChanged, false);
        if (m_recording) {
            // Records only the bytes transferred: 8 bytes answered into a 512-byte buffer make an
            // 8-byte entry.
            m_traffic.push_back(
                {false,
                 {buffer.begin(), buffer.begin() + static_cast<long>(t.transferred)},
                 t.status});
        }
    }
    if (changed) {
        notify(false);
    }
    waitOutHang(hung, timeoutMs);
    return t;
}

UsbStatus Device::clearStall(Pipe pipe)
{
    std::lock_guard lock(m_mutex);
    if (!m_state->m_attached) {
        return UsbStatus::NoDevice;
    }
    m_state->clearHalt(pipe);
    return UsbStatus::Ok;
}

bool Device::attached() const
{
    std::lock_guard lock(m_mutex);
    return m_state->m_attached;
}

void Device::attach()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state->m_attached) {
            return;
        }
        m_state->m_attached = true;
        // An exchange cut off by the unplug must not go on after the replug, so both pipes start
        // over.
        m_state->clearHalt(Pipe::BulkIn);
        m_state->clearHalt(Pipe::BulkOut);
    }
    notify(true);
}

void Device::detach()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_state->m_attached) {
            return;
        }
        m_state->unplug();
        // unplug() raised this flag for the next transfer to report. detach() notifies by itself,
        // so leaving it set would announce the same unplug twice.
        m_state->m_attachChanged = false;
    }
    notify(false);
}

void Device::setAttachListener(std::function<void(bool)> listener)
{
    std::lock_guard lock(m_listenerMutex);
    m_listener = std::move(listener);
}

void Device::notify(bool attachedNow)
{
    // Held during the call, so setAttachListener() on another thread returns only when the old
    // listener has finished.
    std::lock_guard lock(m_listenerMutex);
    if (m_listener) {
        m_listener(attachedNow);
    }
}

std::uint16_t Device::vendorId() const { return m_state->m_config.vendorId; }

std::uint16_t Device::productId() const { return m_state->m_config.productId; }

std::uint32_t Device::locationId() const { return m_state->m_config.locationId; }

void Device::addSheet(Sheet sheet)
{
    std::lock_guard lock(m_mutex);
    m_state->m_stack.push_back(std::move(sheet));
    // Matters when the feeder was empty: the new sheet is then the next to feed.
    m_state->drawNextSheet();
}

std::size_t Device::sheetsWaiting() const
{
    std::lock_guard lock(m_mutex);
    return m_state->m_stack.size();
}

void Device::setCoverOpen(bool open)
{
    std::lock_guard lock(m_mutex);
    m_state->m_coverOpen = open;
    // Drops a pending timed closing, which could otherwise shut a cover opened by hand.
    m_state->m_coverCloseAt.reset();
}

void Device::pressButton(bool hold, std::chrono::milliseconds after)
{
    std::lock_guard lock(m_mutex);
    // Stored with its due time: a press 500 ms ahead is not seen by a poll at 499 ms.
    m_state->m_buttonPresses.push_back({simNow() + after, hold});
}

void Device::setBusyPolls(unsigned n)
{
    std::lock_guard lock(m_mutex);
    m_state->m_busyPolls = n;
}

Eeprom Device::eeprom() const
{
    std::lock_guard lock(m_mutex);
    return m_state->eeprom();
}

EscSnapshot Device::escState() const
{
    std::lock_guard lock(m_mutex);
    return m_state->escState();
}

K6200Snapshot Device::k6200State() const
{
    std::lock_guard lock(m_mutex);
    return m_state->k6200State();
}

void Device::addEscFault(const EscFault& fault)
{
    std::lock_guard lock(m_mutex);
    m_state->addEscFault(fault);
}

void Device::failNextStatus(std::uint8_t command)
{
    std::lock_guard lock(m_mutex);
    m_state->failNextStatus(command);
}

void Device::recordTraffic(bool on)
{
    std::lock_guard lock(m_mutex);
    // Switching off also clears the list, so takeTraffic() has to come first.
    m_recording = on;
    m_traffic.clear();
}

std::vector<Transfer> Device::takeTraffic()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_traffic, {});
}

std::vector<std::string> Device::violations() const
{
    std::lock_guard lock(m_mutex);
    return m_state->m_violations;
}

}  // namespace lv::sim
