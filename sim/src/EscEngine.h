// The ESC-command engine every simulated ESC scanner runs (K230, K6400, K6200): one exchange
// per command with its phases in their fixed order, scripted faults, the loader and the
// downloaded firmware, the two EEPROM tables and the commands whose answers all models share.
// A model gives its own commands, its data blocks and what its answers hold.
//
// Notes
//   (1) An exchange is a list of steps (answer byte, outgoing block of an exact size,
//       incoming block). What a command changes takes effect with its last ACK, so a NAK
//       scripted on that answer leaves the scanner as it was.
//   (2) A refused command is answered NAK at its first answer (or, after a data block the
//       scanner does not accept, at its last) and the reason waits in the status until the
//       host reads it. Refusals caused by the host's own traffic are also violations; those
//       the sheet or the scanner causes (no paper, cover open, a warming lamp) are not.
//   (3) Traffic out of place (a read with nothing to send, a command while an answer or
//       data waits, a block of the wrong size) is a violation; the exchange in progress is
//       dropped and the scanner waits for the next command, so one fault does not cascade.
#pragma once

#include "DeviceState.h"
#include "EscPageData.h"

#include "lvsim/Esc.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lv::sim::esc {

enum class StepKind
{
    Answer,
    Out,
    In,
};

struct Step
{
    StepKind kind = StepKind::Answer;
    std::size_t size = 0;  // Out: exact size (0: checked by takeData); In: filled on arrival
};

struct Exchange
{
    std::uint8_t code = 0;
    std::vector<Step> steps;
    std::size_t at = 0;
    bool refused = false;          // the next answer is NAK and ends the exchange
    std::uint8_t reason = 0;       // the error code a NAK leaves in the status
    std::vector<std::uint8_t> in;  // bytes of the current incoming step
    std::size_t inFull = 0;        // its size as the command sends it, before a scripted fault
    std::size_t inPos = 0;
    bool inLong = false;  // the scanner itself sends more than the command has
    bool hanging = false;
    std::optional<EscFault> fault;
    std::function<void()> commit;                          // at the last ACK
    std::function<void(std::vector<std::uint8_t>*)> fill;  // an incoming step's bytes

    const Step& step() const { return steps[at]; }
    bool faultHere(std::initializer_list<EscFaultKind> kinds) const
    {
        return fault && fault->step == at &&
               std::find(kinds.begin(), kinds.end(), fault->kind) != kinds.end();
    }
};

class Engine : public Device::State
{
public:
    Engine(const DeviceConfig& config, const ModelInfo& model, std::atomic<std::size_t>& count);

    UsbTransfer out(std::span<const std::uint8_t> bytes) override;
    UsbTransfer in(std::span<std::uint8_t> buffer) override;
    void clearHalt(Pipe pipe) override;
    bool hanging() const override { return m_ex && m_ex->hanging; }
    EscSnapshot escState() const override;
    void addEscFault(const EscFault& fault) override { m_faults.push_back({fault, 0}); }

protected:
    // ---- what the model gives ------------------------------------------------------------

    /// The model's own commands (or its own phases of a shared one): true when it began an
    /// exchange for the code or refused it.
    virtual bool modelCommand(std::uint8_t code) = 0;
    /// One outgoing data block of the current exchange; what the model does not know itself
    /// goes to commonData().
    virtual void takeData(std::span<const std::uint8_t> d) = 0;
    /// The answers of the shared reads.
    virtual bool statusBusy() { return false; }
    virtual void feederInformation(std::vector<std::uint8_t>* d) = 0;
    virtual void imageLengths(std::vector<std::uint8_t>* d) = 0;
    virtual void thermistor(std::vector<std::uint8_t>* d) = 0;
    virtual void cancelFeed() = 0;
    virtual void startPage(std::uint8_t code) = 0;
    virtual void pageBlock(std::uint8_t code) = 0;
    virtual void calibrationRead(std::uint8_t code) = 0;
    /// What the model adds to the snapshot.
    virtual void completeSnapshot(EscSnapshot* s) const = 0;

    // ---- exchanges -----------------------------------------------------------------------

    static std::string hex(std::uint8_t code);
    static Step answerStep() { return {StepKind::Answer, 0}; }
    static Step outStep(std::size_t size) { return {StepKind::Out, size}; }
    static Step inStep() { return {StepKind::In, 0}; }

    void begin(std::uint8_t code, std::vector<Step> steps);
    /// A command the scanner refuses at its first answer.
    void refuseAtOnce(std::uint8_t code, std::uint8_t reason, const std::string& hostFault);
    void reads(std::uint8_t code, std::function<void(std::vector<std::uint8_t>*)> fill);
    void oneAnswer(std::uint8_t code, std::function<void()> commit);
    /// Answer, the data blocks (0: any size, checked by takeData), answer.
    void dataCommand(std::uint8_t code, std::initializer_list<std::size_t> blocks);
    void answerThenRead(std::uint8_t code, std::function<void(std::vector<std::uint8_t>*)> fill);
    /// The data block just received is refused: NAK at the last answer.
    void refuseData(std::uint8_t reason, const std::string& hostFault);
    /// The data blocks every model takes alike (tables, AGC block, firmware, energy saving,
    /// the power and optical error LEDs); any other is refused.
    void commonData(std::uint8_t code, std::size_t block, const std::vector<std::uint8_t>& d);
    /// At the firmware start command's last ACK: a fitting downloaded image starts (unless a
    /// scripted start failure keeps the loader running).
    void startFirmware();

    // ---- state every model keeps -------------------------------------------------------

    struct ArmedFault
    {
        EscFault fault;
        unsigned arrivals = 0;
    };

    bool m_firmware;
    std::string m_revision;
    std::vector<std::uint8_t> m_image;  // the last image downloaded, not yet started
    unsigned m_downloads = 0;
    unsigned m_startCommands = 0;
    std::array<std::uint8_t, kEscTableSize> m_table{};
    std::array<std::uint8_t, kEscTableSize> m_stored;
    unsigned m_storeCount = 0;
    std::array<std::uint8_t, kEscTableSize> m_prnu;
    std::uint8_t m_error;
    unsigned m_startFailures;
    bool m_lampOn = false;
    std::uint8_t m_powerLed = 0;
    std::uint8_t m_opticalError = 0;
    std::uint8_t m_paperLengthDetect = 0;
    std::uint8_t m_overScan = 0;
    std::vector<std::uint8_t> m_lut;
    std::vector<std::uint8_t> m_windowBytes;
    std::vector<std::uint8_t> m_agc;
    AgcValues m_agcValues;
    unsigned m_agcBlocks = 0;
    unsigned m_shadingTables = 0;
    bool m_buttonLatched = false;
    bool m_loaded = false;  // a sheet in the paper path
    bool m_pageOpen = false;
    std::optional<Exchange> m_ex;
    /// A page block (D3h) read into a buffer larger than the block is a violation.
    bool m_exactBlockReads = false;
    /// The optical error LED's lit pattern besides 2 (ESC E4h 02h n).
    std::uint8_t m_opticalErrorLit = 3;

private:
    void dispatch(std::uint8_t code);
    bool loaderCommand(std::uint8_t code);
    bool transferFault(UsbTransfer* t, Pipe pipe);
    void advance();
    void enterStep();
    UsbTransfer answer(std::span<std::uint8_t> buffer);
    UsbTransfer data(std::span<std::uint8_t> buffer);
    UsbTransfer dataOut(std::span<const std::uint8_t> bytes);
    void identity(std::vector<std::uint8_t>* d) const;
    void status(std::vector<std::uint8_t>* d);
    void tableWrite(std::array<std::uint8_t, kEscTableSize>& table,
                    const std::vector<std::uint8_t>& d);
    void firmwareData(std::size_t block, const std::vector<std::uint8_t>& d);
    void toLoader();

    bool m_inHalted = false;
    bool m_outHalted = false;
    std::vector<ArmedFault> m_faults;
};

}  // namespace lv::sim::esc
