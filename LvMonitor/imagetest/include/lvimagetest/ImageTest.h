// The image test mode: a batch run of one page-processing algorithm over folders of test
// images, with the outcome written to result files. It runs at the start of the front face
// of a scan's first page when the main bundle's "TestImage" switch is on and the user's
// preferences hold the test file; the command-line program LvImageTest runs it directly.
//
// LEVEL 1 orientation ("Muki.txt" on the Desktop), 2 colour judgement ("result.csv"),
// 3 document detection and cropping ("Paper_Crop.csv" and the cut images), 4 carrier-sheet
// judgement and uniting ("Carrer_Sheet.csv", CarrierSheetTest.h), 5 thumbnails
// ("MakeThumbnail.csv"). Failures of the tested algorithms go into the result files; nothing
// is reported to the user.
//
// Process-wide, unguarded state: one run at a time. The row counters outlive runs.
#pragma once

#include "lvcore/A3AttachInterface.h"
#include "lvcore/LVIMG.h"
#include "lvimagetest/TestFiles.h"
#include "lvmuki/DocDir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Output image kinds of FILE_OUT_PUT_IMAGE.
inline constexpr std::int32_t kTestImageBmp = 0;
inline constexpr std::int32_t kTestImageJpeg = 1;

/// Faces of the crop test.
inline constexpr std::int32_t kTestFaceBack = 0;
inline constexpr std::int32_t kTestFaceFront = 1;

/// The run. testImage: the main bundle's "TestImage" switch. Acts only for the front face of
/// page 0; the carrier-sheet level needs the plug-in's library handle and function table;
/// the orientation level reads the job's values in `settings`.
void DoTPProcess(bool testImage, bool frontFace, std::uint32_t pageIndex, void* plugInRef,
                 _A3AttachInterfaceStruct* plugIn, const lv::muki::PageSettings& settings);
/// The run over the dictionary already in g_dictTestInfo (released at its end). The root
/// folder's own images are tested only with testRootFolder (the command-line program's
/// choice, so that a folder of scans can be given directly).
void RunImageTest(void* plugInRef, _A3AttachInterfaceStruct* plugIn,
                  const lv::muki::PageSettings& settings, bool testRootFolder = false);

/// The result file and image name of the current crop or thumbnail row; empty outside one.
extern fs::path g_urlCSVFullPath;
extern std::string g_strImageFile;

/// The USB product id whose crop tuning a scanner type number (the DeviceType numbering)
/// takes: a long-page model's own, else the K6200's.
std::int32_t ProductIdOfScanner(std::int32_t scanner);

/// One crop test: reads the image, maps the scanner type to a USB product id (14 0x11A2, 22
/// 0x11ED, else 0x1200) and crops face (kTestFaceFront or kTestFaceBack). The crop's result;
/// -1 without a path, output folder or result file.
std::int32_t PaperCrop_TP_process(const fs::path& path, std::int32_t scanner, std::int32_t face,
                                  const fs::path& outFolder, std::int32_t imageKind,
                                  const fs::path& csv);
/// Writes the row start, crops (PaperCrop takes the page on success; otherwise it is released
/// here), completes the row and writes the cut page under the face's suffix.
std::int32_t PaperCrop_TP_process1(const fs::path& path, const fs::path& outFolder, LVIMG* page,
                                   ImageDescription* desc, bool front, std::int32_t productId,
                                   std::int32_t imageKind, const fs::path& csv);
/// One thumbnail test: the row with "○" and the time in microseconds, or the error text;
/// the thumbnail written as "_r.bmp" or "_r.jpg". P2iFreeThumbnailImg's result, or -1.
std::int32_t P2iMakeThumbnail_TP_process(const fs::path& path, const fs::path& outFolder,
                                         std::int32_t imageKind, const fs::path& csv);
std::int32_t P2iMakeThumbnail_TP_DoImgProcess(const fs::path& path, const fs::path& outFolder,
                                              LVIMG* page, ImageDescription* desc,
                                              std::int32_t imageKind, const fs::path& csv);

/// LEVEL 1's loader: the image as an 8-bit gray view at the LOG section's ImageDpi (of the
/// run's settings file, TestInfoFilePath()), read as
/// its FileMode ("jpg" or "bmp", any case) says. The view's pixels are std::malloc'ed (the
/// caller frees them). 0 or -1.
std::int32_t GetTestMukiImage(_P2IIMG* outGray, const fs::path& path);
/// An 8-bit gray view of an image file (ReadToLVIMG): 8-bit pixels as they are, colour ones
/// through ConvRGB2GrayN; rows padded to 4 bytes, the file's resolutions, pixels
/// std::malloc'ed (the caller frees them). 0, or -1 for other depths or a file that cannot be
/// read.
std::int32_t getGrayP2IIMGFromBMP(const fs::path& path, _P2IIMG* out);
/// Copies the view's resolutions into the description.
void getImageDesHandle(ImageDescription* desc, const _P2IIMG* view);

/// The images of the older orientation test: the LOG keys "InputImagePath" (default empty,
/// copied into path, size bytes) and "FileMode" (default "jpg") of "TestMuki.plist" in the
/// preferences folder; a folder gives its own files whose extension is FileMode (any case),
/// sorted by name, a file itself when its extension matches. 0, or -1 for an empty path.
std::int32_t getImagePath(std::vector<fs::path>* out, char* path, unsigned long size);
/// An 8-bit gray view of a BMP file (GetFileInfo): 8-bit pixels as they are, 24-bit ones
/// through ConvRGB2GrayN; the whole image valid, resolution 0, pixels std::malloc'ed (the
/// caller frees them). 0, or -1 for other depths or a file that cannot be read.
std::int32_t getP2IIMGFromBMP(const fs::path& path, _P2IIMG* out);

/// A crop row of the older form ("\n%ld,%@,%.3f" and four corners from two packed points,
/// x in the high and y in the low 16 bits); needs g_urlCSVFullPath and g_strImageFile. The
/// write's result, or -1.
std::int32_t writeCoordtoCSV(double skew, std::uint32_t cornerA, std::uint32_t cornerB);

/// Row counters of the crop rows, the thumbnail rows and writeCoordtoCSV.
extern long g_nCropRowID;
extern long g_nThumbRowID;
extern long g_nCoordRowID;
