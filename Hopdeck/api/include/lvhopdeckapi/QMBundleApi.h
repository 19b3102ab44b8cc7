/* The plain C interface between the main application and the Zarer Aror bundle
   (Bundles/Hopdeck.bundle). Both sides include this header; nothing else crosses.

   Object path (what the main application uses): the bundle's Contents/Info.plist names its
   principal class under "NSPrincipalClass" ("QMBundle") and its library under
   "CFBundleExecutable" (Contents/MacOS/<name>). The library exports the principal class's
   factory as <principal class>Create ("QMBundleCreate"), which makes one instance (alloc and
   init) and hands it to the caller. The instance is an object whose first member points at
   its method table; the caller ends it with its `release` method.

   Plain-function path: `initial`, `setFiles`, `getPlistConfig`, `runQMBundle` and
   `releaseQMBundle`, for a host that wants the bundle to run its own event loop.

   Every call is made on the main thread of the host, inside its running event loop (Qt Core's
   application object exists). Strings are UTF-8; paths are POSIX paths. No call keeps a
   pointer it was given after it returns, unless it says so. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes. A run ends with one of the return codes, read with getRetCode after "QMCLOSE". */
enum
{
    kQMRetDone = 0,                   /* destination launched and done, or failure reported */
    kQMRetResolutionRefused = 17,     /* change the resolution: settings window on tab 3 */
    kQMRetFormatRefused = 34,         /* change the file format: settings window on tab 4 */
    kQMRetClosedKeepFiles = 0x10007,  /* closed, keeping the files */
    kQMRetClosedDeleteFiles = 0x10008 /* closed, deleting the files */
};
/* Results of the methods themselves. */
enum
{
    kQMErrNoFiles = 0x10004,       /* sendFileURLs: no list, or an empty one */
    kQMErrNibNotLoaded = 0x10006,  /* loadNibFile: the window could not be made */
    kQMErrNoDestination = 0x10009, /* runQMBundle: no destination can be listed */
    kQMErrAllHidden = 0x1000A      /* runQMBundle: the user's customization hides every one */
};
/* What the host adds to its own "QMCLOSE" when it could not run the Zarer Aror again. */
enum
{
    kQMReopenError = 0x10000001
};
/* Values of getQMStatus: 170 while a modal alert of the bundle is up, else 187. */
enum
{
    kQMStatusModal = 170,
    kQMStatusIdle = 187
};

/* A list of files, owned by the caller. A null path counts as a file that does not exist. */
typedef struct QMFileList
{
    const char* const* paths;
    uint32_t count;
} QMFileList;

/* The run record of one Zarer Aror run, filled by the host. */
typedef struct QMParam
{
    uint8_t bDeleteFiles;      /* out (plain path only): 1 when the run ended with 0x10008 */
    uint8_t bShowNextTime;     /* out (plain path only): the show-next-time answer */
    uint8_t nDeviceNumber;     /* device type of the scanner that made the files */
    uint8_t bSizeLagerThanBiz; /* 1 when a page was larger than a business card */
    uint8_t bDoubleScan;       /* 1 when the scan was two-sided */
    int32_t nResolution;       /* "Resolutions": 1 150, 2 200, 3 300, 4 600 dpi, 5 automatic */
    const QMFileList* arrBizTempFile; /* card files (one PDF per card face) or null; the
                                         bundle copies the list during runQMBundle */
} QMParam;

/* A process: the high word is 0, the low word the process id. */
typedef struct QMProcessSerialNumber
{
    uint32_t highLongOfPSN;
    uint32_t lowLongOfPSN;
} QMProcessSerialNumber;

/* A modal alert the bundle asks the host to show. Null buttons are left out. */
typedef struct QMAlert
{
    const char* title;
    const char* message; /* plain text, never a format */
    const char* defaultButton;
    const char* alternateButton;
    const char* otherButton;
    int32_t escapeButton; /* 1 default, 2 alternate, 3 other: the button Esc presses; 0 none */
} QMAlert;

/* Receives one block of bytes from the host during a call. */
typedef void (*QMBytesSink)(void* sink, const char* bytes, size_t length);

/* What the host offers the bundle. Any member may be null; the bundle then does without
   (see each). The table and its context stay valid until the instance is released. */
typedef struct QMHostServices
{
    uint32_t size; /* sizeof(QMHostServices) */
    void* context;
    /* Delivers a notification on the host's local notification centre and returns once its
       observers have run. userInfo is an XML property list holding a dictionary, or null.
       Without it, "QMCLOSE" and "QMREOPEN" reach nobody. */
    void (*postNotification)(void* context, const char* name, const char* userInfo,
                             size_t userInfoLength);
    /* Shows a modal alert; answers 1 default, 0 alternate, -1 other. Without it the bundle's
       own recording stand-in answers 1. */
    int32_t (*runAlert)(void* context, const QMAlert* alert);
    /* The main application's preferences as its settings store sees them (saved values and
       changes not yet saved), handed to sink as one XML property list holding a dictionary.
       0, or -43 when they cannot be read. Without it the bundle reads the preference file. */
    int32_t (*copyPreferences)(void* context, QMBytesSink sink, void* sinkContext);
    /* Sets one top-level key of the main application's preferences through its settings
       store and saves it; value is an XML property list, or null to remove the key. 0, or
       non-zero when it could not be saved. Without it the bundle writes nothing there. */
    int32_t (*setPreference)(void* context, const char* key, const char* value, size_t valueLength);
    /* The main application's card-mode conversion: writes one new PDF holding the front
       file's page followed by the first page of the back file (null: none) into its
       card-mode temporary folder and hands the new file's path to sink. 0; -50 no front;
       -43 the front or the back is not a readable PDF; -34 the file cannot be written; else
       the temporary-file naming's code. Without it no card can be converted. */
    int32_t (*convertCard)(void* context, const char* front, const char* back, QMBytesSink sink,
                           void* sinkContext);
} QMHostServices;

typedef struct QMBundleObject* QMBundleRef;

/* The principal class's methods. */
typedef struct QMBundleInterface
{
    uint32_t size; /* sizeof(QMBundleInterface) */
    /* Stops observing, drops the file list and frees the instance. */
    void (*release)(QMBundleRef self);
    /* 0, or 0x10006 when the window cannot be made. */
    uint32_t (*loadNibFile)(QMBundleRef self);
    /* 0, or 0x10004 for a null or empty list. */
    uint32_t (*sendFileURLs)(QMBundleRef self, const QMFileList* files);
    /* Starts a run: 0 with the window up, 0x10009 or 0x1000A with the list's message up.
       Returns at once; the run ends later with "QMCLOSE". */
    uint32_t (*runQMBundle)(QMBundleRef self, QMParam* param);
    uint32_t (*getQMStatus)(QMBundleRef self);
    int32_t (*getRetCode)(QMBundleRef self);
    int8_t (*getBoolShowQM)(QMBundleRef self);
    void (*initBoolShowQM)(QMBundleRef self);
    /* An application started or ended while the Zarer Aror is up. bundleLocation is the
       application's folder (or desktop entry), or null when it has none. */
    void (*dealApplicationDidLaunched)(QMBundleRef self, const QMProcessSerialNumber* psn,
                                       const char* bundleLocation);
    void (*dealApplicationTerminated)(QMBundleRef self, const QMProcessSerialNumber* psn);
    /* The host application is becoming the active one. */
    void (*applicationWillBecomeActive)(QMBundleRef self);
} QMBundleInterface;

struct QMBundleObject
{
    const QMBundleInterface* isa;
};

/* Exported factory: "QMBundleCreate". Null when the instance cannot be made. The services
   table is copied; its context must outlive the instance. */
typedef QMBundleRef (*QMBundleCreateFn)(const QMHostServices* services);

/* The exported plain functions. */
typedef void (*QMActionCallback)(void* receiver, const char* selector, void* sender);
typedef int32_t (*QMInitialFn)(QMActionCallback callback);
typedef uint32_t (*QMSetFilesFn)(const QMFileList* files);
typedef int32_t (*QMGetPlistConfigFn)(void);
typedef int32_t (*QMRunQMBundleFn)(QMParam* param);
typedef int32_t (*QMReleaseQMBundleFn)(void);

#ifdef __cplusplus
}
#endif
