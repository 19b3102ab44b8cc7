// The image record through which the image library sees a page; it lives with the image
// library, which the page processing below the application also uses.
#pragma once

#include "lvimg/P2IIMG.h"
