// A minimal host for the simulator tests: command transactions and the scan flows of the
// command-block models, enough to pull a stack of sheets through a simulated scanner.
#pragma once

#include "Chat.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace lv::sim::test {

struct Reply
{
    UsbStatus usb = UsbStatus::Ok;  // the first transfer that failed, else Ok
    std::uint8_t status = 0;        // masked status byte
    Bytes data;
};

/// One command: block, optional data out or in (inLength > 0), status.
Reply transact(Pipes& pipes, std::initializer_list<std::uint8_t> cdb, const Bytes& out = {},
               std::size_t inLength = 0);
/// REQUEST SENSE; the 18 bytes (empty when it failed).
Bytes fetchSense(Pipes& pipes);

struct Page
{
    Bytes front;                   // JPEG stream(s) as received
    Bytes back;                    // the K270's second stream of a two-sided scan
    std::uint32_t lines = 0;       // from the page information
    std::uint32_t paperLines = 0;  // from the paper length
};

/// The window a host sets (1/1200 inch): its upper-left x (the scanner centres windows and
/// moves them right by it), width and length.
struct HostWindow
{
    std::uint32_t left = 0;
    std::uint32_t width = 10448;
    std::uint32_t length = 16800;
};

/// The window exactly over a sheet `pixels` wide drawn at `dpi`.
HostWindow windowOverSheet(std::uint32_t pixels, std::uint16_t dpi);

struct ScanResult
{
    std::vector<Page> pages;
    Bytes sense;                    // the sense that ended the run early (empty: the stack ran out)
    UsbStatus usb = UsbStatus::Ok;  // a transfer that failed and ended the run
};

/// face: 1 front, 2 back, 3 both. Polls sleep on the process clock.
ScanResult scanStack(Pipes& pipes, Family family, int face, std::uint16_t dpi,
                     const HostWindow& window = {});

/// The two faces of a double-width stream whose restart intervals alternate between
/// them, as the host separates them: halved width, intervals dealt alternately, each
/// stream renumbering its restart markers.
bool splitDoubleWidth(const Bytes& jpeg, Bytes* front, Bytes* back);

/// Mean absolute difference per sample; -1 when the sizes differ.
double meanDifference(const Image& a, const Image& b);

}  // namespace lv::sim::test
