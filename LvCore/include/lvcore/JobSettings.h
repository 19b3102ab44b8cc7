// The settings one scan job runs with: read from the settings store once, on the main
// thread, as the job starts (lvmonitor/JobSettings.h), and then shared unchanged with the
// device threads, the page saving and the job's workers. A setting changed while the job
// runs waits for the next job. A plain record, so device control reads it without the store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace lv::settings {

/// The settings of one job. Plain values: copies are cheap and safe on any thread.
struct JobSettings
{
    // The job's values: the description's where an extension application is in charge and
    // its description has them, else the profile's.
    bool extAppInCharge = false;
    bool cardMode = false;  // "Card Mode" 1 in the job's description
    long fileFormat = 0;    // 1 PDF, 2 JPEG
    long quality = 0;       // "QTbl" 1-5
    long colourMode = 0;
    bool markerOcr = false;
    bool searchable = false;
    bool firstPageOcr = false;
    std::string saveFolder;  // empty: none set

    // The profile's own values.
    long fileNamingMethod = 0;
    std::string fileNameHead;
    long fileIndexDigits = 0;
    long fileIndexStart = 0;
    bool fileSplit = false;
    long splitPageNumber = 0;
    long doMarkerOcr = 0;
    long markerMode = 0;
    long pdfSearchable = 0;
    long pdfPageOcr = 0;
    long pdfLagOcr = 0;
    long continueScan = 0;
    long continueScanForK6200 = 0;
    long csProcessMode = 0;  // "CS Process Mode": 1 unites A3 carrier-sheet halves
    /// "Compress Rate" 1-5 as stored; none where the store has no value.
    std::array<std::optional<long>, 5> compressRates;

    // The application's own switch: the crop report window follows the job's pages.
    bool cropReport = false;

    // The application's start-up fact the page chains need: the English edition (false: the
    // Japanese one).
    bool englishEdition = true;

    /// Pages per result PDF: "Split Page Number" (at least 1) with "File Split" on, else 9999.
    std::uint32_t pagesPerFile() const;
};

}  // namespace lv::settings
