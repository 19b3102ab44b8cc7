// LEVEL 4 of the image test mode: the carrier-sheet plug-in's judgement and uniting over the
// test folders, through the plug-in's exports bound by name, with one row per image (or
// front-and-back pair) in "Carrer_Sheet.csv" and the united page written beside it.
//
// Process-wide, unguarded state (the bound exports, the configuration and the row text); one
// run at a time.
#pragma once

#include "lvcore/A3AttachInterface.h"
#include "lvimg/ABitmap.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>
#include <filesystem>
#include <string>

/// The plug-in's exports as the run calls them (null while unbound or missing).
using IsCarrierSheetNewExFn = int (*)(_P2IIMG* page, int* processModeOut, int* pageSizeCodeOut,
                                      int* lineSideOut);
using ProcessCarrierSheetImageFn = int (*)(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind,
                                           _P2IIMG front, _P2IIMG back, int side, int duplex,
                                           int direction, int unitingMode,
                                           unsigned short languageId);
using LogModeInitFn = int (*)();
extern void* gf_isCarrierSheet;
extern IsCarrierSheetNewExFn gf_isCarrierSheetNewEx;
extern void* gf_isCarrierSheet2;
extern ProcessCarrierSheetImageFn gf_processCarrierSheetImage;
extern void* gf_processCarrierSheetImage2;
extern LogModeInitFn gf_processLogModeInit;

/// The run's configuration: process mode (0 pairs of files, 1 single files) and page-size
/// code.
struct CarrierSheetConfig
{
    std::int32_t processMode = 0;
    std::int32_t pageSizeCode = 99;
};
extern CarrierSheetConfig stCS_Config;

/// The text of the current row after the file name.
extern std::string logInfo;

/// The run over the test folders (g_dictTestInfo holds the settings). Nothing happens
/// without the plug-in's library handle and function table.
void RunCarrierSheetTest(void* plugInRef, _A3AttachInterfaceStruct* plugIn,
                         bool testRootFolder = false);
/// Binds the exports, calls the plug-in's LogModeInit, reads the CARRERSHEET section and
/// hands the page-size settings to the plug-in. 1.
int p2iuniteInitialize(void* plugInRef, _A3AttachInterfaceStruct* plugIn);
/// One image (process mode 1, back empty) or pair: reads them, judges and unites, and writes
/// the united page; the row text is left in logInfo.
void p2iuniteTP(const std::filesystem::path& front, const std::filesystem::path& back,
                const std::filesystem::path& outFolder, std::int32_t scanner);
/// Judgement of the front and uniting of the faces' strips into *out (pixels in *outPixels,
/// the caller's: abmp_dispose). 1 success, 0 failure (the reason in logInfo).
int p2iuniteProcess(const _P2IIMG* front, const _P2IIMG* back, _P2IIMG* out, ABMPHANDLE* outPixels,
                    const std::filesystem::path& outFolder, std::int32_t scanner,
                    unsigned short languageId);
