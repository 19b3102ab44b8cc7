/*
 * Tests the plug-in from its factory and reference counts to the uniting of two scanned sides.
 * Most tests call the linked-in functions directly, while one opens the built module and finds its
 * factory through the property list. The uniting tests pass fake processings to uniteImagesWith,
 * which makes the argument checks, the copying of the result and the updates of the descriptions
 * visible without real image work. The fakes take their orders from g_recorded and note their
 * calls there, so each case must reset it before the call. The fixture supplies a temporary home
 * and cleared locale variables, and puts the kept page-size record back afterwards.
 */
#include "lvp2i/A3Attach.h"

#include "CarrierSheetPage.h"

#include "lvimg/abmp.h"
#include "lvp2i/P2iErrors.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::p2i;
using lv::p2itest::CarrierSheetSpec;
using lv::p2itest::makeCarrierSheet;
using lv::p2itest::makeWhitePage;
using lv::p2itest::PagePtr;

// An instance begins with a pointer to its function table, the COM layout that CFPlugIn uses, so
// the instance pointer is read as a pointer to a table pointer.
_A3AttachInterfaceStruct* tableOf(void* instance)
{
    return *static_cast<_A3AttachInterfaceStruct**>(instance);
}

// The bundle as the install tree holds it, under the test's install root.
void stageBundle()
{
    const fs::path contents =
        lv::paths::mainBundle() / "Contents/PlugIns/P2IPAIRSET.bundle/Contents";
    // copy_file does not create directories, so the tree has to exist first. It also throws when
    // the target exists, so the bundle can be staged only once per home.
    fs::create_directories(contents / "MacOS");
    fs::copy_file(LV_P2I_INFO_PLIST, contents / "Info.plist");
    fs::copy_file(LV_P2I_MODULE, contents / "MacOS/P2IPAIRSET");
}

// The locale variables as the test found them; the test sets LANG alone.
class LocaleEnvironment
{
public:
    LocaleEnvironment()
    {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            // The value is copied into a string before unsetenv, because the pointer from getenv
            // need not outlive a change of the environment. An empty optional marks a variable
            // that was not set, which the destructor unsets again instead of leaving it as an
            // empty string.
            m_saved.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
    }
    ~LocaleEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

class A3AttachTest : public ::testing::Test
{
protected:
    // Despite its name the call stores the record, which outlives the test. Storing a default one
    // keeps the sizes and mode of one test from reaching the next.
    void TearDown() override { GetLocalPaperSizeParam(A3_PAGESIZE_PROPERTY{}); }
    lv::test::TempHome m_home;
    LocaleEnvironment m_locale;
};

TEST_F(A3AttachTest, FactoryMakesInstancesOfThePlugInTypeOnly)
{
    // An interface id, not the plug-in type, so the factory has to turn it down.
    const CFUUIDBytes other = kA3AttachInterface;
    EXPECT_EQ(nullptr, A3Factory(nullptr, &other));
    EXPECT_EQ(nullptr, A3Factory(nullptr, nullptr));
    // The count is compared with its value at the start, not with zero, so the test does not
    // depend on what ran before it.
    const int before = factoryInstanceCount();
    void* instance = A3Factory(nullptr, &kA3AttachPlugInType);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(before + 1, factoryInstanceCount());
    EXPECT_EQ(0u, tableOf(instance)->myRelease(instance));
    EXPECT_EQ(before, factoryInstanceCount());
}

TEST_F(A3AttachTest, ForeignInterfaceIsRefusedAndReferencesReachZeroOnce)
{
    const int before = factoryInstanceCount();
    void* instance = A3Factory(nullptr, &kA3AttachPlugInType);
    ASSERT_NE(nullptr, instance);
    _A3AttachInterfaceStruct* table = tableOf(instance);
    // Any non-null start value will do: the null expected below then proves that the refusal
    // itself cleared the result.
    void* out = &out;
    const CFUUIDBytes foreign = kA3AttachFactory;
    EXPECT_EQ(kNoInterface, table->myQueryInterface(instance, foreign, &out));
    EXPECT_EQ(nullptr, out);
    // The factory gave the first reference and this adds the second; had the refused query kept
    // one, the answer would be 3.
    EXPECT_EQ(2u, table->myAddRef(instance)) << "the refusal took no reference";
    EXPECT_EQ(1u, table->myRelease(instance));

    // Both of the following queries succeed and add a reference each, so the count goes from 1 to
    // 3 and the releases further down answer 2, 1 and 0.
    void* iface = nullptr;
    ASSERT_EQ(0, table->myQueryInterface(instance, kA3AttachInterface, &iface));
    EXPECT_EQ(instance, iface);
    void* unknown = nullptr;
    ASSERT_EQ(0, table->myQueryInterface(instance, kIUnknownInterface, &unknown));
    EXPECT_EQ(instance, unknown);
    stageBundle();
    // LANG decides alone because the fixture cleared LC_ALL and LC_MESSAGES, which would come
    // before it. The encoding after the dot is not part of the expected identifier.
    setenv("LANG", "de_DE.UTF-8", 1);
    ASSERT_EQ(0, table->Construct(instance));
    EXPECT_EQ("de_DE", localeIdentifier().value_or(""));
    EXPECT_EQ(2u, table->myRelease(instance));
    EXPECT_EQ(1u, table->myRelease(instance));
    EXPECT_EQ(before + 1, factoryInstanceCount());
    EXPECT_EQ(0u, table->myRelease(instance));
    EXPECT_EQ(before, factoryInstanceCount());
    EXPECT_FALSE(localeIdentifier().has_value()) << "the last release drops the locale";
}

TEST_F(A3AttachTest, ConstructWithoutItsBundleFailsAndKeepsTheLocale)
{
    void* instance = A3Factory(nullptr, &kA3AttachPlugInType);
    ASSERT_NE(nullptr, instance);
    setenv("LANG", "fr_FR.UTF-8", 1);
    // The bundle has not been staged here. That alone makes Construct fail, and the locale must
    // stay unset although LANG names one.
    EXPECT_EQ(-50, tableOf(instance)->Construct(instance));
    EXPECT_FALSE(localeIdentifier().has_value());
    EXPECT_EQ(0u, tableOf(instance)->myRelease(instance));
}

TEST_F(A3AttachTest, TheManagerFindsTheFactoryThroughTheBundleAndRecognisesASheet)
{
    // the module as the manager opens it: Info.plist names the factory of the type
    lv::plist::Value info;
    ASSERT_EQ(0, lv::plist::readFile(LV_P2I_INFO_PLIST, &info));
    const lv::plist::Value* types = info.find("CFPlugInTypes");
    ASSERT_NE(nullptr, types);
    // Under CFPlugInTypes each type id leads to an array of factory ids, and CFPlugInFactories
    // gives the function name for a factory id. The test follows that chain, so a mismatch between
    // the property list and the exported symbol fails here.
    const lv::plist::Value* factories = types->find("3D59E610-B8FA-4C4A-A659-9B2D02B52654");
    ASSERT_TRUE(factories != nullptr && factories->isArray());
    const std::string factory = *factories->asArray()->at(0).asString();
    const lv::plist::Value* function = info.find("CFPlugInFactories")->find(factory);
    ASSERT_NE(nullptr, function);
    void* module = lv::plat::openLibrary(LV_P2I_MODULE, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, module) << lv::plat::lastLoaderError();
    const auto make =
        lv::plat::findFunction<A3FactoryFunction>(module, function->asString()->c_str());
    ASSERT_NE(nullptr, make);
    void* instance = make(nullptr, &kA3AttachPlugInType);
    ASSERT_NE(nullptr, instance);
    void* iface = nullptr;
    ASSERT_EQ(0, tableOf(instance)->myQueryInterface(instance, kA3AttachInterface, &iface));
    // The query took a second reference, so releasing the first leaves the one held through iface,
    // and the instance lives on for the calls below.
    EXPECT_EQ(1u, tableOf(instance)->myRelease(instance));
    auto** table = static_cast<_A3AttachInterfaceStruct**>(iface);
    A3_PAGESIZE_PROPERTY property;
    property.processMode = 2;
    (*table)->GetLocalPaperSizeParam(property);
    EXPECT_EQ(0, (*table)->SetRotationLibHandle(nullptr));
    ImageDescription desc;
    PagePtr page = makeCarrierSheet(CarrierSheetSpec{}, &desc);
    // Start values that differ from the expected 1 and 1 show that both results are written. The
    // default sheet has its black line at the left only, which is reported as side 1.
    int mode = -1;
    int side = 0;
    EXPECT_EQ(1, (*table)->QDIsCarrierSheet(page.get(), &desc, &mode, false, &side));
    EXPECT_EQ(1, mode);
    EXPECT_EQ(1, side);
    LVIMG* out = nullptr;
    bool blank = false;
    EXPECT_EQ(-50, (*table)->QDUniteImages(&out, page.get(), &desc, nullptr, nullptr, 0, 0, 0,
                                           &blank, false, 0, 1033))
        << "nothing is united until the uniting exists";
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, (*table)->myRelease(iface));
    // The module may be closed only after the last release, since the table's functions lie inside
    // it.
    EXPECT_EQ(0, lv::plat::closeLibrary(module));
}

TEST_F(A3AttachTest, PageSizeRecordIsKeptWholeForItsReaders)
{
    A3_PAGESIZE_PROPERTY p;
    p.processMode = 3;
    p.pageSizeCode = 21;
    // Each size gets its own numbers, so a mixed-up index or side shows. Readers count from 1:
    // size 1 gives 100 as its first value, size 5 gives 200 + 4 = 204 as its second, and 0 and 6
    // lie outside and give 0.
    for (int i = 0; i < 5; ++i) {
        p.customSizes[i] = {100.0 + i, 200.0 + i};
    }
    GetLocalPaperSizeParam(p);
    int code = 0;
    changeLocalPaperSizeParam(&code);
    EXPECT_EQ(21, code);
    // The stored mode reads back one lower, 3 as 2, while a stored 0 stays 0 instead of becoming
    // -1.
    EXPECT_EQ(2, processMode());
    EXPECT_DOUBLE_EQ(100.0, getP2IPAIRSET_CustomParam(1, true));
    EXPECT_DOUBLE_EQ(204.0, getP2IPAIRSET_CustomParam(5, false));
    EXPECT_DOUBLE_EQ(0.0, getP2IPAIRSET_CustomParam(0, true));
    EXPECT_DOUBLE_EQ(0.0, getP2IPAIRSET_CustomParam(6, false));
    p.processMode = 0;
    GetLocalPaperSizeParam(p);
    EXPECT_EQ(0, processMode()) << "never set reads like mode 1";
}

// ---- QDUniteImages -----------------------------------------------------------------------

struct Recorded
{
    int calls = 0;
    int unitingMode = -1;
    OFFSET_OPT frame;
    int kind = 2;
    int status = 0;
};
Recorded g_recorded;

// A processing that makes a 30 x 20 colour page of one value.
int fakeProcess(_P2IIMG* out, ABMPHANDLE* pixels, int* kind)
{
    ++g_recorded.calls;
    // The call is counted before the failure is returned, and nothing has been allocated by then,
    // so a failing case leaves no pixels behind.
    if (g_recorded.status != 0) {
        return g_recorded.status;
    }
    ABITMAP block;
    *pixels = abmp_alloc(&block, 30, 20, 32, 144);  // rows longer than the page's
    std::memset(block.data, 0x5A, block.size);
    *out = _P2IIMG{};
    // The image only points into the block; the handle returned through pixels is what owns it,
    // and the fake leaves its disposal to the caller.
    out->data = block.data;
    out->depth = 32;
    out->width = 30;
    out->height = 20;
    out->rowBytes = 144;
    out->size = block.size;
    // The end positions are inclusive, hence 29 and 19 for 30 columns and 20 rows.
    out->endX = 29;
    out->endY = 19;
    *kind = g_recorded.kind;
    return 0;
}

int fakeMain(_P2IIMG* out, ABMPHANDLE* pixels, int* kind, _P2IIMG, _P2IIMG, int, int, int,
             int unitingMode, unsigned short)
{
    g_recorded.unitingMode = unitingMode;
    return fakeProcess(out, pixels, kind);
}

int fakeOffset(_P2IIMG* out, ABMPHANDLE* pixels, int* kind, _P2IIMG, _P2IIMG, int, int, int,
               OFFSET_OPT* frame, int, bool*)
{
    // The frame is copied by value, so the test can look at it after the call has ended.
    g_recorded.frame = *frame;
    return fakeProcess(out, pixels, kind);
}

const UniteProcessing kFakes{fakeMain, fakeOffset};

TEST_F(A3AttachTest, UniteRefusesBadArgumentsAndUnknownScannersWithMinus50)
{
    ImageDescription desc;
    PagePtr front = makeWhitePage(40, 40, 32, 200, &desc);
    bool blank = false;
    const struct
    {
        const char* name;
        int side;
        int scannerType;
        int status;  // of the processing
    } cases[] = {{"scanner_15", 0, 15, 0},
                 {"scanner_23", 0, 23, 0},
                 {"scanner_29", 0, 29, 0},
                 {"scanner_31", 0, 31, 0},
                 {"back_side_without_back", 1, 0, 0},
                 {"processing_1003", 0, 0, kP2iProcessModeRange},
                 {"processing_no_memory", 0, 0, kP2iNoMemory}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_recorded = Recorded{};
        // This must follow the reset in the line before, which would set the status back to 0.
        g_recorded.status = c.status;
        LVIMG* out = nullptr;
        EXPECT_EQ(-50, uniteImagesWith(kFakes, &out, front.get(), &desc, nullptr, nullptr, c.side,
                                       0, 0, &blank, false, c.scannerType, 1033));
        EXPECT_EQ(nullptr, out);
        // Bad scanner types and a missing back are refused before any processing runs, so no call
        // is counted. A failing processing is called once, and its own status is replaced by -50.
        EXPECT_EQ(c.status != 0 ? 1 : 0, g_recorded.calls);
    }
}

TEST_F(A3AttachTest, UnitedPageIsCopiedAndItsSizeGoesIntoTheKindsDescriptions)
{
    const struct
    {
        int kind;
        bool back;
        bool frontUpdated;
        // Kind 2 changes the back's description when there is a back and the front's otherwise;
        // kind 1 changes both.
        bool backUpdated;
    } cases[] = {{2, true, false, true}, {2, false, true, false}, {1, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.back ? " with back" : ""));
        ImageDescription frontDesc;
        ImageDescription backDesc;
        PagePtr front = makeWhitePage(40, 50, 32, 200, &frontDesc);
        PagePtr back = makeWhitePage(40, 50, 32, 200, &backDesc);
        g_recorded = Recorded{};
        g_recorded.kind = c.kind;
        LVIMG* raw = nullptr;
        bool blank = false;
        ASSERT_EQ(
            0, uniteImagesWith(kFakes, &raw, front.get(), &frontDesc, c.back ? back.get() : nullptr,
                               c.back ? &backDesc : nullptr, 0, 1, 0, &blank, false, 22, 0));
        // The page belongs to the caller from here on, and the owner is set up before the
        // assertions because a failing ASSERT returns at once.
        PagePtr out(raw);
        EXPECT_EQ(1, g_recorded.unitingMode) << "scanner type 22 unites in mode 1";
        ASSERT_EQ(30, out->width);
        ASSERT_EQ(20, out->height);
        for (int y = 0; y < 20; ++y) {
            // Byte 30 * 4 - 1 = 119 is the last one of the row's 30 pixels. The row is found with
            // the copy's own rowBytes, since it need not equal the fake's 144.
            ASSERT_EQ(0x5A, out->data[y * out->rowBytes + 30 * 4 - 1]);
        }
        // The sides start as 40 x 50 and the united page is 30 x 20, so 30 or 40 in the width, and
        // 20 or 50 in the height, tells whether a description was updated.
        EXPECT_EQ(c.frontUpdated ? 30 : 40, frontDesc.width);
        EXPECT_EQ(c.frontUpdated ? out->size : front->size, frontDesc.dataSize);
        EXPECT_EQ(c.backUpdated ? 20 : 50, backDesc.height);
    }
}

TEST_F(A3AttachTest, OffsetPathPassesThePageLengthLessSixAndAHalfMillimetres)
{
    ImageDescription desc;
    PagePtr front = makeWhitePage(100, 3508, 8, 300, &desc);
    g_recorded = Recorded{};
    LVIMG* raw = nullptr;
    bool blank = false;
    ASSERT_EQ(0, uniteImagesWith(kFakes, &raw, front.get(), &desc, nullptr, nullptr, 0, 0, 0,
                                 &blank, true, 30, 0));
    PagePtr out(raw);
    // 3508 rows at 300 dpi are 297.01 mm; less 6.5 mm, in tenths
    EXPECT_EQ(65, g_recorded.frame.top);
    EXPECT_EQ(2905, g_recorded.frame.bottom);
    // The page is 100 columns wide, about 8.5 mm at 300 dpi, so these two values in tenths of a
    // millimetre do not come from its width.
    EXPECT_EQ(20, g_recorded.frame.left);
    EXPECT_EQ(2180, g_recorded.frame.right);
}

}  // namespace
