// The camera SDK's 270 export names in binding order: the one list from which the entry-point
// table, its name strings, the binding loop and the simulator's exports are all generated.
//
// KB_SDK_CALLED(Name, (parameters)): an entry the interface calls; exported as "Name".
// KB_SDK_BOUND(Name, "export"): an entry that is bound and never called.
#pragma once

#include "kbcamsdk/kbcamsdk.h"

// clang-format off
#define KB_SDK_ENTRY_LIST(KB_SDK_CALLED, KB_SDK_BOUND) \
    KB_SDK_CALLED(CameraSdkInit, (int languageIndex)) \
    KB_SDK_BOUND(CameraSetCallbackFunction, "CameraSetCallbackFunction") \
    KB_SDK_BOUND(CameraGetInformation, "CameraGetInformation") \
    KB_SDK_CALLED(CameraInit, (DeviceInfoRecord* device, int paramLoadMode, int team, CameraHandle* handle)) \
    KB_SDK_BOUND(CameraInitEx, "CameraInitEx") \
    KB_SDK_BOUND(CameraInitEx2, "CameraInitEx2") \
    KB_SDK_CALLED(CameraUnInit, (CameraHandle hCamera)) \
    KB_SDK_BOUND(CameraSpecialControl, "CameraSpecialControl") \
    KB_SDK_BOUND(CameraWriteSN, "CameraWriteSN") \
    KB_SDK_BOUND(CameraReadSN, "CameraReadSN") \
    KB_SDK_CALLED(CameraEnumerateDevice, (DeviceInfoRecord* list, int* count)) \
    KB_SDK_BOUND(CameraEnumerateDeviceEx, "CameraEnumerateDeviceEx") \
    KB_SDK_CALLED(CameraGetCapability, (CameraHandle hCamera, CapabilityRecord* capability)) \
    KB_SDK_BOUND(CameraRstTimeStamp, "CameraRstTimeStamp") \
    KB_SDK_BOUND(CameraGetCapabilityEx, "CameraGetCapabilityEx") \
    KB_SDK_BOUND(CameraLoadUserData, "CameraLoadUserData") \
    KB_SDK_BOUND(CameraSaveUserData, "CameraSaveUserData") \
    KB_SDK_BOUND(CameraIsOpened, "CameraIsOpened") \
    KB_SDK_BOUND(CameraSetFriendlyName, "CameraSetFriendlyName") \
    KB_SDK_BOUND(CameraGetFriendlyName, "CameraGetFriendlyName") \
    KB_SDK_BOUND(CameraSdkGetVersionString, "CameraSdkGetVersionString") \
    KB_SDK_BOUND(CameraCheckFwUpdate, "CameraCheckFwUpdate") \
    KB_SDK_BOUND(CameraGetFirmwareVision, "CameraGetFirmwareVision") \
    KB_SDK_BOUND(CameraGetEnumInfo, "CameraGetEnumInfo") \
    KB_SDK_BOUND(CameraGetInerfaceVersion, "CameraGetInerfaceVersion") \
    KB_SDK_BOUND(CameraGetErrorString, "CameraGetErrorString") \
    KB_SDK_BOUND(CameraGetCapabilityEx2, "CameraGetCapabilityEx2") \
    KB_SDK_BOUND(CameraReConnect, "CameraReConnect") \
    KB_SDK_BOUND(CameraConnectTest, "CameraConnectTest") \
    KB_SDK_BOUND(CameraAlignMalloc, "CameraAlignMalloc") \
    KB_SDK_BOUND(CameraAlignFree, "CameraAlignFree") \
    KB_SDK_BOUND(CameraSetAutoConnect, "CameraSetAutoConnect") \
    KB_SDK_BOUND(CameraGetAutoConnect, "CameraGetAutoConnect") \
    KB_SDK_BOUND(CameraGetReConnectCounts, "CameraGetReConnectCounts") \
    KB_SDK_BOUND(CameraGigeGetIp, "CameraGigeGetIp") \
    KB_SDK_BOUND(CameraGigeSetIp, "CameraGigeSetIp") \
    KB_SDK_BOUND(CameraGigeGetMac, "CameraGigeGetMac") \
    KB_SDK_BOUND(CameraEnableFastResponse, "CameraEnableFastResponse") \
    KB_SDK_BOUND(CameraCommonCall, "CameraCommonCall") \
    KB_SDK_BOUND(CameraSetConnectionStatusCallback, "CameraSetConnectionStatusCallback") \
    KB_SDK_CALLED(CameraPlay, (CameraHandle hCamera)) \
    KB_SDK_CALLED(CameraPause, (CameraHandle hCamera)) \
    KB_SDK_BOUND(CameraStop, "CameraStop") \
    KB_SDK_BOUND(CameraSnapToBuffer, "CameraSnapToBuffer") \
    KB_SDK_CALLED(CameraGetImageBuffer, (CameraHandle hCamera, FrameHeader* header, uint8_t** buffer, uint32_t timeoutMs)) \
    KB_SDK_BOUND(CameraGetImageBufferEx, "CameraGetImageBufferEx") \
    KB_SDK_CALLED(CameraReleaseImageBuffer, (CameraHandle hCamera, uint8_t* buffer)) \
    KB_SDK_BOUND(CameraSetTransPackLen, "CameraSetTransPackLen") \
    KB_SDK_BOUND(CameraGetTransPackLen, "CameraGetTransPackLen") \
    KB_SDK_BOUND(CameraGetFrameStatistic, "CameraGetFrameStatistic") \
    KB_SDK_BOUND(CameraGetImageBufferEx2, "CameraGetImageBufferEx2") \
    KB_SDK_BOUND(CameraGetImageBufferEx3, "CameraGetImageBufferEx3") \
    KB_SDK_BOUND(CameraEnableTransferRoi, "CameraEnableTransferRoi") \
    KB_SDK_BOUND(CameraSetTransferRoi, "CameraSetTransferRoi") \
    KB_SDK_BOUND(CameraGetTransferRoi, "CameraGetTransferRoi") \
    KB_SDK_BOUND(CameraSetSingleGrabMode, "CameraSetSingleGrabMode") \
    KB_SDK_BOUND(CameraGetSingleGrabMode, "CameraGetSingleGrabMode") \
    KB_SDK_BOUND(CameraRestartGrab, "CameraRestartGrab") \
    KB_SDK_BOUND(CameraGetImageBufferPriority, "CameraGetImageBufferPriority") \
    KB_SDK_BOUND(CameraGetImageBufferPriorityEx, "CameraGetImageBufferPriorityEx") \
    KB_SDK_BOUND(CameraGetImageBufferPriorityEx2, "CameraGetImageBufferPriorityEx2") \
    KB_SDK_BOUND(CameraGetImageBufferPriorityEx3, "CameraGetImageBufferPriorityEx3") \
    KB_SDK_CALLED(CameraClearBuffer, (CameraHandle hCamera)) \
    KB_SDK_BOUND(CameraGetFrameID, "CameraGetFrameID") \
    KB_SDK_BOUND(CameraGetFrameTimeStamp, "CameraGetFrameTimeStamp") \
    KB_SDK_BOUND(CameraCustomizeResolution, "CameraCustomizeResolution") \
    KB_SDK_CALLED(CameraGetImageResolution, (CameraHandle hCamera, ResolutionRecord* resolution)) \
    KB_SDK_BOUND(CameraGetImageResolutionEx, "CameraGetImageResolutionEx") \
    KB_SDK_CALLED(CameraSetImageResolution, (CameraHandle hCamera, ResolutionRecord* resolution)) \
    KB_SDK_BOUND(CameraSetImageResolutionEx, "CameraSetImageResolutionEx") \
    KB_SDK_BOUND(CameraGetMediaType, "CameraGetMediaType") \
    KB_SDK_BOUND(CameraSetMediaType, "CameraSetMediaType") \
    KB_SDK_BOUND(CameraGetResolutionForSnap, "CameraGetResolutionForSnap") \
    KB_SDK_BOUND(CameraSetResolutionForSnap, "CameraSetResolutionForSnap") \
    KB_SDK_BOUND(CameraCustomizeReferWin, "CameraCustomizeReferWin") \
    KB_SDK_CALLED(CameraSetAeState, (CameraHandle hCamera, int state)) \
    KB_SDK_CALLED(CameraGetAeState, (CameraHandle hCamera, int* state)) \
    KB_SDK_CALLED(CameraSetAeTarget, (CameraHandle hCamera, int target)) \
    KB_SDK_CALLED(CameraGetAeTarget, (CameraHandle hCamera, int* target)) \
    KB_SDK_BOUND(CameraSetAeExposureRange, "CameraSetAeExposureRange") \
    KB_SDK_BOUND(CameraGetAeExposureRange, "CameraGetAeExposureRange") \
    KB_SDK_BOUND(CameraSetAeAnalogGainRange, "CameraSetAeAnalogGainRange") \
    KB_SDK_BOUND(CameraGetAeAnalogGainRange, "CameraGetAeAnalogGainRange") \
    KB_SDK_BOUND(CameraSetAeThreshold, "CameraSetAeThreshold") \
    KB_SDK_BOUND(CameraGetAeThreshold, "CameraGetAeThreshold") \
    KB_SDK_BOUND(CameraIsAeWinVisible, "CameraIsAeWinVisible") \
    KB_SDK_CALLED(CameraSetExposureTime, (CameraHandle hCamera, double exposureUs)) \
    KB_SDK_CALLED(CameraGetExposureTime, (CameraHandle hCamera, double* exposureUs)) \
    KB_SDK_BOUND(CameraGetExposureTimeRange, "CameraGetExposureTimeRange") \
    KB_SDK_BOUND(CameraGetExposureLineTime, "CameraGetExposureLineTime") \
    KB_SDK_CALLED(CameraSetAnalogGain, (CameraHandle hCamera, int gainCode)) \
    KB_SDK_CALLED(CameraGetAnalogGain, (CameraHandle hCamera, int* gainCode)) \
    KB_SDK_CALLED(CameraSetGain, (CameraHandle hCamera, int red, int green, int blue)) \
    KB_SDK_CALLED(CameraGetGain, (CameraHandle hCamera, int* red, int* green, int* blue)) \
    KB_SDK_CALLED(CameraSetFrameSpeed, (CameraHandle hCamera, int speed)) \
    KB_SDK_CALLED(CameraGetFrameSpeed, (CameraHandle hCamera, int* speed)) \
    KB_SDK_CALLED(CameraSetAntiFlick, (CameraHandle hCamera, int enable)) \
    KB_SDK_CALLED(CameraGetAntiFlick, (CameraHandle hCamera, int* enable)) \
    KB_SDK_CALLED(CameraGetLightFrequency, (CameraHandle hCamera, int* frequencyCode)) \
    KB_SDK_CALLED(CameraSetLightFrequency, (CameraHandle hCamera, int frequencyCode)) \
    KB_SDK_BOUND(CameraSetAeWinVisible, "CameraSetAeWinVisible") \
    KB_SDK_BOUND(CameraSetAeWindow, "CameraSetAeWindow") \
    KB_SDK_BOUND(CameraSetOnceWB, "CameraSetOnceWB") \
    KB_SDK_BOUND(CameraSetWbMode, "CameraSetWbMode") \
    KB_SDK_BOUND(CameraGetWbMode, "CameraGetWbMode") \
    KB_SDK_BOUND(CameraSetWbWindow, "CameraSetWbWindow") \
    KB_SDK_BOUND(CameraIsWbWinVisible, "CameraIsWbWinVisible") \
    KB_SDK_CALLED(CameraGetPresetClrTemp, (CameraHandle hCamera, int* preset)) \
    KB_SDK_CALLED(CameraSetPresetClrTemp, (CameraHandle hCamera, int preset)) \
    KB_SDK_BOUND(CameraSetWbWinVisible, "CameraSetWbWinVisible") \
    KB_SDK_BOUND(CameraSetUserClrTempGain, "CameraSetUserClrTempGain") \
    KB_SDK_BOUND(CameraGetUserClrTempGain, "CameraGetUserClrTempGain") \
    KB_SDK_BOUND(CameraSetUserClrTempMatrix, "CameraSetUserClrTempMatrix") \
    KB_SDK_BOUND(CameraGetUserClrTempMatrix, "CameraGetUserClrTempMatrix") \
    KB_SDK_CALLED(CameraSetClrTempMode, (CameraHandle hCamera, int mode)) \
    KB_SDK_BOUND(CameraGetClrTempMode, "CameraGetClrTempMode") \
    KB_SDK_CALLED(CameraSoftTrigger, (CameraHandle hCamera)) \
    KB_SDK_CALLED(CameraSetTriggerMode, (CameraHandle hCamera, int mode)) \
    KB_SDK_CALLED(CameraGetTriggerMode, (CameraHandle hCamera, int* mode)) \
    KB_SDK_BOUND(CameraGetTriggerCount, "CameraGetTriggerCount") \
    KB_SDK_CALLED(CameraGetTriggerDelayTime, (CameraHandle hCamera, int* delayUs)) \
    KB_SDK_CALLED(CameraSetTriggerDelayTime, (CameraHandle hCamera, int delayUs)) \
    KB_SDK_BOUND(CameraSetTriggerCount, "CameraSetTriggerCount") \
    KB_SDK_CALLED(CameraSetIOState, (CameraHandle hCamera, int line, int state)) \
    KB_SDK_CALLED(CameraGetIOState, (CameraHandle hCamera, int line, int* state)) \
    KB_SDK_CALLED(CameraSetInPutIOMode, (CameraHandle hCamera, int line, int mode)) \
    KB_SDK_CALLED(CameraSetOutPutIOMode, (CameraHandle hCamera, int line, int mode)) \
    KB_SDK_CALLED(CameraSetOutPutPWM, (CameraHandle hCamera, int line, int cycle, int duty)) \
    KB_SDK_CALLED(CameraSetStrobeMode, (CameraHandle hCamera, int mode)) \
    KB_SDK_CALLED(CameraGetStrobeMode, (CameraHandle hCamera, int* mode)) \
    KB_SDK_CALLED(CameraSetStrobeDelayTime, (CameraHandle hCamera, int delayUs)) \
    KB_SDK_CALLED(CameraGetStrobeDelayTime, (CameraHandle hCamera, int* delayUs)) \
    KB_SDK_CALLED(CameraSetStrobePulseWidth, (CameraHandle hCamera, int widthUs)) \
    KB_SDK_CALLED(CameraGetStrobePulseWidth, (CameraHandle hCamera, int* widthUs)) \
    KB_SDK_CALLED(CameraSetStrobePolarity, (CameraHandle hCamera, int polarity)) \
    KB_SDK_CALLED(CameraGetStrobePolarity, (CameraHandle hCamera, int* polarity)) \
    KB_SDK_BOUND(CameraSetExtTrigSignalType, "CameraSetExtTrigSignalType") \
    KB_SDK_BOUND(CameraGetExtTrigSignalType, "CameraGetExtTrigSignalType") \
    KB_SDK_CALLED(CameraSetExtTrigShutterType, (CameraHandle hCamera, int type)) \
    KB_SDK_CALLED(CameraGetExtTrigShutterType, (CameraHandle hCamera, int* type)) \
    KB_SDK_BOUND(CameraSetExtTrigDelayTime, "CameraSetExtTrigDelayTime") \
    KB_SDK_BOUND(CameraGetExtTrigDelayTime, "CameraGetExtTrigDelayTime") \
    KB_SDK_CALLED(CameraSetExtTrigJitterTime, (CameraHandle hCamera, int jitterUs)) \
    KB_SDK_CALLED(CameraGetExtTrigJitterTime, (CameraHandle hCamera, int* jitterUs)) \
    KB_SDK_BOUND(CameraGetExtTrigCapability, "CameraGetExtTrigCapability") \
    KB_SDK_BOUND(CameraSetLedEnable, "CameraSetLedEnable") \
    KB_SDK_BOUND(CameraGetLedEnable, "CameraGetLedEnable") \
    KB_SDK_BOUND(CameraSetLedOnOff, "CameraSetLedOnOff") \
    KB_SDK_BOUND(CameraGetLedOnOff, "CameraGetLedOnOff") \
    KB_SDK_BOUND(CameraSetLedDuration, "CameraSetLedDuration") \
    KB_SDK_BOUND(CameraGetLedDuration, "CameraGetLedDuration") \
    KB_SDK_BOUND(CameraSetLedBrightness, "CameraSetLedBrightness") \
    KB_SDK_BOUND(CameraGetLedBrightness, "CameraGetLedBrightness") \
    KB_SDK_BOUND(CameraSoftTriggerEx, "CameraSoftTriggerEx") \
    KB_SDK_CALLED(CameraImageProcess, (CameraHandle hCamera, uint8_t* raw, uint8_t* target, FrameHeader* header)) \
    KB_SDK_BOUND(CameraImageProcessEx, "CameraImageProcessEx") \
    KB_SDK_CALLED(CameraImageOverlay, (CameraHandle hCamera, uint8_t* target, FrameHeader* header)) \
    KB_SDK_CALLED(CameraSetMirror, (CameraHandle hCamera, int direction, int enable)) \
    KB_SDK_CALLED(CameraGetMirror, (CameraHandle hCamera, int direction, int* enable)) \
    KB_SDK_CALLED(CameraSetRotate, (CameraHandle hCamera, int rotation)) \
    KB_SDK_CALLED(CameraGetRotate, (CameraHandle hCamera, int* rotation)) \
    KB_SDK_CALLED(CameraSetMonochrome, (CameraHandle hCamera, int enable)) \
    KB_SDK_CALLED(CameraGetMonochrome, (CameraHandle hCamera, int* enable)) \
    KB_SDK_CALLED(CameraSetInverse, (CameraHandle hCamera, int enable)) \
    KB_SDK_CALLED(CameraGetInverse, (CameraHandle hCamera, int* enable)) \
    KB_SDK_CALLED(CameraSetSharpness, (CameraHandle hCamera, int sharpness)) \
    KB_SDK_CALLED(CameraGetSharpness, (CameraHandle hCamera, int* sharpness)) \
    KB_SDK_BOUND(CameraSetLutMode, "CameraSetLutMode") \
    KB_SDK_BOUND(CameraGetLutMode, "CameraGetLutMode") \
    KB_SDK_BOUND(CameraSelectLutPreset, "CameraSelectLutPreset") \
    KB_SDK_BOUND(CameraGetLutPresetSel, "CameraGetLutPresetSel") \
    KB_SDK_BOUND(CameraSetCustomLut, "CameraSetCustomLut") \
    KB_SDK_BOUND(CameraGetCustomLut, "CameraGetCustomLut") \
    KB_SDK_BOUND(CameraGetCurrentLut, "CameraGetCurrentLut") \
    KB_SDK_CALLED(CameraSetGamma, (CameraHandle hCamera, int gamma)) \
    KB_SDK_CALLED(CameraGetGamma, (CameraHandle hCamera, int* gamma)) \
    KB_SDK_CALLED(CameraSetSaturation, (CameraHandle hCamera, int saturation)) \
    KB_SDK_CALLED(CameraGetSaturation, (CameraHandle hCamera, int* saturation)) \
    KB_SDK_CALLED(CameraSetContrast, (CameraHandle hCamera, int contrast)) \
    KB_SDK_CALLED(CameraGetContrast, (CameraHandle hCamera, int* contrast)) \
    KB_SDK_CALLED(CameraGetNoiseFilterState, (CameraHandle hCamera, int* enable)) \
    KB_SDK_CALLED(CameraSetNoiseFilter, (CameraHandle hCamera, int enable)) \
    KB_SDK_BOUND(CameraSetBayerDecAlgorithm, "_CameraSetBayerDecAlgorithm@12") \
    KB_SDK_BOUND(CameraGetBayerDecAlgorithm, "CameraGetBayerDecAlgorithm") \
    KB_SDK_BOUND(CameraSetBlackLevel, "CameraSetBlackLevel") \
    KB_SDK_BOUND(CameraGetBlackLevel, "CameraGetBlackLevel") \
    KB_SDK_BOUND(CameraSetWhiteLevel, "CameraSetWhiteLevel") \
    KB_SDK_BOUND(CameraGetWhiteLevel, "CameraGetWhiteLevel") \
    KB_SDK_CALLED(CameraSetIspOutFormat, (CameraHandle hCamera, uint32_t mediaType)) \
    KB_SDK_BOUND(CameraGetIspOutFormat, "CameraGetIspOutFormat") \
    KB_SDK_BOUND(CameraSetCorrectDeadPixel, "CameraSetCorrectDeadPixel") \
    KB_SDK_BOUND(CameraGetCorrectDeadPixel, "CameraGetCorrectDeadPixel") \
    KB_SDK_BOUND(CameraFlatFieldingCorrectSetEnable, "CameraFlatFieldingCorrectSetEnable") \
    KB_SDK_BOUND(CameraFlatFieldingCorrectGetEnable, "CameraFlatFieldingCorrectGetEnable") \
    KB_SDK_BOUND(CameraFlatFieldingCorrectSetParameter, "CameraFlatFieldingCorrectSetParameter") \
    KB_SDK_BOUND(CameraFlatFieldingCorrectSaveParameterToFile, "CameraFlatFieldingCorrectSaveParameterToFile") \
    KB_SDK_BOUND(CameraFlatFieldingCorrectLoadParameterFromFile, "CameraFlatFieldingCorrectLoadParameterFromFile") \
    KB_SDK_CALLED(CameraSetDenoise3DParams, (CameraHandle hCamera, int enable, int count, float* weights)) \
    KB_SDK_CALLED(CameraGetDenoise3DParams, (CameraHandle hCamera, int* enable, int* count, int* useWeight, float* weights)) \
    KB_SDK_BOUND(CameraManualDenoise3D, "CameraManualDenoise3D") \
    KB_SDK_BOUND(CameraCustomizeDeadPixels, "CameraCustomizeDeadPixels") \
    KB_SDK_BOUND(CameraReadDeadPixels, "CameraReadDeadPixels") \
    KB_SDK_BOUND(CameraAddDeadPixels, "CameraAddDeadPixels") \
    KB_SDK_BOUND(CameraRemoveDeadPixels, "CameraRemoveDeadPixels") \
    KB_SDK_BOUND(CameraRemoveAllDeadPixels, "CameraRemoveAllDeadPixels") \
    KB_SDK_BOUND(CameraSaveDeadPixels, "CameraSaveDeadPixels") \
    KB_SDK_BOUND(CameraSaveDeadPixelsToFile, "CameraSaveDeadPixelsToFile") \
    KB_SDK_BOUND(CameraLoadDeadPixelsFromFile, "CameraLoadDeadPixelsFromFile") \
    KB_SDK_BOUND(CameraSetHDR, "CameraSetHDR") \
    KB_SDK_BOUND(CameraGetHDR, "CameraGetHDR") \
    KB_SDK_BOUND(CameraSetHDRGainMode, "CameraSetHDRGainMode") \
    KB_SDK_BOUND(CameraGetHDRGainMode, "CameraGetHDRGainMode") \
    KB_SDK_BOUND(CameraFlipFrameBuffer, "CameraFlipFrameBuffer") \
    KB_SDK_BOUND(CameraConvertFrameBufferFormat, "CameraConvertFrameBufferFormat") \
    KB_SDK_CALLED(CameraCreateSettingPage, (CameraHandle hCamera, void* parentWindow, const char* title, void* callback, void* context, uint32_t reserved)) \
    KB_SDK_BOUND(CameraSetActiveSettingSubPage, "CameraSetActiveSettingSubPage") \
    KB_SDK_BOUND(CameraSaveParameter, "CameraSaveParameter") \
    KB_SDK_BOUND(CameraLoadParameter, "CameraLoadParameter") \
    KB_SDK_BOUND(CameraGetCurrentParameterGroup, "CameraGetCurrentParameterGroup") \
    KB_SDK_CALLED(CameraShowSettingPage, (CameraHandle hCamera, int show)) \
    KB_SDK_BOUND(CameraSetParameterMode, "CameraSetParameterMode") \
    KB_SDK_BOUND(CameraGetParameterMode, "CameraGetParameterMode") \
    KB_SDK_BOUND(CameraSetParameterMask, "CameraSetParameterMask") \
    KB_SDK_BOUND(CameraGetCrossLine, "CameraGetCrossLine") \
    KB_SDK_BOUND(CameraSetCrossLine, "CameraSetCrossLine") \
    KB_SDK_BOUND(CameraReadParameterFromFile, "CameraReadParameterFromFile") \
    KB_SDK_BOUND(CameraDrawText, "CameraDrawText") \
    KB_SDK_BOUND(CameraDisplayRGB24, "CameraDisplayRGB24") \
    KB_SDK_BOUND(CameraSetDisplayMode, "CameraSetDisplayMode") \
    KB_SDK_BOUND(CameraDisplayInit, "CameraDisplayInit") \
    KB_SDK_BOUND(CameraDisplayInitEx, "CameraDisplayInitEx") \
    KB_SDK_BOUND(CameraSetDisplaySize, "CameraSetDisplaySize") \
    KB_SDK_BOUND(CameraSetDisplayOffset, "CameraSetDisplayOffset") \
    KB_SDK_BOUND(CameraInitRecord, "CameraInitRecord") \
    KB_SDK_BOUND(CameraStopRecord, "CameraStopRecord") \
    KB_SDK_BOUND(CameraPushFrame, "CameraPushFrame") \
    KB_SDK_BOUND(CameraSaveImage, "CameraSaveImage") \
    KB_SDK_BOUND(CameraCreateDIBitmap, "CameraCreateDIBitmap") \
    KB_SDK_BOUND(CameraDrawFrameBuffer, "CameraDrawFrameBuffer") \
    KB_SDK_BOUND(CameraGrabber_CreateFromDevicePage, "CameraGrabber_CreateFromDevicePage") \
    KB_SDK_BOUND(CameraGrabber_CreateByIndex, "CameraGrabber_CreateByIndex") \
    KB_SDK_BOUND(CameraGrabber_CreateByName, "CameraGrabber_CreateByName") \
    KB_SDK_BOUND(CameraGrabber_Create, "CameraGrabber_Create") \
    KB_SDK_BOUND(CameraGrabber_Destroy, "CameraGrabber_Destroy") \
    KB_SDK_BOUND(CameraGrabber_SetHWnd, "CameraGrabber_SetHWnd") \
    KB_SDK_BOUND(CameraGrabber_SetPriority, "CameraGrabber_SetPriority") \
    KB_SDK_BOUND(CameraGrabber_StartLive, "CameraGrabber_StartLive") \
    KB_SDK_BOUND(CameraGrabber_StopLive, "CameraGrabber_StopLive") \
    KB_SDK_BOUND(CameraGrabber_SaveImage, "CameraGrabber_SaveImage") \
    KB_SDK_BOUND(CameraGrabber_SaveImageAsync, "CameraGrabber_SaveImageAsync") \
    KB_SDK_BOUND(CameraGrabber_SaveImageAsyncEx, "CameraGrabber_SaveImageAsyncEx") \
    KB_SDK_BOUND(CameraGrabber_SetSaveImageCompleteCallback, "CameraGrabber_SetSaveImageCompleteCallback") \
    KB_SDK_BOUND(CameraGrabber_SetFrameListener, "CameraGrabber_SetFrameListener") \
    KB_SDK_BOUND(CameraGrabber_SetRawCallback, "CameraGrabber_SetRawCallback") \
    KB_SDK_BOUND(CameraGrabber_SetRGBCallback, "CameraGrabber_SetRGBCallback") \
    KB_SDK_BOUND(CameraGrabber_GetCameraHandle, "CameraGrabber_GetCameraHandle") \
    KB_SDK_BOUND(CameraGrabber_GetStat, "CameraGrabber_GetStat") \
    KB_SDK_BOUND(CameraGrabber_GetCameraDevInfo, "CameraGrabber_GetCameraDevInfo") \
    KB_SDK_BOUND(CameraImage_Create, "CameraImage_Create") \
    KB_SDK_BOUND(CameraImage_Destroy, "CameraImage_Destroy") \
    KB_SDK_BOUND(CameraImage_GetData, "CameraImage_GetData") \
    KB_SDK_BOUND(CameraImage_GetUserData, "CameraImage_GetUserData") \
    KB_SDK_BOUND(CameraImage_SetUserData, "CameraImage_SetUserData") \
    KB_SDK_BOUND(CameraImage_IsEmpty, "CameraImage_IsEmpty") \
    KB_SDK_BOUND(CameraImage_Draw, "CameraImage_Draw") \
    KB_SDK_BOUND(CameraImage_BitBlt, "CameraImage_BitBlt") \
    KB_SDK_BOUND(CameraImage_SaveAsBmp, "CameraImage_SaveAsBmp") \
    KB_SDK_BOUND(CameraImage_SaveAsJpeg, "CameraImage_SaveAsJpeg") \
    KB_SDK_BOUND(CameraImage_SaveAsPng, "CameraImage_SaveAsPng") \
    KB_SDK_BOUND(CameraImage_SaveAsRaw, "CameraImage_SaveAsRaw")
// clang-format on

#define KB_SDK_COUNT_ONE(...) +1
// Expands to nothing, so an entry passed through it adds no term to a sum. It is variadic because
// the two kinds of entry carry different second arguments: a parenthesised parameter list for a
// called entry, a string for a bound one. The commas inside the parentheses do not split the list,
// so CameraInit with its four parameters still arrives as two arguments. The counting macros look
// at none of them, which means that a change to a signature or an export string can never alter a
// count. Neither macro is undefined afterwards, so both names stay taken in each file that
// includes this header.
#define KB_SDK_COUNT_NONE(...)
// The counts are enumerators so that they are compile-time constants without storage: they can be
// used as array bounds and in static_assert, and the header can be included by many source files
// with no definition to keep in one of them. The array of export names takes its size from here
// and its initialisers from the same list, so the two agree by construction. A size typed by hand
// could fall behind: too small would not compile, while too large would leave null names at the
// end. The fixed underlying type makes both values plain int in size and sign.
enum : int {
    // Both handlers are the counting one, so an entry adds one whether it is called or only bound.
    // The leading 0 gives the run of "+1" terms something to start from: the first five entries of
    // the list expand to 0 +1 +1 +1 +1 +1, which is 5. The sum is worked out by the compiler, not
    // at run time. This is also the highest number BindSdkEntryPoints can answer, since it walks
    // the same list and adds one for an entry whose export was found and nothing for one left
    // null; a lower answer therefore means that some exports are missing.
    kSdkEntryCount = 0 KB_SDK_ENTRY_LIST(KB_SDK_COUNT_ONE, KB_SDK_COUNT_ONE),
    // The order of the two arguments matters: the first handles KB_SDK_CALLED entries and the
    // second KB_SDK_BOUND ones, so swapping them would count the entries that are never called. Of
    // the first five entries only CameraSdkInit and CameraInit are marked as called; the other
    // three vanish, leaving 0 +1 +1, which is 2. Changing an entry from bound to called raises
    // this count by one and leaves kSdkEntryCount as it was, so this value can never exceed the
    // total. The leading 0 would keep the expression valid even for a list with no called entries.
    kSdkCalledEntryCount = 0 KB_SDK_ENTRY_LIST(KB_SDK_COUNT_ONE, KB_SDK_COUNT_NONE),
};
// Stops the build when a line of the list is lost or added by accident, in whichever file includes
// this header. Only the total is checked: one entry dropped and another added in the same edit
// still make 270, and neither the order nor the spelling of a name is looked at. A misspelt export
// passes here and shows up only at binding, where the look-up finds nothing and the entry stays
// null. When the list is meant to grow or shrink, the number in the condition has to change with
// it, as do the message and the count given at the top of the header.
static_assert(kSdkEntryCount == 270, "the SDK exports 270 names");
