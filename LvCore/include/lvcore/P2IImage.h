// The image record through which the image library sees a page (defined by the library).
#pragma once

#include "lvimg/P2IIMG.h"
