// The state behind a simulated scanner's lock: what every personality shares (plug state,
// feeder stack, cover, button presses, violations) and the pipe ends each one plays.
#pragma once

#include "lvplat/Clock.h"
#include "lvsim/Device.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::sim {

using SimTime = std::chrono::nanoseconds;

inline SimTime simNow() { return lv::clock().monotonicNow(); }

/// Every member is used under the device's mutex.
class Device::State
{
public:
    State(const DeviceConfig& config, const ModelInfo& model, std::atomic<std::size_t>& count)
        : m_config(config), m_model(model), m_busyPolls(config.busyPolls), m_violationCount(count)
    {
    }
    virtual ~State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // ---- the personality ---------------------------------------------------------------

    virtual UsbTransfer out(std::span<const std::uint8_t> bytes) = 0;
    virtual UsbTransfer in(std::span<std::uint8_t> buffer) = 0;
    /// Clears a halted pipe; the exchange in progress starts over.
    virtual void clearHalt(Pipe pipe) = 0;
    /// True while a scripted hang holds the exchange: a transfer then ends only when the
    /// host's time-out has passed, as a scanner that stopped answering makes it.
    virtual bool hanging() const { return false; }
    virtual Eeprom eeprom() const { return {}; }
    virtual EscSnapshot escState() const { return {}; }
    virtual K6200Snapshot k6200State() const { return {}; }
    virtual void addEscFault(const EscFault&) {}
    virtual void failNextStatus(std::uint8_t /*command*/) {}

    // ---- shared controls ---------------------------------------------------------------

    const DeviceConfig m_config;
    const ModelInfo& m_model;
    bool m_attached = true;
    bool m_attachChanged = false;
    std::deque<Sheet> m_stack;
    bool m_coverOpen = false;
    std::optional<SimTime> m_coverCloseAt;
    struct ButtonPress
    {
        SimTime at;
        bool hold;
    };
    std::vector<ButtonPress> m_buttonPresses;
    unsigned m_busyPolls = 0;
    std::vector<std::string> m_violations;

    void violation(std::string what)
    {
        m_violations.push_back("command " + std::to_string(m_commandCount) + ": " +
                               std::move(what));
        m_violationCount.fetch_add(1);
    }

    void unplug()
    {
        if (m_attached) {
            m_attached = false;
            m_attachChanged = true;
        }
    }

    /// The faces of the sheet that feeds next are drawn before the host can feed it.
    virtual void drawNextSheet()
    {
        if (!m_stack.empty()) {
            drawSheet(&m_stack.front());
        }
    }

    /// A cover opened for a while shuts once its time has come.
    void refreshConditions()
    {
        if (m_coverOpen && m_coverCloseAt && simNow() >= *m_coverCloseAt) {
            m_coverOpen = false;
            m_coverCloseAt.reset();
        }
    }

    /// Takes in the presses that are due; true when any was, *hold when any of them held.
    bool takeButtonPresses(bool* hold)
    {
        const SimTime t = simNow();
        bool pressed = false;
        for (auto it = m_buttonPresses.begin(); it != m_buttonPresses.end();) {
            if (it->at <= t) {
                pressed = true;
                *hold = *hold || it->hold;
                it = m_buttonPresses.erase(it);
            } else {
                ++it;
            }
        }
        return pressed;
    }

protected:
    std::size_t m_commandCount = 0;  // numbers the violations

private:
    std::atomic<std::size_t>& m_violationCount;
};

std::unique_ptr<Device::State> makeCommandBlockState(const DeviceConfig& config,
                                                     const ModelInfo& model,
                                                     std::atomic<std::size_t>& violations);
std::unique_ptr<Device::State> makeK6200State(const DeviceConfig& config, const ModelInfo& model,
                                              std::atomic<std::size_t>& violations);
std::unique_ptr<Device::State> makeEscState(const DeviceConfig& config, const ModelInfo& model,
                                            std::atomic<std::size_t>& violations);

}  // namespace lv::sim
