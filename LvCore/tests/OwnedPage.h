// A page the test owns: disposed of when it goes out of scope.
#pragma once

#include "lvcore/LVIMG.h"

#include <memory>

namespace lv::coretest {

struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using PagePtr = std::unique_ptr<LVIMG, PageDeleter>;

}  // namespace lv::coretest
