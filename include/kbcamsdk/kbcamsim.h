// Test controls of the camera SDK simulator (libKBCAMSDK.so / KBCAMSDK.dll). These names are
// exported beside the SDK's own and are not part of the camera maker's SDK. Every control may be
// called from any thread. Statuses are the SDK's (kCameraStatus*, 0 success).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kbcamsdk/kbcamsdk.h"

extern "C" {

// How long an injected status stays in force.
enum : int { kKbSimInjectOnce = 0, kKbSimInjectAlways = 1 };

// The journal keeps the newest entries only.
enum : int { kKbSimJournalCapacity = 4096 };

// Back to the state after loading: every handle closed and every camera thread stopped, buffers
// dropped, journal, injections and the recorded language cleared, cameras replugged with their
// input lines low, handles counted from 1 again, and the camera set read again from the file
// named by KB_CAMSIM_CAMERAS (the built-in default of two cameras when it is unset). Answers the
// status of that read.
CameraSdkStatus KbSimReset(void);

// Resets as KbSimReset, then takes the cameras of the description file `path`, or the built-in
// default when `path` is null. A bad file leaves no camera, prints its reason on standard error,
// keeps it for KbSimLastLoadError and answers kCameraStatusParameterInvalid (or
// kCameraStatusPathNotFound for a file that cannot be read).
CameraSdkStatus KbSimLoadCameras(const char* path);

// As KbSimLoadCameras with the description text itself; `sourceName` names it in messages.
CameraSdkStatus KbSimLoadCameraText(const char* text, const char* sourceName);

// The reason of the last failed load ("" after a good one), cut to `size` - 1 characters.
// Answers the full length of the reason.
int KbSimLastLoadError(char* text, int size);

// Cameras in the description set, unplugged ones included. Camera indexes run from 0 in the
// order of the set.
int KbSimCameraCount(void);

// The language index last passed to CameraSdkInit, or -1 when it was not called since the reset.
int KbSimLastSdkLanguage(void);

// The journal of SDK calls, oldest first: one text per call, "Name(arg,arg,...)" with the handle
// first, integers in decimal, reals with %g, pointers as "null" or "ptr", strings in double
// quotes (a quote or backslash inside is preceded by a backslash). Calls of the KbSim controls
// are not journalled.
int KbSimJournalCount(void);
// Copies entry `index` (0 the oldest); answers its length, or -1 when there is no such entry.
int KbSimJournalEntry(int index, char* text, int size);
// Number of entries equal to `entry`.
int KbSimJournalCountOf(const char* entry);
// Number of entries for the call `name` (the text before the parenthesis).
int KbSimJournalCountCalls(const char* name);
void KbSimJournalClear(void);

// Makes the next call (kKbSimInjectOnce) or every call (kKbSimInjectAlways) of the SDK entry
// `name` answer `status`. A non-zero status is answered without doing anything and without
// writing any output. Status 0 makes the call do its work and answer success even where it would
// have failed; for CameraInit on a camera that is already held it hands out a further, separate
// handle to the same camera. A later injection for the same name replaces the earlier one.
CameraSdkStatus KbSimInjectStatus(const char* name, CameraSdkStatus status, int mode);
void KbSimClearInjections(void);

// A camera pulled from its port: calls on its handles answer kCameraStatusDeviceLost (except
// CameraUnInit and CameraReleaseImageBuffer, which still give back what they are handed),
// waiting CameraGetImageBuffer calls end with that status, queued frames are dropped and
// enumeration leaves the camera out. Replugging brings it back with its handles and settings.
CameraSdkStatus KbSimUnplugCamera(int cameraIndex);
CameraSdkStatus KbSimReplugCamera(int cameraIndex);

// One pulse on the trigger input: a camera that plays in hardware-trigger mode (2) produces one
// frame; otherwise the pulse is ignored. Answers kCameraStatusDeviceIsClosed when the camera is
// not open.
CameraSdkStatus KbSimFireHardwareTrigger(int cameraIndex);

// The level of general-purpose input `line` (0 to 7) that CameraGetIOState reports.
CameraSdkStatus KbSimSetInputState(int cameraIndex, int line, int state);
// The state last set on output `line` (0 to 7) with CameraSetIOState.
CameraSdkStatus KbSimGetOutputState(int cameraIndex, int line, int* state);

// Makes CameraGetCapability report a sensor of `width` by `height` (any values, negative and
// huge ones included) while the camera keeps delivering frames of its real sensor, as a camera
// with a faulty or foreign capability record would; 0 by 0 reports the real size again. Holds
// until the camera set is read again.
CameraSdkStatus KbSimSetReportedSensor(int cameraIndex, int width, int height);

// Handles open over all cameras.
int KbSimOpenHandleCount(void);
// The lowest open handle of a camera, or 0 when none is open.
CameraHandle KbSimFirstHandle(int cameraIndex);
// Raw buffers handed out by CameraGetImageBuffer and not yet released, of one camera or, with
// cameraIndex -1, of all.
int KbSimHeldBufferCount(int cameraIndex);
// Frames a camera could not deliver because every buffer was held, since it was opened.
int KbSimLostFrameCount(int cameraIndex);

// The image that CameraImageProcess delivers for frame `frameNumber` of a camera in output
// format `format` (kMediaTypeMono8, kMediaTypeBGR8 or kMediaTypeMono16) under the camera's
// current settings (region, binning, mirror, rotation, monochrome, inverse, final size, and on
// chart cameras the tone settings, with the exposure and gain that frame was or will be made
// with, noise and moving bar included), in the
// output's row order: bottom-up for kMediaTypeBGR8, top to bottom for the gray formats. The
// size is written to width and height; `out` may be null to ask for the size only, else it
// must hold `capacity` >= width * height * bytes per pixel bytes.
CameraSdkStatus KbSimExpectedFrame(int cameraIndex, uint32_t frameNumber, uint32_t format,
                                   uint8_t* out, size_t capacity, int* width, int* height);

// The frame number stamped into a processed image of the camera under its current settings,
// read in the output's row order as KbSimExpectedFrame gives it.
// Answers kCameraStatusSizeDismatch when the size does not match those settings and
// kCameraStatusFailed when the image carries no readable stamp.
CameraSdkStatus KbSimReadFrameNumber(int cameraIndex, const uint8_t* image, uint32_t format,
                                     int width, int height, uint32_t* frameNumber);

// What CameraCreateSettingPage and CameraShowSettingPage recorded for a camera since it was
// opened: the last title, the number of pages created and the last show argument.
CameraSdkStatus KbSimGetSettingPage(int cameraIndex, char* title, int size, int* createCount,
                                    int* shown);

}  // extern "C"
