// The virtual scanner driver's functions. See fxisoscan.h for the contract.
#include "drivers/fxisoscan/fxisoscan.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "drivers/fxisoscan/driver_os.h"
#include "drivers/fxisoscan/driver_settings.h"
#include "drivers/fxisoscan/driver_status.h"
#include "drivers/fxisoscan/image_source.h"
#include "engine/quality.h"
#include "platform/os_random.h"

namespace fxisoscan {
namespace {

// The state shared by all exported functions. The settings are a snapshot from the last init, and
// the last image does not depend on the open flag.
struct Driver {
  bool open = false;
  Settings settings;
  std::vector<uint8_t> lastImage;  // empty: none yet
  int32_t lastWidth = 0, lastHeight = 0;
};

Driver& TheDriver() {
  static Driver driver;
  return driver;
}

// The scanner can be pulled out while it is open: the setting is looked at
// again before every operation.
bool Unplugged() { return ReadSettings().unplugged; }

// A larger image is cut to the sensor window around its centre.
void FitWindow(kova::synth::GrayImage* image) {
  // An image that fits passes unchanged; a small one is not padded.
  if (image->width <= FXISOSCAN_MAX_WIDTH && image->height <= FXISOSCAN_MAX_HEIGHT) return;
  const int32_t w = std::min<int32_t>(image->width, FXISOSCAN_MAX_WIDTH);
  const int32_t h = std::min<int32_t>(image->height, FXISOSCAN_MAX_HEIGHT);
  // An 800 x 600 image gives w = 640, h = 600, x0 = 80 and y0 = 0, so each row loses 80 columns on
  // either side.
  const int32_t x0 = (image->width - w) / 2, y0 = (image->height - h) / 2;
  std::vector<uint8_t> cut(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&cut[static_cast<size_t>(y) * w], &image->pixels[static_cast<size_t>(y0 + y) * image->width + x0], w);
  // Changed only after the loop, which needs the old width as the row stride of the source.
  image->width = w, image->height = h, image->pixels = std::move(cut);
}

// Does the work of a grab; the exported wrapper turns its exceptions into a result code. A closed
// scanner or a bad argument returns before anything is recorded, while every later return is
// preceded by RecordGrab, so those outcomes count as grabs in the status file.
int32_t Grab(uint8_t* image, int32_t mode, int32_t minimumQuality, FXISOSCAN_IMAGE_SIZE* size, const char* prompt,
             int32_t* quality) {
  Driver& d = TheDriver();
  if (!d.open) return FXISOSCAN_ERR_NOT_OPEN;
  if (image == nullptr || size == nullptr || quality == nullptr ||
      (mode != FXISOSCAN_MODE_ENROL && mode != FXISOSCAN_MODE_VERIFY) || minimumQuality < 0 || minimumQuality > 100)
    return FXISOSCAN_ERR_ARGUMENT;
  if (Unplugged()) {
    RecordGrab(d.settings.statusDir, prompt, mode, minimumQuality, FXISOSCAN_ERR_DEVICE, 0, "");
    return FXISOSCAN_ERR_DEVICE;
  }
  kova::synth::GrayImage grabbed;
  std::string origin;
  const SourceResult got = NextImage(d.settings.source, d.settings.captureTimeoutMs, d.settings.spoolPollMs,
                                     &grabbed, &origin);
  if (got != SourceResult::kImage) {
    // Running out of time or of files is an ordinary "no image"; any other failure, such as a
    // malformed source setting, is reported as a device error.
    const int32_t result = got == SourceResult::kNone ? FXISOSCAN_NO_IMAGE : FXISOSCAN_ERR_DEVICE;
    RecordGrab(d.settings.statusDir, prompt, mode, minimumQuality, result, 0, origin);
    return result;
  }
  // Must come before the copy below: the caller's buffer holds 640 * 640 = 409600 bytes, and this
  // cut is what bounds the copy. It also means that quality is measured on exactly the pixels
  // delivered.
  FitWindow(&grabbed);
  // The engine's own measure, so the driver's verdict and the engine's agree.
  const int32_t measured = kova::engine::ImageQuality(grabbed.pixels.data(), grabbed.width, grabbed.height);
  // Stored before the verdict, so an image below the minimum becomes the last image too.
  d.lastImage = grabbed.pixels;
  d.lastWidth = grabbed.width, d.lastHeight = grabbed.height;
  std::memcpy(image, grabbed.pixels.data(), grabbed.pixels.size());
  size->width = grabbed.width, size->height = grabbed.height;
  *quality = measured;
  // The minimum itself passes: a measured 40 against a minimum of 40 is OK, 39 asks for another
  // grab.
  const int32_t result = measured >= minimumQuality ? FXISOSCAN_OK : FXISOSCAN_GRAB_AGAIN;
  RecordGrab(d.settings.statusDir, prompt, mode, minimumQuality, result, measured, origin);
  return result;
}

}  // namespace
}  // namespace fxisoscan

using fxisoscan::TheDriver;

extern "C" {

FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_InitScanner(void) {
  // Reading settings allocates and can throw, and no C++ exception may cross the C interface, so a
  // throw becomes a device error.
  try {
    auto& d = TheDriver();
    d.settings = fxisoscan::ReadSettings();
    // Assigned in both cases, so an init that finds the scanner unplugged also closes one that was
    // open.
    d.open = !d.settings.unplugged;
    return d.open ? FXISOSCAN_OK : FXISOSCAN_ERR_DEVICE;
  } catch (...) {
    return FXISOSCAN_ERR_DEVICE;
  }
}

FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_ReleaseScanner(void) {
  // Only the flag changes; the settings and the last image stay in memory.
  TheDriver().open = false;
  return FXISOSCAN_OK;
}

FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_GetActiveDeviceInfo(FXISOSCAN_DEVICE_INFO* info) {
  auto& d = TheDriver();
  if (!d.open) return FXISOSCAN_ERR_NOT_OPEN;
  if (info == nullptr) return FXISOSCAN_ERR_ARGUMENT;
  if (fxisoscan::Unplugged()) return FXISOSCAN_ERR_DEVICE;
  // Filled in a zeroed local and copied at the end, so the caller's record is untouched on
  // failure.
  FXISOSCAN_DEVICE_INFO record{};
  record.deviceId = 1;
  record.vendorId = 0x1D6B;
  record.productId = 0x5F01;
  record.firmwareVersion = 0x0100;
  record.hardwareVersion = 1;
  std::memcpy(record.serialNumber, d.settings.serial, sizeof record.serialNumber);
  // The last byte is left out of the copy and stays zero from the initialisation, which keeps the
  // text terminated whatever its length.
  std::strncpy(record.description, "Virtual fingerprint scanner", sizeof record.description - 1);
  *info = record;
  return FXISOSCAN_OK;
}

FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_GetRandom(uint8_t* buffer, int32_t length) {
  auto& d = TheDriver();
  if (!d.open) return FXISOSCAN_ERR_NOT_OPEN;
  // The range is checked before the cast to size_t, where a negative length would turn into a huge
  // one.
  if (buffer == nullptr || length < 1 || length > FXISOSCAN_MAX_RANDOM) return FXISOSCAN_ERR_ARGUMENT;
  if (fxisoscan::Unplugged()) return FXISOSCAN_ERR_DEVICE;
  if (d.settings.randomFails) return FXISOSCAN_ERR_RANDOM;
  return kova::platform::OsRandomBytes(buffer, static_cast<size_t>(length)) ? FXISOSCAN_OK : FXISOSCAN_ERR_RANDOM;
}

FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_SetLanguage(int32_t language) {
  try {
    auto& d = TheDriver();
    // While closed, the stored settings may be missing or out of date, so the folder is read anew;
    // a language set before the first init is thus recorded too.
    const std::string dir = d.open ? d.settings.statusDir : fxisoscan::ReadSettings().statusDir;
    fxisoscan::RecordLanguage(dir, language);
  } catch (...) {
  }
  // Recording is a side effect only, so its failure does not reach the caller.
  return FXISOSCAN_OK;
}

FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_GrabFingerprintSimple(uint8_t* image, int32_t mode,
                                                                     int32_t minimumQuality,
                                                                     FXISOSCAN_IMAGE_SIZE* size,
                                                                     const char* prompt, int32_t* quality,
                                                                     int32_t /*option*/) {
  try {
    return fxisoscan::Grab(image, mode, minimumQuality, size, prompt, quality);
  } catch (...) {
    return FXISOSCAN_ERR_DEVICE;
  }
}

FXISOSCAN_API int32_t FXISOSCAN_CALL FXISOSCAN_GetLastImageNormal(uint8_t* image, int32_t* width, int32_t* height,
                                                                  int32_t dpi) {
  // There is no test of the open flag here, so the image can still be fetched after a release.
  auto& d = TheDriver();
  if (image == nullptr || width == nullptr || height == nullptr || dpi != FXISOSCAN_DPI)
    return FXISOSCAN_ERR_ARGUMENT;
  // An empty vector marks that no grab has delivered yet; the outputs are then left alone.
  if (d.lastImage.empty()) return FXISOSCAN_NO_IMAGE;
  std::memcpy(image, d.lastImage.data(), d.lastImage.size());
  *width = d.lastWidth, *height = d.lastHeight;
  return FXISOSCAN_OK;
}

}  // extern "C"
