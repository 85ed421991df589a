// Property commands: the interrupt pipe, routing, codec registers, the LX50 state, the output
// matrix, the device data block and the control mapping.
#include "kernel/device/device_requests.h"
#include "kernel/device/property_handlers.h"

NTSTATUS KxPropertyHandlers::readInterruptPipe(KxDevice& device, OBXRequest& request)
{
    OBXInterruptPipePayload answer;
    device.readInterruptPipe(&answer);
    RtlCopyMemory(request.mPayload, &answer, sizeof(answer));
    return NTSTATUS(answer.mStatus);
}

NTSTATUS KxPropertyHandlers::clearInterruptPipe(KxDevice&, OBXRequest& request)
{
    setPayloadWord(request, 0, 0);
    return STATUS_SUCCESS;
}

namespace {

ChannelRouting& routingSide(KxDevice& device, const OBXRoutingPayload& payload)
{
    return payload.mInputSide ? device.routingIn() : device.routingOut();
}

} // namespace

NTSTATUS KxPropertyHandlers::getRoutingEntry(KxDevice& device, OBXRequest& request)
{
    OBXRoutingPayload payload;
    RtlCopyMemory(&payload, request.mPayload, sizeof(payload));
    payload.mEntry = routingSide(device, payload).map[payload.mIndex % kRoutingChannels];
    RtlCopyMemory(request.mPayload, &payload, sizeof(payload));
    return STATUS_SUCCESS;
}

// Kept until the next settings save; the output side's first entries choose an encoder.
NTSTATUS KxPropertyHandlers::setRoutingEntry(KxDevice& device, OBXRequest& request)
{
    OBXRoutingPayload payload;
    RtlCopyMemory(&payload, request.mPayload, sizeof(payload));
    routingSide(device, payload).map[payload.mIndex % kRoutingChannels] = payload.mEntry;
    if (!payload.mInputSide)
        device.chooseIsoOutEncoder();
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getWM8776Register(KxDevice& device, OBXRequest& request)
{
    WM8776Request codec;
    RtlCopyMemory(&codec, request.mPayload, sizeof(codec));
    NTSTATUS status = device.WM8776Get(&codec);
    RtlCopyMemory(request.mPayload, &codec, sizeof(codec));
    return status;
}

NTSTATUS KxPropertyHandlers::setWM8776Register(KxDevice& device, OBXRequest& request)
{
    WM8776Request codec;
    RtlCopyMemory(&codec, request.mPayload, sizeof(codec));
    NTSTATUS status = device.WM8776Set(&codec);
    // The answer is the value the register holds now, also when the new one was refused.
    if (codec.mCodec < kWM8776Codecs && codec.mRegister < kWM8776Registers &&
        device.mWM8776Registers.mCodecs[codec.mCodec].mLoaded[codec.mRegister])
        codec.mValue =
            USHORT(device.mWM8776Registers.mCodecs[codec.mCodec].mValues[codec.mRegister]);
    RtlCopyMemory(request.mPayload, &codec, sizeof(codec));
    return status;
}

NTSTATUS KxPropertyHandlers::getLx5xData(KxDevice& device, OBXRequest& request)
{
    const StreamFormat& format = device.mSettings.format;
    const uint32_t words[] = {device.mLx5xData.mControlValue,
                              device.mLx5xData.mSwitches,
                              format.Frequency,
                              format.InChannels,
                              format.InResolution,
                              format.OutChannels,
                              format.OutResolution};
    for (ULONG i = 0; i < sizeof(words) / sizeof(words[0]); ++i)
        setPayloadWord(request, i, words[i]);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getMixerData(KxDevice& device, OBXRequest& request)
{
    uint32_t channel = payloadWord(request, 0);
    DbgPrint("OBX_GetMixerData for channel %d\n", channel);
    if (channel >= kMixerMatrixSize)
        return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(request.mPayload + offsetof(OBXMixerRowPayload, mRow),
                  device.mMixerMatrix.mRows[channel], sizeof(device.mMixerMatrix.mRows[0]));
    return STATUS_SUCCESS;
}

// The real-time mix reads the matrix while this runs; the row is clamped in the request's own
// copy before it is stored, so that no out-of-range entry is ever visible to it.
NTSTATUS KxPropertyHandlers::setMixerData(KxDevice& device, OBXRequest& request)
{
    OBXMixerRowPayload payload;
    RtlCopyMemory(&payload, request.mPayload, sizeof(payload));
    DbgPrint("OBX_SetMixerData for channel %d\n", payload.mChannel);
    if (payload.mChannel >= kMixerMatrixSize)
        return STATUS_INVALID_PARAMETER;
    MixerMatrix::checkRequest(payload);
    RtlCopyMemory(device.mMixerMatrix.mRows[payload.mChannel], payload.mRow, sizeof(payload.mRow));
    device.mMixerMatrix.clamp();
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getBlubberData(KxDevice& device, OBXRequest& request)
{
    DbgPrint("OBX_GetBlubberData\n");
    RtlCopyMemory(request.mPayload, device.mBlubberData.mBytes, kBlubberDataBytes);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::setBlubberData(KxDevice& device, OBXRequest& request)
{
    DbgPrint("OBX_SetBlubberData\n");
    UCHAR data[kBlubberDataBytes];
    RtlCopyMemory(data, request.mPayload, sizeof(data));
    ULONG length = sizeof(data);
    ControlRequest setup{
        KX_REQUEST_OUT,   KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE, VREQ_BLUBBER_DATA, 0, 0,
        kDataRequestTries};
    NTSTATUS status = sendControlRequest(device.kernelDevice(), setup, data, length);
    if (!NT_SUCCESS(status))
        return status;
    if (length == sizeof(data))
        RtlCopyMemory(device.mBlubberData.mBytes, data, sizeof(data));
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getControlMapping(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.mWz.controlMapping());
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::setControlMapping(KxDevice& device, OBXRequest& request)
{
    device.mWz.setControlMapping(payloadWord(request, 0));
    return STATUS_SUCCESS;
}
