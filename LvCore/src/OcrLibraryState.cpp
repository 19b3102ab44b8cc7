// The process-wide OCR control library state.
#include "lvcore/OcrLibraryState.h"

std::atomic<bool> g_bIsLoadLibrary{false};
std::atomic<void*> g_pDLLModule{nullptr};
std::atomic<bool> ANALYSIS_exist{false};
std::atomic<bool> ABBYY_exist{false};
