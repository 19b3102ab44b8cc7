// The model table: one row per product id and per hardware type, every class driving a
// model, and the answers for ids and types no model has.
#include "lvcore/ScannerModels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace lv::models {
namespace {

TEST(ScannerModels, EachIdAndTypeNamesOneRow)
{
    std::set<std::uint16_t> ids;
    std::set<std::uint8_t> types;
    std::set<DeviceClass> classes;
    for (const ScannerModel& m : scannerModels()) {
        SCOPED_TRACE(m.productId);
        EXPECT_TRUE(ids.insert(m.productId).second);
        EXPECT_TRUE(types.insert(m.deviceType).second);
        classes.insert(m.deviceClass);
        EXPECT_EQ(&m, modelForProductId(m.productId));
        EXPECT_EQ(&m, modelForDeviceType(m.deviceType));
        EXPECT_NE(nullptr, m.pictureFolder);
        EXPECT_NE(nullptr, m.aboutName);
        ASSERT_NE(nullptr, m.inquiryProduct);
        EXPECT_EQ(16u, std::strlen(m.inquiryProduct));
        EXPECT_TRUE(m.faces == 1 || m.faces == 2);
        // the ESC models download firmware and log under their own name
        const bool esc = m.protocol == Protocol::Esc;
        EXPECT_EQ(esc, m.firmwarePrefix != nullptr);
        EXPECT_EQ(esc, m.logName != nullptr && m.dumpPrefix != nullptr);
    }
    EXPECT_EQ(static_cast<std::size_t>(kDeviceClassCount), classes.size());
    EXPECT_EQ(nullptr, modelForProductId(0x1234));
    EXPECT_EQ(nullptr, modelForDeviceType(3));
}

TEST(ScannerModels, AnswersForModelsAndStrangers)
{
    // the driver's model before a scanner is seen: the stored type's where it is a default
    const struct
    {
        std::uint8_t type;
        std::uint16_t product;
    } defaults[] = {{22, 0x11ED}, {14, 0x11A2}, {30, 0x1200},
                    {20, 0x1200}, {0, 0x1200},  {99, 0x1200}};
    for (const auto& d : defaults) {
        EXPECT_EQ(d.product, defaultProductIdForDeviceType(d.type)) << int(d.type);
    }
    EXPECT_STREQ("230MJ_", escFirmwarePrefix(0x1156));
    EXPECT_STREQ("230M_", escFirmwarePrefix(0x117F));
    EXPECT_STREQ("6400_", escFirmwarePrefix(0x11ED));
    EXPECT_STREQ("6400_", escFirmwarePrefix(0));
    EXPECT_STREQ("K6200", escLogName(0x1200));
    EXPECT_STREQ("K230M", escLogName(0x1096));
    EXPECT_STREQ("k6400", escDumpPrefix(0x11ED));
    EXPECT_STREQ("k230m", escDumpPrefix(0));
    EXPECT_STREQ("LvDevCtlK6400", deviceClassName(DeviceClass::LvDevCtlK6400));
    EXPECT_EQ(0x10FE, firstModelOfClass(DeviceClass::LvDevCtlK250).productId);
    // a class checks only the ids it drives
    EXPECT_NE(nullptr, modelOfClass(0x1155, DeviceClass::LvDevCtlK250));
    EXPECT_EQ(nullptr, modelOfClass(0x11A2, DeviceClass::LvDevCtlK250));
    EXPECT_EQ(nullptr, modelOfClass(0x1234, DeviceClass::LvDevCtlK270));
    // what the windows ask of a hardware type: ESC, hand-fed, long pages, automatic
    // resolution by default; a type no model has answers no to each
    const struct
    {
        std::uint8_t type;
        const char* answers;
    } kinds[] = {{0, "----"},  {12, "----"}, {14, "--LA"}, {20, "E---"},
                 {22, "E-L-"}, {30, "EKLA"}, {25, "----"}, {99, "----"}};
    for (const auto& k : kinds) {
        const std::string seen = {
            escModel(k.type) ? 'E' : '-', modelRow(k.type).handFed ? 'K' : '-',
            scansLongPages(k.type) ? 'L' : '-', automaticResolutionByDefault(k.type) ? 'A' : '-'};
        EXPECT_EQ(k.answers, seen) << int(k.type);
    }
}

TEST(ScannerModels, WindowAndJobRulesKeepEachModelsAnswers)
{
    // each rule the windows and the scan job ask, per model: 8830 class, mixed sizes, mixed
    // sizes kept with the multifeed choice, A3 in the carrier sheet, no marker OCR, ESC
    // timeouts, the hand-fed model's own continue setting, automatic resolution first
    const struct
    {
        std::uint8_t type;
        const char* answers;
    } rules[] = {{0, "8--C----"},  {1, "8--C----"},  {2, "8--C----"},  {10, "-M-C----"},
                 {11, "-M-C----"}, {12, "-M-C----"}, {13, "-M-C----"}, {14, "-MWC---A"},
                 {20, "-M--OE--"}, {21, "-M--OE--"}, {22, "-M---E--"}, {30, "-M-C-EKA"},
                 {7, "--------"},  {99, "--------"}};
    for (const auto& r : rules) {
        const std::string seen = {model8830(r.type) ? '8' : '-',
                                  mixedPaperSizes(r.type) ? 'M' : '-',
                                  mixedSizesWithMultifeed(r.type) ? 'W' : '-',
                                  carrierSheetA3(r.type) ? 'C' : '-',
                                  withoutMarkerOcr(r.type) ? 'O' : '-',
                                  escModel(r.type) ? 'E' : '-',
                                  modelRow(r.type).handFed ? 'K' : '-',
                                  automaticResolutionByDefault(r.type) ? 'A' : '-'};
        EXPECT_EQ(r.answers, seen) << int(r.type);
    }
    // the configured default type: a driver default stays, anything else is the K6200's
    const struct
    {
        std::uint8_t configured;
        std::uint8_t used;
    } defaults[] = {{14, 14}, {22, 22}, {30, 30}, {0, 30}, {20, 30}, {99, 30}};
    for (const auto& d : defaults) {
        EXPECT_EQ(d.used, driverDefaultDeviceType(d.configured)) << int(d.configured);
    }
}

TEST(ScannerModels, TheHandFedModelsOwnWaysAreItsRowsAnswers)
{
    // hand-fed, job-end command, own continue-scan window, own tray menus, bus power alone,
    // no length check, a chosen size cuts the page, then the smallest custom side in inches;
    // a type no model has answers no, with two inches
    const struct
    {
        std::uint8_t type;
        const char* answers;
    } rows[] = {{0, "-------2"},  {10, "-------2"}, {14, "-------2"}, {20, "-------2"},
                {22, "-------2"}, {30, "HJWMBNC1"}, {25, "-------2"}, {99, "-------2"}};
    for (const auto& r : rows) {
        const ScannerModel& row = modelRow(r.type);
        const std::string seen = {row.handFed ? 'H' : '-',
                                  row.jobEndCommand ? 'J' : '-',
                                  row.ownContinueScanWindow ? 'W' : '-',
                                  row.ownDockMenu ? 'M' : '-',
                                  row.busPowerOnly ? 'B' : '-',
                                  row.withoutLengthCheck ? 'N' : '-',
                                  row.chosenSizeCutsPage ? 'C' : '-',
                                  static_cast<char>('0' + row.customSizeMinimumInches)};
        // a type no model has gets the stand-in row, which names no model
        EXPECT_EQ(modelForDeviceType(r.type) == nullptr, row.productId == 0) << int(r.type);
        EXPECT_EQ(r.answers, seen) << int(r.type);
    }
}

}  // namespace
}  // namespace lv::models
