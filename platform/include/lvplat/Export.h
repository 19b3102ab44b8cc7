// Marks the plain C entry points of the libraries and plug-ins opened with dlopen.
#pragma once

/// Every other symbol of a module stays hidden; only these are found by dlsym.
#define LV_EXPORT extern "C" __attribute__((visibility("default")))
