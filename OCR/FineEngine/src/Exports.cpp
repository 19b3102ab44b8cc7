// The European engine's entry points: the engine object is started on first request and lives
// until DeinitializeEngine.
#include "TessEngine.h"

#include "lvplat/Export.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace {

// Read only when GetEngineObject builds an engine, so a folder set while one exists takes effect
// after DeinitializeEngine and a new request.
std::string g_folder;  // "" : the system's language data
std::unique_ptr<fre::TessEngine> g_engine;

// Keeps C++ exceptions from crossing the C entry points: each becomes an error code, with a text
// naming the entry point. bad_alloc is caught first because it is itself a std::exception.
template <class Body>
fre::HRESULT guarded(const char* where, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        fre::setLastError(std::string(where) + ": out of memory");
        return fre::FRE_E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        fre::setLastError(std::string(where) + ": " + e.what());
        return fre::FRE_E_FAIL;
    } catch (...) {
        fre::setLastError(std::string(where) + ": failure");
        return fre::FRE_E_FAIL;
    }
}

}  // namespace

LV_EXPORT fre::HRESULT SetEngineFolder(const char* folder)
{
    return guarded("SetEngineFolder", [&] {
        // Null becomes "" here, since a std::string must not be assigned a null pointer.
        g_folder = folder == nullptr ? "" : folder;
        return fre::FRE_OK;
    });
}

// Pairs with the calloc in GetErrorInfo.
LV_EXPORT void SysFreeString(fre::BSTR text) { std::free(text); }

LV_EXPORT fre::HRESULT GetEngineObject(fre::IEngine** engine)
{
    return guarded("GetEngineObject", [&] {
        if (engine == nullptr) {
            return fre::FRE_E_INVALIDARG;
        }
        if (!g_engine) {
            // If construction throws, g_engine stays empty and the next call tries again.
            g_engine = std::make_unique<fre::TessEngine>(g_folder);
        }
        *engine = g_engine.get();
        return fre::FRE_OK;
    });
}

LV_EXPORT fre::HRESULT DeinitializeEngine()
{
    return guarded("DeinitializeEngine", [] {
        // Destroys the engine, so pointers handed out by GetEngineObject dangle from here on.
        g_engine.reset();
        return fre::FRE_OK;
    });
}

LV_EXPORT fre::HRESULT GetErrorInfo(fre::BSTR* description)
{
    return guarded("GetErrorInfo", [&] {
        if (description == nullptr) {
            return fre::FRE_E_INVALIDARG;
        }
        *description = nullptr;
        bool had = false;
        const std::string text = fre::takeLastError(&had);
        // No stored error still counts as success; the null description tells the caller.
        if (!had) {
            return fre::FRE_OK;
        }
        // the texts are ASCII; each byte is one code point
        auto* out = static_cast<char32_t*>(std::calloc(text.size() + 1, sizeof(char32_t)));
        if (out == nullptr) {
            return fre::FRE_E_OUTOFMEMORY;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Without the cast, a signed char 0xE9 would widen to 0xFFFFFFE9 instead of 0xE9.
            out[i] = static_cast<unsigned char>(text[i]);
        }
        *description = out;
        return fre::FRE_OK;
    });
}

LV_EXPORT void SetStopQuery(int (*stopRequested)(void)) { fre::setStopQuery(stopRequested); }
