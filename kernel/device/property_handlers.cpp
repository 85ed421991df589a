// Property commands: configuration, formats, performance modes and capabilities.
#include "kernel/device/property_handlers.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr ULONG kPerformanceModeCount = 6;

constexpr const char* kPerformanceModeNames[kPerformanceModeCount] = {
    "highspeed", "rapid", "fast", "normal", "relaxed normal", "relaxed",
};

} // namespace

NTSTATUS KxPropertyHandlers::none(KxDevice&, OBXRequest&)
{
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::reconfigure(KxDevice& device, OBXRequest&)
{
    KxKernelDevice* kernelDevice = device.kernelDevice();
    if (!kernelDevice)
        return STATUS_INVALID_DEVICE_STATE;
    kernelDevice->unconfigureDevice();
    kernelDevice->configureDevice(false);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getDigitalOutSelector(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.getDigitalOutSelector());
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::setDigitalOutSelector(KxDevice& device, OBXRequest& request)
{
    device.setDigitalOutSelector(payloadWord(request, 0));
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getCPLDByte(KxDevice& device, OBXRequest& request)
{
    request.mPayload[0] = device.getCPLDByte();
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::setCPLDByte(KxDevice& device, OBXRequest& request)
{
    device.setCPLDByte(request.mPayload[0]);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getSupportedFormatCount(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.mSupportedFormatCount);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getSupportedFormat(KxDevice& device, OBXRequest& request)
{
    uint32_t index = payloadWord(request, 0);
    if (index >= device.mSupportedFormatCount || index >= kMaxSupportedFormats)
        return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(request.mPayload, &device.mSupportedFormats[index], sizeof(SupportedFormat));
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getCurrentFormat(KxDevice& device, OBXRequest& request)
{
    const StreamFormat& format = device.mSettings.format;
    OBXFormatPayload answer{format.Frequency, format.InChannels, format.InResolution,
                            format.OutChannels, format.OutResolution};
    RtlCopyMemory(request.mPayload, &answer, sizeof(answer));
    return STATUS_SUCCESS;
}

// The payload carries no configuration index: the current one is kept, so that a format change
// from here never moves the device to another configuration.
NTSTATUS KxPropertyHandlers::setCurrentFormat(KxDevice& device, OBXRequest& request)
{
    OBXFormatPayload wanted;
    RtlCopyMemory(&wanted, request.mPayload, sizeof(wanted));
    StreamFormat format{wanted.mRate,          wanted.mInChannels,
                        wanted.mOutChannels,   wanted.mInResolution,
                        wanted.mOutResolution, device.mSettings.format.Configuration};
    device.setFormat(format);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getPerformanceModeCount(KxDevice&, OBXRequest& request)
{
    setPayloadWord(request, 0, kPerformanceModeCount);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getPerformanceModeId(KxDevice&, OBXRequest& request)
{
    uint32_t index = payloadWord(request, 0);
    if (index >= kPerformanceModeCount)
        return STATUS_INVALID_PARAMETER;
    setPayloadWord(request, 0, index + 1);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getPerformanceModeName(KxDevice&, OBXRequest& request)
{
    uint32_t mode = payloadWord(request, 0);
    if (mode == 0 || mode > kPerformanceModeCount)
        return STATUS_INVALID_PARAMETER;
    copyPayloadString(request, kPerformanceModeNames[mode - 1]);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getPerformanceMode(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.mSettings.PerformanceMode);
    return STATUS_SUCCESS;
}

// Modes outside 1..6 are ignored: the answer is the mode in force.
NTSTATUS KxPropertyHandlers::setPerformanceMode(KxDevice& device, OBXRequest& request)
{
    device.setPerformanceMode(payloadWord(request, 0));
    device.saveSettings();
    setPayloadWord(request, 0, device.mSettings.PerformanceMode);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getCapability(KxDevice& device, OBXRequest& request)
{
    uint32_t index = payloadWord(request, 0);
    if (index >= sizeof(device.mDeviceSpecific.mCapability))
        return STATUS_INVALID_PARAMETER;
    setPayloadWord(request, 0, device.mDeviceSpecific.mCapability[index]);
    return STATUS_SUCCESS;
}
