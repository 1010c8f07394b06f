/*
 * The scanner driver interface: fxISOscan.dll (32-bit Windows) and
 * libfxISOscan.so (Linux). The library never links this driver; it loads the
 * file by full path after checking its digest and resolves the seven
 * functions below by their plain names.
 *
 * Contract
 *
 * States: CLOSED (after load, after FXISOSCAN_ReleaseScanner) and OPEN (after
 * an FXISOSCAN_InitScanner that returned 0). Every use is one cycle:
 * InitScanner, the operation(s), ReleaseScanner; ReleaseScanner is harmless
 * in every state and is also called after a failed init.
 *
 *   FXISOSCAN_InitScanner()            0 -> OPEN; FXISOSCAN_ERR_DEVICE when no
 *                                      scanner is attached (the state stays
 *                                      CLOSED). Settings are read here, so a
 *                                      change takes effect at the next init;
 *                                      only "unplugged" is looked at again by
 *                                      every operation, as a scanner can be
 *                                      pulled out while open.
 *   FXISOSCAN_ReleaseScanner()         -> CLOSED; always 0.
 *   FXISOSCAN_GetActiveDeviceInfo(r)   fills the 60-byte record; 0, or
 *                                      FXISOSCAN_ERR_NOT_OPEN, _ERR_ARGUMENT,
 *                                      _ERR_DEVICE.
 *   FXISOSCAN_GetRandom(b, n)          n (1..FXISOSCAN_MAX_RANDOM) random bytes
 *                                      from the scanner's generator; 0, or
 *                                      _ERR_NOT_OPEN, _ERR_ARGUMENT, _ERR_DEVICE,
 *                                      _ERR_RANDOM. Nothing usable is written on
 *                                      failure.
 *   FXISOSCAN_SetLanguage(l)           0 Italian, any other value the default
 *                                      language of the prompts; 0 in every state.
 *   FXISOSCAN_GrabFingerprintSimple(image, mode, minimumQuality, size, prompt,
 *                                   quality, option)
 *       Shows `prompt` (may be null) and waits for a finger, at most the
 *       capture timeout. `image` must hold FXISOSCAN_IMAGE_BUFFER_SIZE bytes;
 *       `mode` is FXISOSCAN_MODE_ENROL (7) or FXISOSCAN_MODE_VERIFY (8);
 *       `minimumQuality` is 0..100; `option` is passed as 6 and not otherwise
 *       interpreted. Results:
 *         FXISOSCAN_OK (0)          an image of at least minimumQuality:
 *                                   `image` holds size->width x size->height
 *                                   bytes, row by row, top row first, 8-bit
 *                                   grey (0 black ridge, 255 white), 500 dpi;
 *                                   *quality is its quality 0..100.
 *         FXISOSCAN_NO_IMAGE (1)    no finger within the capture timeout; the
 *                                   outputs are not written.
 *         FXISOSCAN_GRAB_AGAIN (2)  a finger was read but its quality is below
 *                                   minimumQuality: the image, size and
 *                                   *quality are written as for 0; the caller
 *                                   grabs again.
 *         FXISOSCAN_ERR_NOT_OPEN, _ERR_ARGUMENT (null image, size or quality;
 *         bad mode; minimumQuality outside 0..100), _ERR_DEVICE (scanner
 *         unplugged). The outputs are not written.
 *       Every grab that returns 0 or 2 replaces the last image.
 *   FXISOSCAN_GetLastImageNormal(image, width, height, dpi)
 *       Copies the last image (of the last grab that returned 0 or 2, kept
 *       until the next such grab or the driver's unload, across release and
 *       init) into `image` (FXISOSCAN_IMAGE_BUFFER_SIZE bytes) with its
 *       dimensions. `dpi` must be FXISOSCAN_DPI. 0, or FXISOSCAN_NO_IMAGE
 *       when no grab has delivered an image yet, _ERR_ARGUMENT.
 *
 * The library reports a nonzero init result d as 100 + d.
 */
#ifndef FXISOSCAN_FXISOSCAN_H
#define FXISOSCAN_FXISOSCAN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define FXISOSCAN_CALL __stdcall
#else
#define FXISOSCAN_CALL
#endif

#if defined(FXISOSCAN_BUILDING_DRIVER) && !defined(_WIN32)
#define FXISOSCAN_API __attribute__((visibility("default")))
#else
#define FXISOSCAN_API
#endif

#ifdef __cplusplus
#define FXISOSCAN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define FXISOSCAN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Results. */
#define FXISOSCAN_OK 0
#define FXISOSCAN_NO_IMAGE 1       /* no finger within the capture timeout */
#define FXISOSCAN_GRAB_AGAIN 2     /* finger read, quality below the minimum */
#define FXISOSCAN_ERR_NOT_OPEN 3   /* the scanner is not initialised */
#define FXISOSCAN_ERR_ARGUMENT 4   /* null pointer or value out of range */
#define FXISOSCAN_ERR_DEVICE 5     /* no scanner attached (unplugged) */
#define FXISOSCAN_ERR_RANDOM 6     /* the random generator failed */

/* Grab modes. */
#define FXISOSCAN_MODE_ENROL 7
#define FXISOSCAN_MODE_VERIFY 8

/* SetLanguage values. */
#define FXISOSCAN_LANGUAGE_ITALIAN 0
#define FXISOSCAN_LANGUAGE_DEFAULT 1

/* Images: 8-bit grey at 500 dpi, at most 640 x 640 pixels. */
#define FXISOSCAN_DPI 500
#define FXISOSCAN_MAX_WIDTH 640
#define FXISOSCAN_MAX_HEIGHT 640
#define FXISOSCAN_IMAGE_BUFFER_SIZE (FXISOSCAN_MAX_WIDTH * FXISOSCAN_MAX_HEIGHT)

#define FXISOSCAN_MAX_RANDOM 64

/* The active device, 60 bytes, packed, little-endian. */
#pragma pack(push, 1)
typedef struct FXISOSCAN_DEVICE_INFO {
    uint32_t deviceId;        /* device number on the bus */
    uint16_t vendorId;
    uint16_t productId;
    uint16_t firmwareVersion; /* major in the high byte */
    uint16_t hardwareVersion;
    uint8_t serialNumber[16]; /* byte 0 first as stored in the device */
    char description[32];     /* NUL-terminated */
} FXISOSCAN_DEVICE_INFO;
#pragma pack(pop)

FXISOSCAN_STATIC_ASSERT(sizeof(FXISOSCAN_DEVICE_INFO) == 60, "device record size");
FXISOSCAN_STATIC_ASSERT(offsetof(FXISOSCAN_DEVICE_INFO, deviceId) == 0, "deviceId");
FXISOSCAN_STATIC_ASSERT(offsetof(FXISOSCAN_DEVICE_INFO, vendorId) == 4, "vendorId");
FXISOSCAN_STATIC_ASSERT(offsetof(FXISOSCAN_DEVICE_INFO, productId) == 6, "productId");
FXISOSCAN_STATIC_ASSERT(offsetof(FXISOSCAN_DEVICE_INFO, firmwareVersion) == 8, "firmwareVersion");
FXISOSCAN_STATIC_ASSERT(offsetof(FXISOSCAN_DEVICE_INFO, hardwareVersion) == 10, "hardwareVersion");
FXISOSCAN_STATIC_ASSERT(offsetof(FXISOSCAN_DEVICE_INFO, serialNumber) == 12, "serialNumber");
FXISOSCAN_STATIC_ASSERT(offsetof(FXISOSCAN_DEVICE_INFO, description) == 28, "description");

/* Image dimensions written by a grab. */
typedef struct FXISOSCAN_IMAGE_SIZE {
    int32_t width;
    int32_t height;
} FXISOSCAN_IMAGE_SIZE;

FXISOSCAN_STATIC_ASSERT(sizeof(FXISOSCAN_IMAGE_SIZE) == 8, "image size record");

FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_InitScanner(void);
FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_ReleaseScanner(void);
FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_GetActiveDeviceInfo(FXISOSCAN_DEVICE_INFO* info);
FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_GetRandom(uint8_t* buffer, int32_t length);
FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_SetLanguage(int32_t language);
FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_GrabFingerprintSimple(uint8_t* image, int32_t mode,
                                                                     int32_t minimumQuality,
                                                                     FXISOSCAN_IMAGE_SIZE* size,
                                                                     const char* prompt,
                                                                     int32_t* quality, int32_t option);
FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_GetLastImageNormal(uint8_t* image, int32_t* width,
                                                                  int32_t* height, int32_t dpi);

/* Function pointer types, for callers that load the driver at run time. */
typedef int32_t(FXISOSCAN_CALL* FXISOSCAN_InitScanner_Fn)(void);
typedef int32_t(FXISOSCAN_CALL* FXISOSCAN_ReleaseScanner_Fn)(void);
typedef int32_t(FXISOSCAN_CALL* FXISOSCAN_GetActiveDeviceInfo_Fn)(FXISOSCAN_DEVICE_INFO*);
typedef int32_t(FXISOSCAN_CALL* FXISOSCAN_GetRandom_Fn)(uint8_t*, int32_t);
typedef int32_t(FXISOSCAN_CALL* FXISOSCAN_SetLanguage_Fn)(int32_t);
typedef int32_t(FXISOSCAN_CALL* FXISOSCAN_GrabFingerprintSimple_Fn)(uint8_t*, int32_t, int32_t,
                                                                     FXISOSCAN_IMAGE_SIZE*, const char*,
                                                                     int32_t*, int32_t);
typedef int32_t(FXISOSCAN_CALL* FXISOSCAN_GetLastImageNormal_Fn)(uint8_t*, int32_t*, int32_t*, int32_t);

#ifdef __cplusplus
}
#endif

#endif /* FXISOSCAN_FXISOSCAN_H */
