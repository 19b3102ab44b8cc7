/* The plain C interface of a print-dialog extension (Bundles/<Name>.plugin) as the print
   bundle's dialog host loads it. Both sides include this header.

   The plug-in's Contents/Info.plist lists, under "CFPlugInTypes", the type identifier of
   print-dialog extensions mapped to an array whose first element is its factory identifier,
   and under "CFPlugInFactories" that factory identifier mapped to the name of the exported
   factory function. The factory makes an IUnknown object; QueryInterface with the
   dialog-extension interface identifier gives the object whose table the host drives:
   Prologue, Initialize, Sync, Open, Close, Sync, GetSummary, Terminate, then Release.

   The print session carries the print settings ticket, a keyed store of byte blobs.
   Everything runs on the main thread of the print bundle's program. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A 128-bit identifier, its bytes in the order of its text form. */
typedef struct LvUUIDBytes
{
    uint8_t bytes[16];
} LvUUIDBytes;

#define LV_PDE_TYPE_ID "7D1C2E40-5A9B-4C61-9E3F-2B8A0C4D6E71"
#define LV_PDE_INTERFACE_ID "A996FD7E-B738-11D3-8519-0050E4603277"
#define LV_IUNKNOWN_ID "00000000-0000-0000-C000-000000000046"

/* Interface results. */
#define LV_E_NOINTERFACE ((int32_t)0x80000004)
#define LV_E_UNEXPECTED ((int32_t)0x8000FFFF)

/* Session and ticket statuses. */
#define LV_PDE_NO_DATA (-9589)
#define LV_PDE_BAD_TICKET_NUMBER (-30889)
#define LV_PDE_NO_MEMORY (-9530)
#define LV_PDE_PARAM_ERR (-50)
#define LV_PDE_NOT_HANDLED (-9874)

/* The print session: the host's object whose first member points at this table. */
typedef struct LvPrintSessionOps
{
    uint32_t size; /* sizeof(LvPrintSessionOps) */
    /* The session's data item `key` ("PMPrintSettingsTicket") as a number: 0 and *value, or
       the session's error; *isNumber 0 when the item is there but is not a number. */
    int32_t (*getDataNumber)(void* session, const char* key, int64_t* value, int32_t* isNumber);
    /* The ticket's blob under `key`: with bytes null, its length in *length; otherwise up to
     *length bytes copied and *length set to the blob's length. LV_PDE_NO_DATA when absent. */
    int32_t (*getTicketData)(void* session, int64_t ticket, const char* key, void* bytes,
                             uint32_t* length);
    /* Stores a copy of the blob under `key` for `client`. 0 or an error. */
    int32_t (*setTicketData)(void* session, int64_t ticket, const char* client, const char* key,
                             const void* bytes, uint32_t length, int32_t locked);
} LvPrintSessionOps;

typedef struct LvPrintSession
{
    const LvPrintSessionOps* ops;
} LvPrintSession;

/* Strings handed out by the extension; the receiver calls release once. */
typedef struct LvStringArray
{
    void (*release)(struct LvStringArray* self);
    uint32_t count;
    char** items; /* UTF-8 */
} LvStringArray;

typedef struct LvPDEAPIVersion
{
    uint32_t buildMajor;
    uint32_t buildMinor;
    uint32_t baseMajor;
    uint32_t baseMinor;
} LvPDEAPIVersion;

typedef struct LvPDEInterface LvPDEInterface;

/* The dialog-extension object: its first member points at its table. */
typedef struct LvPDEObject
{
    const LvPDEInterface* vtable;
} LvPDEObject;

/* The ten slots, in this order. The pane's parent is the host's widget (a QWidget). */
struct LvPDEInterface
{
    int32_t (*retain)(LvPDEObject* self);
    int32_t (*release)(LvPDEObject** self);
    int32_t (*getAPIVersion)(LvPDEObject* self, LvPDEAPIVersion* version);
    int32_t (*prologue)(void** context, uint32_t* creator, const char** kind, const char** title,
                        uint32_t* maxWidth, uint32_t* maxHeight);
    int32_t (*initialize)(void* context, uint32_t* flags, void* reference, void* parentPane,
                          LvPrintSession* session);
    int32_t (*sync)(void* context, LvPrintSession* session, uint8_t reinitialize);
    int32_t (*getSummary)(void* context, LvStringArray** titles, LvStringArray** values);
    int32_t (*open)(void* context);
    int32_t (*close)(void* context);
    int32_t (*terminate)(void* context, int32_t status);
};

typedef struct LvIUnknownInterface LvIUnknownInterface;

typedef struct LvIUnknownObject
{
    const LvIUnknownInterface* vtable;
} LvIUnknownObject;

struct LvIUnknownInterface
{
    void* reserved;
    int32_t (*queryInterface)(void* self, LvUUIDBytes iid, void** out);
    uint32_t (*addRef)(void* self);
    uint32_t (*release)(void* self);
};

/* The exported factory: an IUnknown object for `type`, or null. */
typedef void* (*LvPlugInFactoryFn)(void* allocator, const LvUUIDBytes* type);

#ifdef __cplusplus
}
#endif
