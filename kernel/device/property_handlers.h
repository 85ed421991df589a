// The handlers of the property request, one per command. Each answers in place in the record's
// payload and returns the request's status. PASSIVE_LEVEL, under the device mutex.
#pragma once

#include <cstring>

#include "kernel/device/kx_device.h"

// The payload's 32-bit words; the payload is only byte-aligned as far as the compiler knows.
inline uint32_t payloadWord(const OBXRequest& request, ULONG index)
{
    uint32_t value;
    memcpy(&value, request.mPayload + index * sizeof(uint32_t), sizeof(value));
    return value;
}

inline void setPayloadWord(OBXRequest& request, ULONG index, uint32_t value)
{
    memcpy(request.mPayload + index * sizeof(uint32_t), &value, sizeof(value));
}

// A string into the payload, cut to fit and always terminated.
void copyPayloadString(OBXRequest& request, const char* text);

using OBXHandler = NTSTATUS (*)(KxDevice& device, OBXRequest& request);

struct KxPropertyHandlers {
    // Configuration, formats and performance modes (property_handlers.cpp).
    static NTSTATUS none(KxDevice& device, OBXRequest& request);
    static NTSTATUS reconfigure(KxDevice& device, OBXRequest& request);
    static NTSTATUS getDigitalOutSelector(KxDevice& device, OBXRequest& request);
    static NTSTATUS setDigitalOutSelector(KxDevice& device, OBXRequest& request);
    static NTSTATUS getCPLDByte(KxDevice& device, OBXRequest& request);
    static NTSTATUS setCPLDByte(KxDevice& device, OBXRequest& request);
    static NTSTATUS getSupportedFormatCount(KxDevice& device, OBXRequest& request);
    static NTSTATUS getSupportedFormat(KxDevice& device, OBXRequest& request);
    static NTSTATUS getCurrentFormat(KxDevice& device, OBXRequest& request);
    static NTSTATUS setCurrentFormat(KxDevice& device, OBXRequest& request);
    static NTSTATUS getPerformanceModeCount(KxDevice& device, OBXRequest& request);
    static NTSTATUS getPerformanceModeId(KxDevice& device, OBXRequest& request);
    static NTSTATUS getPerformanceModeName(KxDevice& device, OBXRequest& request);
    static NTSTATUS getPerformanceMode(KxDevice& device, OBXRequest& request);
    static NTSTATUS setPerformanceMode(KxDevice& device, OBXRequest& request);
    static NTSTATUS getCapability(KxDevice& device, OBXRequest& request);

    // Clock, identity and firmware (property_handlers_identity.cpp).
    static NTSTATUS getClockSource(KxDevice& device, OBXRequest& request);
    static NTSTATUS setClockSource(KxDevice& device, OBXRequest& request);
    static NTSTATUS getClockStatus(KxDevice& device, OBXRequest& request);
    static NTSTATUS getVendorName(KxDevice& device, OBXRequest& request);
    static NTSTATUS getProductName(KxDevice& device, OBXRequest& request);
    static NTSTATUS isHighSpeed(KxDevice& device, OBXRequest& request);
    static NTSTATUS getDeviceDescriptor(KxDevice& device, OBXRequest& request);
    static NTSTATUS getDriverVersion(KxDevice& device, OBXRequest& request);
    static NTSTATUS getFirmwareVersion(KxDevice& device, OBXRequest& request);
    static NTSTATUS getFirmwareText(KxDevice& device, OBXRequest& request);
    static NTSTATUS getUSB1Mode(KxDevice& device, OBXRequest& request);
    static NTSTATUS setUSB1Mode(KxDevice& device, OBXRequest& request);
    static NTSTATUS getDigitalOutMode(KxDevice& device, OBXRequest& request);
    static NTSTATUS setDigitalOutMode(KxDevice& device, OBXRequest& request);
    static NTSTATUS fileOnly(KxDevice& device, OBXRequest& request);
    static NTSTATUS getDeviceName(KxDevice& device, OBXRequest& request);

    // Pipes, routing, codecs, matrix and data (property_handlers_data.cpp).
    static NTSTATUS readInterruptPipe(KxDevice& device, OBXRequest& request);
    static NTSTATUS clearInterruptPipe(KxDevice& device, OBXRequest& request);
    static NTSTATUS getRoutingEntry(KxDevice& device, OBXRequest& request);
    static NTSTATUS setRoutingEntry(KxDevice& device, OBXRequest& request);
    static NTSTATUS getWM8776Register(KxDevice& device, OBXRequest& request);
    static NTSTATUS setWM8776Register(KxDevice& device, OBXRequest& request);
    static NTSTATUS getLx5xData(KxDevice& device, OBXRequest& request);
    static NTSTATUS getMixerData(KxDevice& device, OBXRequest& request);
    static NTSTATUS setMixerData(KxDevice& device, OBXRequest& request);
    static NTSTATUS getBlubberData(KxDevice& device, OBXRequest& request);
    static NTSTATUS setBlubberData(KxDevice& device, OBXRequest& request);
    static NTSTATUS getControlMapping(KxDevice& device, OBXRequest& request);
    static NTSTATUS setControlMapping(KxDevice& device, OBXRequest& request);
};
