// The scanner models this build knows: one row per USB product id, holding everything that
// differs between models outside the model's own device class. A new model of an existing
// class is one row here; code asks the row ("does it take the carrier sheet?") instead of
// comparing product ids or hardware types.
#pragma once

#include <cstdint>
#include <span>

namespace lv::models {

/// The device class that drives a model (the factory makes one object per class).
enum class DeviceClass
{
    LvDevCtl8830,
    LvDevCtlK250,
    LvDevCtlK270,
    LvDevCtlK230,
    LvDevCtlK6400,
    LvDevCtlK6200,
};
inline constexpr int kDeviceClassCount = 6;

/// Which family's texts the error window shows for a model.
enum class ErrorTextFamily : std::uint8_t
{
    CommandBlock,  // the 8830, K250/K260 and K270
    K230,          // the K230 and K6400
    Later,         // the K6200
};

/// How the host talks to the scanner.
enum class Protocol
{
    CommandBlock,  // command blocks, the 8830's transport
    Esc,           // ESC commands after a firmware download
};

struct ScannerModel
{
    std::uint16_t productId;
    DeviceClass deviceClass;
    /// The hardware type the scan controller reports and the settings store keys on.
    std::uint8_t deviceType;
    Protocol protocol;
    /// Faces read per pass: 2 for the duplex models, 1 for the hand-fed one.
    std::uint8_t faces;
    bool takesCarrierSheet;
    /// The "Resolutions" setting a fresh profile starts with.
    std::uint8_t defaultResolutionSetting;
    /// Whether a fresh profile turns skew correction on.
    bool skewCorrectionByDefault;
    /// The EEPROM's byte 56 gives both faces' user Y magnification.
    bool eepromUserYMagnification;
    /// The level the colour judgement of the command-block page chain runs at.
    std::uint8_t colourJudgementLevel;
    /// The driver assumes this model before any scanner was seen when the stored device
    /// type is this row's.
    bool driverDefault;
    /// The 16-character product field of the INQUIRY answer (for the ESC models, the one
    /// their downloaded firmware reports).
    const char* inquiryProduct;
    /// The creator text of the model's result files.
    const char* creator;
    /// Folder of the model's pictures under Resources/Pictures/.
    const char* pictureFolder;
    /// Name of the ESC models in the system log and in dump file names (null otherwise).
    const char* logName;
    const char* dumpPrefix;
    /// Prefix of the ESC firmware's file names (null for the command-block models).
    const char* firmwarePrefix;
    /// The model scans long pages (with its own pictures and texts for them).
    bool longPages;
    /// The error window's texts for the model, and for the two size errors the offset of the
    /// texts with a decimal separator (0: the model has none).
    ErrorTextFamily errorTexts;
    std::uint16_t decimalTextOffset;
    /// The magnification tool adjusts the model's feed-direction magnification.
    bool feedMagnificationAdjustable;
    /// The scanner's name in the about window.
    const char* aboutName;
    /// The user feeds the sheets one at a time: the job continues by the model's own
    /// continue-scan setting and the scanner's button, waits for the next sheet, and takes an
    /// A3 carrier sheet one half at a time (with its own carrier-sheet pictures and texts).
    bool handFed;
    /// The scanner's job is ended by a command when the job finishes or a window ends it.
    bool jobEndCommand;
    /// The continue-scan window without a Continue button (the scanner's button continues),
    /// with the A3 halves' texts and pictures; it and the scan window show a blank page.
    bool ownContinueScanWindow;
    /// The tray icon's menus of the model's own set (one scan item, no scan sides or
    /// consumables).
    bool ownDockMenu;
    /// The scanner runs on USB bus power alone (the ESC models that also take mains power
    /// report which one they run on).
    bool busPowerOnly;
    /// The model never checks page lengths: the mixed-size menu offers no length check.
    bool withoutLengthCheck;
    /// The scanner finds the paper size itself: a chosen page size cuts the page, which the
    /// settings window tells the user.
    bool chosenSizeCutsPage;
    /// The smallest custom page side, in inches.
    std::uint8_t customSizeMinimumInches;
    /// The automatic paper size is chosen among the standard sizes rather than measured: the
    /// Japanese menus call it a selection, not a detection.
    bool automaticSizeSelected;
};

/// Every row, in the order of the product ids' hardware types.
std::span<const ScannerModel> scannerModels();
/// The row of a product id; null for an id no model has.
const ScannerModel* modelForProductId(std::uint16_t productId);
/// The row of a hardware type; null for a type no model has.
const ScannerModel* modelForDeviceType(std::uint8_t deviceType);
/// The row of a product id when the class drives it; null otherwise.
const ScannerModel* modelOfClass(std::uint16_t productId, DeviceClass deviceClass);
/// Whether a hardware type is a model the class drives.
bool deviceTypeOfClass(std::uint8_t deviceType, DeviceClass deviceClass);
/// Whether the model of a hardware type reads one face per pass (false for a type no model
/// has).
bool oneSided(std::uint8_t deviceType);
/// Whether the model of a hardware type speaks ESC commands (false for a type no model has).
bool escModel(std::uint8_t deviceType);
/// The row of a hardware type, for asking its particulars. For a type no model has: a
/// stand-in row of no product id whose questions all answer no, its names are null and its
/// smallest custom page side is 2 inches.
const ScannerModel& modelRow(std::uint8_t deviceType);
/// Whether the model of a hardware type scans long pages (false for a type no model has).
bool scansLongPages(std::uint8_t deviceType);
/// Whether a fresh profile of the model starts on the automatic resolution (and the Zarer
/// Aror on its optimal profile); false for a type no model has.
bool automaticResolutionByDefault(std::uint8_t deviceType);
/// Whether the model of a hardware type is driven by the 8830 class (false for a type no
/// model has).
bool model8830(std::uint8_t deviceType);
/// Whether the model scans mixed paper sizes in one stack (false for a type no model has).
bool mixedPaperSizes(std::uint8_t deviceType);
/// Whether the model's mixed-size choice is kept with the multifeed choice (bits 2-3 of the
/// setting, three choices in the menu); false for a type no model has.
bool mixedSizesWithMultifeed(std::uint8_t deviceType);
/// Whether the model scans A3 in the carrier sheet (false for a type no model has).
bool carrierSheetA3(std::uint8_t deviceType);
/// Whether the model offers no marker OCR in searchable PDF files (false for a type no
/// model has).
bool withoutMarkerOcr(std::uint8_t deviceType);
/// The hardware type the driver assumes before any scanner was seen, from the configured
/// one: the configured type when its row is a driver default, the fallback model's otherwise.
std::uint8_t driverDefaultDeviceType(std::uint8_t configuredType);
/// The first row driven by a device class.
const ScannerModel& firstModelOfClass(DeviceClass deviceClass);
/// The product id the USB driver assumes before a scanner is seen, from the stored type.
std::uint16_t defaultProductIdForDeviceType(std::uint8_t deviceType);
/// The name of a device class as the log writes it.
const char* deviceClassName(DeviceClass deviceClass);

/// The ESC model's log name and dump prefix; the K230's for any other id.
const char* escLogName(std::uint16_t productId);
const char* escDumpPrefix(std::uint16_t productId);
/// The ESC model's firmware prefix; the K6400's for any other id.
const char* escFirmwarePrefix(std::uint16_t productId);

}  // namespace lv::models
