// Slots of the OCR control library's entry points and the engine flags of the application.
#include "lvdudoru/MukiEntries.h"

#include "lvplat/DynamicLibrary.h"

// Holds three function pointers looked up by name in a loaded module, set and cleared together,
// and one state object shared process-wide.
SetLangAndEngineFn funcSetLangAndEngine = nullptr;
ExecMukiLayoutFn funcExecMuki = nullptr;
ExecMukiOneCharFn funcExecMuki2 = nullptr;

namespace {
constexpr int kMissingEntry = -1004;
}

int dudoru_bind_ocrhub(void* module)
{
    // Clearing first means a failed bind leaves no slot pointing into a previously bound module.
    dudoru_unbind_ocrhub();
    if (module == nullptr) {
        return kMissingEntry;
    }
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(module, "SetLangAndEngine");
    const auto layout =
        lv::plat::findFunction<ExecMukiLayoutFn>(module, "ExecMuki_Layout_analisys");
    const auto oneChar = lv::plat::findFunction<ExecMukiOneCharFn>(module, "ExecMuki_OneChar");
    // One missing name returns -1004 before any slot is set.
    if (setLang == nullptr || layout == nullptr || oneChar == nullptr) {
        return kMissingEntry;
    }
    funcSetLangAndEngine = setLang;
    funcExecMuki = layout;
    funcExecMuki2 = oneChar;
    return 0;
}

void dudoru_unbind_ocrhub()
{
    funcSetLangAndEngine = nullptr;
    funcExecMuki = nullptr;
    funcExecMuki2 = nullptr;
}

MukiOcrState& muki_ocr_state()
{
    // Built on the first call; later changes through the reference reach every caller, such as
    // MUKIS_setting reading ABBYY_exist.
    static MukiOcrState state;
    return state;
}
