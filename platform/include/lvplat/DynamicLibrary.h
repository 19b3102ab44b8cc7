// Opening shared libraries and finding their exported functions by name (dlopen/dlsym).
#pragma once

#include <filesystem>
#include <string>

namespace lv::plat {

/// Open modes; combine one binding with one scope, e.g. kOpenNow | kOpenLocal.
inline constexpr int kOpenLazy = 1 << 0;
inline constexpr int kOpenNow = 1 << 1;
inline constexpr int kOpenLocal = 1 << 2;
inline constexpr int kOpenGlobal = 1 << 3;

/// The handle of the loaded library, or null (the reason is in lastLoaderError()).
/// An empty path gives the handle of the running program. Thread-safe.
void* openLibrary(const std::filesystem::path& path, int mode);
/// Address of an exported symbol, or null. A null handle finds nothing (it never falls
/// back to a search of every loaded library).
void* findSymbol(void* handle, const char* name);
/// Closes a handle from openLibrary; 0, or non-zero when the loader refused. Null is 0.
int closeLibrary(void* handle);
/// The loader's message for the last failure on this thread ("" when none).
std::string lastLoaderError();

/// A symbol as a function pointer of the caller's type.
template <typename Fn>
Fn findFunction(void* handle, const char* name)
{
    return reinterpret_cast<Fn>(findSymbol(handle, name));
}

}  // namespace lv::plat
