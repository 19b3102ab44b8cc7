// What the scan job's steps need of the scan controller, and no more: the job's state, its
// settings, the few things it asks of the device, the status calls of the windows and what
// the job tells the rest of the application. The scan controller is the host; the steps
// (ScanJobSteps) are built with it once and keep it.
#pragma once

#include "lvapp/ScanJob.h"
#include "lvcore/JobSettings.h"
#include "lvports/UIControllerPort.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lv::app {

class ScanJobHost
{
public:
    // ---- The job: its state and its settings ----
    virtual ScanJob& job() = 0;
    virtual const ScanJob& job() const = 0;
    /// The settings the job started with (never null).
    virtual std::shared_ptr<const lv::settings::JobSettings> jobSettings() const = 0;
    /// Device type of the connected scanner (the default until one is seen).
    virtual std::uint8_t hardWareType() const = 0;
    /// The job's files stay where they are when it is done with them (a start-up switch).
    virtual bool deleteFileMode() const = 0;
    /// The extension application in charge of the job (0: none).
    virtual std::int32_t extAppIndex() const = 0;
    /// The K6200's button during the job: 1 it cancelled the run, 2 it ended the job with an
    /// A3 half pending (0: not pressed).
    virtual std::int32_t k6200Button() const = 0;
    /// The Zarer Aror receives the job's result files (else an application does).
    virtual bool zarerArorReceivesResults() const = 0;

    // ---- The device ----
    /// The lock the PDF writer takes once the open PDF passes its size limit (null without a
    /// device object).
    virtual DeviceDataLock* deviceDataLock() = 0;
    /// The device object's pages of the run processed so far (0 without one).
    virtual std::uint32_t devicePageIndex() const = 0;
    /// The device found the carrier sheet on the page just processed.
    virtual bool carrierSheetFound() const = 0;
    /// The saved face (front or back of the sheet at sheetIndex) is the one the device marked
    /// to end the fresh job: the job's crop report is due from now on.
    virtual void faceSaved(std::size_t sheetIndex, bool front) = 0;
    /// The horizontal resolution the device was given (0 without a device object).
    virtual std::uint16_t scanResolution() const = 0;
    /// The resolution the device scans at, when it scans at a fixed one.
    virtual bool fixedScanResolution(std::uint16_t* x, std::uint16_t* y) const = 0;
    /// The end-of-job command of a model that takes one (the K6200).
    virtual void sentJobEndCommandForK6200() = 0;

    // ---- The status calls ----
    /// The windows and the status the user sees.
    virtual LvUIControllerPort& ui() = 0;
    /// The job's final clean-up: the extension application's request is answered and the job
    /// no longer runs.
    virtual void jobEnded() = 0;
    /// A scanner that arrived meanwhile can be taken up now.
    virtual bool checkCanDeviceAdd() = 0;
    virtual void sendCommondToMonitor(std::uint32_t command) = 0;

    // ---- What the job tells the rest of the application ----
    /// The job is done with the settings store and the extension application's description
    /// it started with (its final clean-up): both are closed.
    virtual void closeJobSettingsStores() = 0;
    /// The pages of the job's result, which an extension application reads back with the
    /// manager's settings.
    virtual void setResultPageCount(std::int32_t pages) = 0;
    /// The searchable run began its file-th input file (from 1; the recognition library's
    /// thread): a cancelled run left the files from this one on without their text.
    virtual void searchableFileBegun(std::int32_t file) = 0;
    /// The recognition engines the OCR control library reported installed (its bit mask).
    virtual void setEngineMask(std::uint32_t mask) = 0;
    /// The engines as last reported (bits 0 and 2: the Japanese side).
    virtual std::uint32_t engineMask() const = 0;

protected:
    ~ScanJobHost() = default;
};

}  // namespace lv::app
