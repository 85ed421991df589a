// The codec parameter block of the one small-family product that has a codec: kept in the
// registry, exchanged with user mode by the two parameter requests, and programmed at every
// stream start through the control bytes.
#include "kernel/device/kx_device.h"
#include "kernel/streaming/codec_serial_writer.h"
#include "kernel/streaming/wz.h"
#include "shared/kernel/ke_registry.h"

namespace {
constexpr WCHAR kParametersKeyPath[] = L"\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\"
                                       L"MERAVON_KZX8_USB\\ParametersTervalo";

struct ParameterValue {
    PCWSTR name;
    uint32_t TervaloParameters::*field;
    LONG defaultValue;
};

constexpr ParameterValue kParameterValues[] = {
    {L"Port", &TervaloParameters::mPort, 0},
    {L"MuteLIn", &TervaloParameters::mMuteLIn, 0},
    {L"MuteRIn", &TervaloParameters::mMuteRIn, 0},
    {L"MuteLOut", &TervaloParameters::mMuteLOut, 0},
    {L"MuteROut", &TervaloParameters::mMuteROut, 0},
    {L"VolumeLIn", &TervaloParameters::mVolumeLIn, kCodecDefaultVolume},
    {L"VolumeRIn", &TervaloParameters::mVolumeRIn, kCodecDefaultVolume},
    {L"VolumeLOut", &TervaloParameters::mVolumeLOut, kCodecDefaultVolume},
    {L"VolumeROut", &TervaloParameters::mVolumeROut, kCodecDefaultVolume},
};

bool matches(const TervaloParameters& block, const void* buffer, ULONG length)
{
    if (!buffer || length != sizeof(TervaloParameters))
        return false;
    TervaloParameters given;
    RtlCopyMemory(&given, buffer, sizeof(given));
    return given.mSize == block.mSize && given.mVersion == block.mVersion;
}
} // namespace

// PASSIVE_LEVEL, from the configuration.
void Wz::loadParameters()
{
    if (!mpParameters) {
        mpParameters = static_cast<TervaloParameters*>(kxAllocZeroed(sizeof(TervaloParameters)));
        if (!mpParameters)
            return;
        mpParameters->mSize = sizeof(TervaloParameters);
        mpParameters->mVersion = kCodecParametersVersion;
    }
    for (const ParameterValue& value : kParameterValues)
        mpParameters->*value.field =
            uint32_t(registryGetLong(kParametersKeyPath, value.name, value.defaultValue));
}

void Wz::saveParameters()
{
    for (const ParameterValue& value : kParameterValues)
        registrySetLong(kParametersKeyPath, value.name, LONG(mpParameters->*value.field));
}

void Wz::freeParameters()
{
    kxFree(mpParameters, sizeof(TervaloParameters));
    mpParameters = nullptr;
}

NTSTATUS Wz::getParams(void* buffer, ULONG length, ULONG_PTR& information)
{
    if (!mpParameters)
        return STATUS_INVALID_DEVICE_STATE;
    if (!matches(*mpParameters, buffer, length))
        return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(buffer, mpParameters, sizeof(TervaloParameters));
    information = length;
    return STATUS_SUCCESS;
}

NTSTATUS Wz::setParams(const void* buffer, ULONG length, ULONG_PTR& information)
{
    if (!mpParameters)
        return STATUS_INVALID_DEVICE_STATE;
    if (!matches(*mpParameters, buffer, length))
        return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(mpParameters, buffer, sizeof(TervaloParameters));
    information = length;
    return STATUS_SUCCESS;
}

// The whole block in one batch: every word is built into the held buffer first, then handed to
// the control queue in one piece.
void Wz::programCodec()
{
    const TervaloParameters& p = *mpParameters;
    CodecSerialWriter writer;
    writer.setHold(true);
    writer.setOutputMute(0, p.mMuteLOut != 0, true);
    writer.setOutputMute(1, p.mMuteROut != 0, true);
    writer.setInputMute(0, p.mMuteLIn != 0, true);
    writer.setInputMute(1, p.mMuteRIn != 0, true);
    writer.setOutputVolume(0, UCHAR(p.mVolumeLOut), true);
    writer.setOutputVolume(1, UCHAR(p.mVolumeROut), true);
    writer.setInputVolume(0, UCHAR(p.mVolumeLIn), true);
    writer.setInputVolume(1, UCHAR(p.mVolumeRIn), true);
    writer.setPort(UCHAR(p.mPort), true);
    writer.setOutput(codecFlush, this);
    writer.flush();
    writer.setOutput(nullptr, nullptr);
}

bool Wz::codecFlush(void* context, const UCHAR* bytes, ULONG count)
{
    return NT_SUCCESS(static_cast<Wz*>(context)->writeControlBytes(bytes, count));
}
