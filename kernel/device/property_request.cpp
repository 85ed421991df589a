// The property request: one handler for each of the 48 commands, chosen by number.
#include "kernel/device/property_handlers.h"

namespace {

using H = KxPropertyHandlers;

constexpr OBXHandler kHandlers[OBX_COMMAND_COUNT] = {
    H::none,                    // OBX_None
    H::reconfigure,             // OBX_Reconfigure
    H::getDigitalOutSelector,   // OBX_GetDigitalOutSelector
    H::setDigitalOutSelector,   // OBX_SetDigitalOutSelector
    H::getCPLDByte,             // OBX_GetCPLDByte
    H::setCPLDByte,             // OBX_SetCPLDByte
    H::getSupportedFormatCount, // OBX_GetSupportedFormatCount
    H::getSupportedFormat,      // OBX_GetSupportedFormat
    H::getCurrentFormat,        // OBX_GetCurrentFormat
    H::setCurrentFormat,        // OBX_SetCurrentFormat
    H::getPerformanceModeCount, // OBX_GetPerformanceModeCount
    H::getPerformanceModeId,    // OBX_GetPerformanceModeId
    H::getPerformanceModeName,  // OBX_GetPerformanceModeName
    H::getPerformanceMode,      // OBX_GetPerformanceMode
    H::setPerformanceMode,      // OBX_SetPerformanceMode
    H::getCapability,           // OBX_GetCapability
    H::getClockSource,          // OBX_GetClockSource
    H::setClockSource,          // OBX_SetClockSource
    H::getClockStatus,          // OBX_GetClockStatus
    H::getVendorName,           // OBX_GetVendorName
    H::getProductName,          // OBX_GetProductName
    H::isHighSpeed,             // OBX_IsHighSpeed
    H::getDeviceDescriptor,     // OBX_GetDeviceDescriptor
    H::getDriverVersion,        // OBX_GetDriverVersion
    H::getFirmwareVersion,      // OBX_GetFirmwareVersion
    H::getFirmwareText,         // OBX_GetFirmwareText
    H::getUSB1Mode,             // OBX_GetUSB1Mode
    H::setUSB1Mode,             // OBX_SetUSB1Mode
    H::getDigitalOutMode,       // OBX_GetDigitalOutMode
    H::setDigitalOutMode,       // OBX_SetDigitalOutMode
    H::fileOnly,                // OBX_GetAudioSMOwner
    H::fileOnly,                // OBX_SetAudioSMOwner
    H::fileOnly,                // OBX_GetMasterFile
    H::fileOnly,                // OBX_SetMasterFile
    H::readInterruptPipe,       // OBX_ReadInterruptPipe
    H::clearInterruptPipe,      // OBX_ClearInterruptPipe
    H::getRoutingEntry,         // OBX_GetRoutingEntry
    H::setRoutingEntry,         // OBX_SetRoutingEntry
    H::getWM8776Register,       // OBX_GetWM8776Register
    H::setWM8776Register,       // OBX_SetWM8776Register
    H::getDeviceName,           // OBX_GetDeviceName
    H::getLx5xData,             // OBX_GetLx5xData
    H::getMixerData,            // OBX_GetMixerData
    H::setMixerData,            // OBX_SetMixerData
    H::getBlubberData,          // OBX_GetBlubberData
    H::setBlubberData,          // OBX_SetBlubberData
    H::getControlMapping,       // OBX_GetControlMapping
    H::setControlMapping,       // OBX_SetControlMapping
};

} // namespace

void copyPayloadString(OBXRequest& request, const char* text)
{
    ULONG length = 0;
    while (length < OBX_PAYLOAD_BYTES - 1 && text[length])
        ++length;
    RtlCopyMemory(request.mPayload, text, length);
    request.mPayload[length] = 0;
}

// PASSIVE_LEVEL, under the device mutex: the control interface has copied the record into its
// own buffer, so the handlers may read and write the payload freely.
NTSTATUS KxDevice::onOBXRequest(OBXRequest* request)
{
    uint32_t command = request->mCommand;
    if (command >= OBX_COMMAND_COUNT)
        return STATUS_INVALID_PARAMETER;
    return kHandlers[command](*this, *request);
}
