// Result codes of the command-block transport, its commands and the 8830 device operations.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::cmdblock {

// The upper half of a code groups it: 0xd001 is device or thread state, 0xd002 a phase of one
// transaction, 0xd003 an unsupported page or property, 0xd004 a condition of the scanner, its
// identity or its page data. 0xe001 and 0xf000 are the codes of the raw calls. The low numbers
// have gaps, so compare whole values and never count on from a neighbour. A CDB longer than 12
// bytes ends here too.
inline constexpr std::uint32_t kBadArgument = 0xd0000001;  // returned before anything is sent
inline constexpr std::uint32_t kDeviceNotCreated = 0xd0010003;
inline constexpr std::uint32_t kThreadNotStarted = 0xd0010006;
// This and the next four tell which phase of transact failed. The numbers do not follow the wire
// order: the status block is read last, yet its code comes before those of the data phases.
inline constexpr std::uint32_t kCommandNotWritten = 0xd0020001;
inline constexpr std::uint32_t kStatusNotRead = 0xd0020002;
inline constexpr std::uint32_t kDataOutFailed = 0xd0020003;
// Also covers a short reply: with an 18-byte buffer and a null inCount, 10 bytes received give
// this code even when the status is good.
inline constexpr std::uint32_t kDataInFailed = 0xd0020004;
// An intermediate code: mapReturnError replaces it with the sense's code after a check condition,
// or with kReservationConflict.
inline constexpr std::uint32_t kStatusNotGood = 0xd0020005;
inline constexpr std::uint32_t kModePageNotSupported = 0xd0030001;
inline constexpr std::uint32_t kNoCustomPropertyRead = 0xd0030003;
inline constexpr std::uint32_t kNoCustomPropertyWrite = 0xd0030005;
inline constexpr std::uint32_t kWrongVendor = 0xd0040001;
inline constexpr std::uint32_t kWrongProduct = 0xd0040002;
inline constexpr std::uint32_t kPaperJam = 0xd0040004;
inline constexpr std::uint32_t kCoverOpen = 0xd0040005;
inline constexpr std::uint32_t kNoPaper = 0xd0040006;
inline constexpr std::uint32_t kDoubleFeed = 0xd0040007;
inline constexpr std::uint32_t kDataNotEnough = 0xd0040008;
inline constexpr std::uint32_t kPageSizeNotSupported = 0xd0040009;
inline constexpr std::uint32_t kNoSense = 0xd004000b;
inline constexpr std::uint32_t kNotReady = 0xd004000c;
inline constexpr std::uint32_t kInsideDevice = 0xd004000d;
inline constexpr std::uint32_t kAdfFuse = 0xd004000e;
inline constexpr std::uint32_t kBrightness = 0xd004000f;
inline constexpr std::uint32_t kInvalidCommand = 0xd0040011;
inline constexpr std::uint32_t kInvalidCdbField = 0xd0040012;
inline constexpr std::uint32_t kInvalidParameterField = 0xd0040013;
inline constexpr std::uint32_t kCommandSequence = 0xd0040014;
inline constexpr std::uint32_t kWindowCombination = 0xd0040016;
inline constexpr std::uint32_t kSelectReselect = 0xd0040017;
inline constexpr std::uint32_t kInitiatorDetected = 0xd0040018;
inline constexpr std::uint32_t kImageTransfer = 0xd0040019;
// The fallback of senseToError, so it stands for any sense the table does not list.
inline constexpr std::uint32_t kNotUnderstood = 0xd004001a;
// Comes from the status byte alone, without sense data: a raw 0x19 masked with 0x3E gives 0x18,
// the reservation conflict status.
inline constexpr std::uint32_t kReservationConflict = 0xd004001b;
inline constexpr std::uint32_t kImageOverflow = 0xd0040040;
// The raw calls return this when the driver is not open; transact reports a device that was not
// created as kDeviceNotCreated.
inline constexpr std::uint32_t kNoScannerOpen = 0xe0010001;
// Broader than a failed transfer: a non-zero reply to SetSelfTestDate and a page above the image
// data limit return it as well.
inline constexpr std::uint32_t kGeneralFailure = 0xf0000001;

// Holds one row for each constant above, in the same order; a new code needs its row here as well.
inline constexpr ErrorInfo kErrors[] = {
    {kBadArgument, "argument outside its values", ""},
    {kDeviceNotCreated, "device not created", "Device not created"},
    {kThreadNotStarted, "main scan thread not started", "Create thread"},
    {kCommandNotWritten, "command block not written", "Sending command to device failed"},
    {kStatusNotRead, "status block not read", "Receiving status byte failed"},
    {kDataOutFailed, "data out not written", "Sending data to device (out) failed"},
    {kDataInFailed, "data in not read", "Receiving data (in) failed"},
    {kStatusNotGood, "status not good", "Status not good"},
    {kModePageNotSupported, "mode page not supported", ""},
    {kNoCustomPropertyRead, "no model property to read", ""},
    {kNoCustomPropertyWrite, "no model property to write", ""},
    {kWrongVendor, "wrong vendor", "vendor not correct"},
    {kWrongProduct, "wrong product", "productID not correct"},
    {kPaperJam, "paper jam", "Paper jam"},
    {kCoverOpen, "cover open", "Cover open"},
    {kNoPaper, "no paper", "No paper"},
    {kDoubleFeed, "double feed", "Double feed"},
    {kDataNotEnough, "page data incomplete", "Data not enough"},
    {kPageSizeNotSupported, "page size not supported", "Proper page size"},
    {kNoSense, "no sense", "No sense"},
    {kNotReady, "not ready", "Not ready"},
    {kInsideDevice, "internal hardware error", "Inside device exeption"},
    {kAdfFuse, "feeder fuse blown", "ADF fuse disconnect"},
    {kBrightness, "lamp brightness error", "Brightness exception"},
    {kInvalidCommand, "invalid command", "Invalid command"},
    {kInvalidCdbField, "invalid field in the CDB", "CDB invalidation field"},
    {kInvalidParameterField, "invalid field in the parameter list", "Paralist invalidation field"},
    {kCommandSequence, "command sequence error", "Command seuence wrong"},
    {kWindowCombination, "invalid combination of windows", "Window combination wrong"},
    {kSelectReselect, "select or reselect failure", "Select restlect fail"},
    {kInitiatorDetected, "initiator detected error", "Initiator detected wrong"},
    {kImageTransfer, "image transfer error", "Image transfer wrong"},
    {kNotUnderstood, "condition not recognised", "Not understand exception"},
    {kReservationConflict, "reservation conflict", "Last status is reservation conflict"},
    {kImageOverflow, "image data overflow", "Image flag data overflow"},
    {kNoScannerOpen, "USB device not open",
     "The m_mobjLvUSBDriver->IsVailid() function returns an error"},
    {kGeneralFailure, "raw transfer failed", ""},
};
// Runs at compile time, which is why the table must stay constexpr. It sees only the rows, so a
// constant added without one is not checked for a clash.
static_assert(codesAreUnique(kErrors));

}  // namespace lv::cmdblock
