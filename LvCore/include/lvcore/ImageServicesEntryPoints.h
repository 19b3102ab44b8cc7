// Entry points of the image library and of page image processing that the page image
// services call.
#pragma once

#include "lvcore/P2IImage.h"
#include "lvimg/ABitmap.h"
#include "lvimg/BlankJudge.h"  // P2iJugWhitePaper2, P2iJugWhitePaper3
#include "lvimg/ColorJudge.h"  // P2iGetBestDepth*, _P2IDOptG
#include "lvimg/Gray2Mono.h"   // P2i_gray_scale, P2i_gray2mono
#include "lvimg/Skew.h"        // pv_copystruct_P2I2abmp, abmp_skew, color_skew_degree

#include <cstdint>
