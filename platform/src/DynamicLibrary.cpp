// dlopen/dlsym/dlclose behind the platform interface.
#include "lvplat/DynamicLibrary.h"

#include <dlfcn.h>

namespace lv::plat {

namespace {

// dlerror() keeps one message per thread; we keep our own copy so that a later dlerror()
// call elsewhere on the thread cannot clear it before the caller reads it.
thread_local std::string t_lastError;

void noteError()
{
    const char* e = ::dlerror();
    t_lastError = e ? e : "";
}

int toDlMode(int mode)
{
    int m = (mode & kOpenNow) ? RTLD_NOW : RTLD_LAZY;
    m |= (mode & kOpenGlobal) ? RTLD_GLOBAL : RTLD_LOCAL;
    return m;
}

}  // namespace

void* openLibrary(const std::filesystem::path& path, int mode)
{
    t_lastError.clear();
    void* h = ::dlopen(path.empty() ? nullptr : path.c_str(), toDlMode(mode));
    if (!h) {
        noteError();
    }
    return h;
}

void* findSymbol(void* handle, const char* name)
{
    t_lastError.clear();
    if (!handle || !name) {
        // glibc reads a null handle as "search everything": never what a caller means.
        t_lastError = "no library handle";
        return nullptr;
    }
    ::dlerror();
    void* sym = ::dlsym(handle, name);
    if (!sym) {
        noteError();
    }
    return sym;
}

int closeLibrary(void* handle)
{
    if (!handle) {
        return 0;
    }
    const int rc = ::dlclose(handle);
    if (rc != 0) {
        noteError();
    }
    return rc;
}

std::string lastLoaderError() { return t_lastError; }

}  // namespace lv::plat
