// Marks the classes and functions LvViewer exports to the destinations that link it.
#pragma once

/// Everything else of the library stays hidden.
#define LVVIEWER_API __attribute__((visibility("default")))
