// The Zarer Aror's process-wide run state.
#include "lvhopdeck/RunState.h"

namespace lv::hopdeck {

std::uint32_t g_nStatus = kStatusIdle;
std::int32_t g_errCodeInLaunch = 0;
std::vector<std::filesystem::path> g_arrBizTempFile;
std::int32_t g_nResolution = 0;
char g_bDoubleScan = 1;
char g_bSizeLagerThanBiz = 0;
char staticQMWindowExist = 1;
QMActionCallback staticCallBack = nullptr;

}  // namespace lv::hopdeck
