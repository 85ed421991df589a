// The WM8776 codecs of some products: a cache of the registers written, restored from the
// registry at every configuration, with product defaults, and single registers for user mode.
// PASSIVE_LEVEL, under the device mutex.
#include "kernel/device/control_products.h"
#include "kernel/device/device_requests.h"
#include "kernel/device/kx_device.h"
#include "shared/kernel/ke_registry.h"

namespace {

constexpr const WCHAR* kCodecKeys[kWM8776Codecs] = {
    L"\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\WM8776_1",
    L"\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\WM8776_2",
};
constexpr USHORT kCodecIndex[kWM8776Codecs] = {0x0102, 0x0106};
constexpr const WCHAR* kRegisterNames[kWM8776Registers] = {
    L"0",  L"1",  L"2",  L"3",  L"4",  L"5",  L"6",  L"7",  L"8",  L"9",  L"10", L"11",
    L"12", L"13", L"14", L"15", L"16", L"17", L"18", L"19", L"20", L"21", L"22", L"23",
};
constexpr LONG kNotStored = -1;
constexpr ULONG kRegisterShift = 9;

struct CodecDefault {
    ULONG codec;
    ULONG reg;
    ULONG value;
};

// The phono product's defaults for both codecs; neither input pair starts on the phono curve.
constexpr CodecDefault kPhonoDefaults[] = {
    {0, 7, 144}, {0, 21, 1}, {0, 22, 1}, {1, 7, 144}, {1, 21, 4}, {1, 22, 1},
};

} // namespace

void KxDevice::WM8776Load()
{
    RtlZeroMemory(&mWM8776Registers, sizeof(mWM8776Registers));
    if (mDeviceSpecific.mWM8776Count > kWM8776Codecs)
        mDeviceSpecific.mWM8776Count = kWM8776Codecs;
    for (ULONG codec = 0; codec < mDeviceSpecific.mWM8776Count; ++codec) {
        for (ULONG reg = 0; reg < kWM8776Registers; ++reg) {
            LONG stored = registryGetLong(kCodecKeys[codec], kRegisterNames[reg], kNotStored);
            // Anything else than a 9-bit value is not taken: the register stays unloaded.
            if (stored < 0 || ULONG(stored) > kWM8776ValueMask)
                continue;
            WM8776Write(codec, reg, ULONG(stored), false);
        }
    }
    if (usbId() == ControlProducts::kPhonoCodecs) {
        for (const CodecDefault& entry : kPhonoDefaults)
            WM8776SetDefault(entry.codec, entry.reg, entry.value);
    }
}

void KxDevice::WM8776SetDefault(ULONG codec, ULONG reg, ULONG value)
{
    if (codec >= mDeviceSpecific.mWM8776Count || codec >= kWM8776Codecs) {
        DbgPrint("KxDevice::WM8776SetDefault codec out of range %d\n", codec);
        return;
    }
    if (reg >= kWM8776Registers) {
        DbgPrint("KxDevice::WM8776SetDefault register out of range %d\n", reg);
        return;
    }
    if (mWM8776Registers.mCodecs[codec].mLoaded[reg])
        return;
    if (value > kWM8776ValueMask) {
        DbgPrint("KxDevice::WM8776SetDefault value out of range %08X\n", value);
        return;
    }
    WM8776Write(codec, reg, value, false);
}

// A failed request is not reported: the cache and the registry hold the value all the same,
// and the next configuration sends it again.
NTSTATUS KxDevice::WM8776Write(ULONG codec, ULONG reg, ULONG value, bool refresh)
{
    if (codec >= mDeviceSpecific.mWM8776Count || codec >= kWM8776Codecs) {
        DbgPrint("KxDevice::WM8776Write codec out of range %d\n", codec);
        return STATUS_INVALID_PARAMETER;
    }
    if (reg >= kWM8776Registers) {
        DbgPrint("KxDevice::WM8776Write register out of range %d\n", reg);
        return STATUS_INVALID_PARAMETER;
    }
    if (value > kWM8776ValueMask) {
        DbgPrint("KxDevice::WM8776Write value out of range %08X\n", value);
        return STATUS_INVALID_PARAMETER;
    }
    mWM8776Registers.mCodecs[codec].mValues[reg] = value;
    mWM8776Registers.mCodecs[codec].mLoaded[reg] = 1;
    // A refresh rebuilds the phono filters in place, which a running pass of the real-time side
    // must not see half made: the stream stays suspended over the write and the rebuild (the
    // request finds it suspended and leaves it so).
    const bool resume = refresh && suspendStreaming();
    ULONG length = 0;
    ControlRequest setup{KX_REQUEST_OUT,
                         KX_REQUEST_VENDOR,
                         KX_RECIPIENT_DEVICE,
                         VREQ_REGISTER_WRITE,
                         USHORT(reg << kRegisterShift | (value & kWM8776ValueMask)),
                         kCodecIndex[codec],
                         kSwitchRequestTries,
                         true};
    sendControlRequest(m_cKernelDevice, setup, nullptr, length);
    if (refresh)
        postprocessInput();
    if (resume)
        startStream();
    registrySetLong(kCodecKeys[codec], kRegisterNames[reg], LONG(value));
    return STATUS_SUCCESS;
}

namespace {

enum class CodecCheck { Codec, Register, NotLoaded, Loaded };

CodecCheck checkCodecRequest(const WM8776RegisterCache& cache, ULONG count,
                             const WM8776Request& request)
{
    if (request.mCodec >= count || request.mCodec >= kWM8776Codecs)
        return CodecCheck::Codec;
    if (request.mRegister >= kWM8776Registers)
        return CodecCheck::Register;
    if (!cache.mCodecs[request.mCodec].mLoaded[request.mRegister])
        return CodecCheck::NotLoaded;
    return CodecCheck::Loaded;
}

} // namespace

NTSTATUS KxDevice::WM8776Get(WM8776Request* request)
{
    switch (checkCodecRequest(mWM8776Registers, mDeviceSpecific.mWM8776Count, *request)) {
    case CodecCheck::Codec:
        DbgPrint("KxDevice::WM8776Get codec out of range %d\n", request->mCodec);
        return STATUS_INVALID_PARAMETER;
    case CodecCheck::Register:
        DbgPrint("KxDevice::WM8776Get register out of range %d\n", request->mRegister);
        return STATUS_INVALID_PARAMETER;
    case CodecCheck::NotLoaded:
        DbgPrint("KxDevice::WM8776Get %d,%d - not loaded\n", request->mCodec, request->mRegister);
        return STATUS_INVALID_PARAMETER;
    case CodecCheck::Loaded:
        break;
    }
    request->mValue = USHORT(mWM8776Registers.mCodecs[request->mCodec].mValues[request->mRegister]);
    return STATUS_SUCCESS;
}

// A register that was never loaded cannot be set from user mode. A value out of range is
// refused as such and leaves the register as it was.
NTSTATUS KxDevice::WM8776Set(const WM8776Request* request)
{
    switch (checkCodecRequest(mWM8776Registers, mDeviceSpecific.mWM8776Count, *request)) {
    case CodecCheck::Codec:
        DbgPrint("KxDevice::WM8776Set codec out of range %d\n", request->mCodec);
        return STATUS_INVALID_PARAMETER;
    case CodecCheck::Register:
        DbgPrint("KxDevice::WM8776Set register out of range %d\n", request->mRegister);
        return STATUS_INVALID_PARAMETER;
    case CodecCheck::NotLoaded:
        DbgPrint("KxDevice::WM8776Set %d,%d - not loaded\n", request->mCodec, request->mRegister);
        return STATUS_INVALID_PARAMETER;
    case CodecCheck::Loaded:
        break;
    }
    return WM8776Write(request->mCodec, request->mRegister, request->mValue, true);
}
