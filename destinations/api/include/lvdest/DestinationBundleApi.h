/* The plain C interface of a destination bundle (Bundles/<Name>.bundle) as its launcher
   application and the main application load it. Both sides include this header.

   The bundle's Contents/Info.plist names its principal class under "NSPrincipalClass" and
   its library under "CFBundleExecutable" (Contents/MacOS/<name>). The library exports the
   principal class's factory as <principal class>Create, which makes one instance (alloc and
   init). The instance is an object whose first member points at its method table; the
   caller ends it with `release`.

   Every call is made on the main thread of the loading program, inside its running event
   loop. Strings are UTF-8; paths are POSIX paths. No call keeps a pointer it was given after
   it returns, unless it says so. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A list of POSIX paths, owned by the caller. */
typedef struct LvPathList
{
    const char* const* paths;
    uint32_t count;
} LvPathList;

/* What the loading program offers the bundle. Any member may be null. The table and its
   context stay valid until the instance is released. */
typedef struct LvDestinationHost
{
    uint32_t size; /* sizeof(LvDestinationHost) */
    void* context;
    /* Delivers a notification on the program's local notification centre and returns once
       its observers have run ("Application return code" among them). userInfo is an XML
       property list holding a dictionary, or null. A notification's object (the label that
       "NotificationFromSettingToHopdeck" names) travels in the user info under "object". */
    void (*postNotification)(void* context, const char* name, const char* userInfo,
                             size_t userInfoLength);
    /* Ends the program once the current call has returned. */
    void (*terminate)(void* context);
} LvDestinationHost;

typedef struct LvDestinationBundleObject* LvDestinationBundleRef;

/* The principal class's methods; a bundle leaves the ones it lacks null. */
typedef struct LvDestinationBundleInterface
{
    uint32_t size; /* sizeof(LvDestinationBundleInterface) */
    void (*release)(LvDestinationBundleRef self);
    /* initial:opWnd:configPath:[windowRef:] and initial:opWndFlag:ConfigPath:[windowRef:]:
       files (null for none), opWnd 1 runs the destination, 0 opens only its settings window;
       configPath may be null; windowRef (may be null) receives the settings window. */
    uint32_t (*initial)(LvDestinationBundleRef self, const LvPathList* files, int32_t opWnd,
                        const char* configPath, void** windowRef);
    /* initializeWithFiles: and runSettingWindow (the folder destination). */
    uint32_t (*initializeWithFiles)(LvDestinationBundleRef self, const LvPathList* files);
    uint32_t (*runSettingWindow)(LvDestinationBundleRef self);
    /* The run's return code. */
    int32_t (*getReturnCode)(LvDestinationBundleRef self);
    /* The program's About menu item (opaque; null when it has none). */
    void (*setAboutMenuItem)(LvDestinationBundleRef self, void* menuItem);
    /* Releases the settings window's controller. */
    void (*releaseWndController)(LvDestinationBundleRef self);
} LvDestinationBundleInterface;

struct LvDestinationBundleObject
{
    const LvDestinationBundleInterface* isa;
};

/* Exported factory: "<principal class>Create". Null when the instance cannot be made. The
   host table is copied; its context must outlive the instance. */
typedef LvDestinationBundleRef (*LvDestinationBundleCreateFn)(const LvDestinationHost* host);

#ifdef __cplusplus
}
#endif
