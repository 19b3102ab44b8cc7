// State of the OCR control library, set at start-up and read by the scan job, the
// searchable-PDF worker, the orientation entry of the page chains and the shut-down.
#pragma once

#include <atomic>

/// The OCR control library and its engines are loaded.
extern std::atomic<bool> g_bIsLoadLibrary;
/// Handle of the OCR control library (lvplat/DynamicLibrary.h), or null.
extern std::atomic<void*> g_pDLLModule;
/// The Japanese engine (language 1) is started.
extern std::atomic<bool> ANALYSIS_exist;
/// The European engine (language 10) is started.
extern std::atomic<bool> ABBYY_exist;
