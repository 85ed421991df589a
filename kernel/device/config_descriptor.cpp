// Reading one configuration descriptor set into the model, with the per-device quirks, and the
// sweeps that remove or change formats over the whole model.
#include "kernel/device/kx_device.h"

#include <cstring>
#include <iterator>

namespace {

// Bytes of the raw descriptor set that two products get wrong, set before parsing. Offsets
// ascend: the last one tells how long a set must be to take the patch.
struct RawPatch {
    UsbId device;
    UCHAR count;
    struct {
        UCHAR offset;
        UCHAR value;
    } bytes[6];
};

constexpr RawPatch kRawPatches[] = {
    // Class and subclass of three interfaces: AudioControl, then two AudioStreaming.
    {{0x0DBA, 0x1000}, 6, {{14, 1}, {15, 1}, {23, 1}, {24, 2}, {32, 1}, {33, 2}}},
    {{0x1604, 0x8006}, 2, {{14, 1}, {15, 2}}},
};

constexpr UsbId kStereoSettingsDevices[] = {{0x0644, 0x800E}, {0x0644, 0x8021}};

// Rewritten by the table of fix-ups, beyond the products of the vendor protocol.
constexpr UsbId kFixupDevices[] = {{0x0DBA, 0x1000}, {0x1604, 0x8006}, {0x0926, 0x0202},
                                   {0x0A4A, 0x6A02}, {0x0A4A, 0xF1A0}, {0x0D8C, 0x0302},
                                   {0x20B1, 0x0002}};

constexpr UsbId kEightChannelDevice{0x03EB, 0x4308};
constexpr UsbId kSixteenBitDevice{0x0CCD, 0x0014};
constexpr UsbId kHiddenMidiDevice{0x041E, 0x3000};
constexpr UsbId kReducedRatesDevice{0x1654, 0x0104};

const RawPatch* patchFor(UsbId id)
{
    for (const RawPatch& patch : kRawPatches) {
        if (patch.device == id) {
            return &patch;
        }
    }
    return nullptr;
}

} // namespace

USBConfiguration* KxDevice::getConfiguration(LONG index) const
{
    return static_cast<USBConfiguration*>(mConfigurations.at(index));
}

// Nothing may point into the trees that a new read replaces.
void KxDevice::releaseConfigurations()
{
    mpConfiguration = nullptr;
    mpInterfaceAC = mpInterfaceIn = mpInterfaceOut = mpInterfaceHid = mpInterfaceMidi = nullptr;
    m_pcInPipeBulk = m_pcOutPipeBulk = m_pcInPipeIsoc = m_pcInPipeFeedback = nullptr;
    m_pcOutPipeKeepAlive = m_pcOutPipe = m_pcInPipeHid = nullptr;
    mConfigurations.deleteAll();
}

// A copy of the descriptor set with the product's patches, or null when it needs none, is too
// short for them, or there is no memory.
UCHAR* KxDevice::patchedCopy(const KeByteReader& reader) const
{
    const RawPatch* patch = patchFor(usbId());
    ULONG size = reader.getSize();
    if (!patch || size <= patch->bytes[patch->count - 1].offset) {
        return nullptr;
    }
    auto* copy = static_cast<UCHAR*>(kxAlloc(size));
    if (copy) {
        std::memcpy(copy, reader.getData(), size);
        for (UCHAR i = 0; i < patch->count; ++i) {
            copy[patch->bytes[i].offset] = patch->bytes[i].value;
        }
    }
    return copy;
}

bool KxDevice::parseConfigDescriptor(KeByteReader& reader, ULONG index)
{
    if (index == 0) {
        releaseConfigurations();
    }
    if (!reader.getData() || reader.getSize() == 0) {
        return false;
    }
    if (listContains(kStereoSettingsDevices, usbId())) {
        currentFormat()->InChannels = 2;
        currentFormat()->OutChannels = 2;
    }
    UCHAR* patched = patchedCopy(reader);
    KeByteReader source(patched ? patched : reader.getData(), reader.getSize());
    USBConfiguration* config = new USBConfiguration();
    bool parsed = config && config->parse(source, usbId());
    kxFree(patched, reader.getSize());
    if (!parsed || !mConfigurations.add(config)) {
        if (config) {
            config->destroy();
        }
        return false;
    }
    applyProductFixups(mConfigurations.count() == 1);
    return true;
}

// Steps that rewrite one configuration only once; the sweeps may run again, they change nothing
// that they changed before.
void KxDevice::applyProductFixups(bool firstConfiguration)
{
    UsbId id = usbId();
    if (firstConfiguration && id == kEightChannelDevice) {
        fixupChannelsOf03EB();
    }
    if (id == kSixteenBitDevice) {
        fixupFormatsOf0CCD();
    }
    if (id == kHiddenMidiDevice) {
        fixupMidiOf041E();
    }
    if (firstConfiguration && (listContains(kFixupDevices, id) || isVendorProtocolDevice())) {
        USBConfiguration::applyDeviceFixups(mConfigurations, mDeviceSpecific);
    }
    if (mDeviceSpecific.mMonoToStereo) {
        monoToStereo();
    }
    if (id == kReducedRatesDevice) {
        for (ULONG rate : {32000u, 88200u, 96000u}) {
            removeRate(rate);
        }
        removeFormatsWithChannels(1);
    }
}

// Its second format descriptor on each streaming alternate understates the channels.
void KxDevice::fixupChannelsOf03EB()
{
    USBConfiguration* config = getConfiguration(0);
    for (UCHAR intf : {UCHAR(1), UCHAR(2)}) {
        USBInterface* found = config ? config->findInterface(intf) : nullptr;
        USBInterface* alternate = found ? found->getAlternate(1) : nullptr;
        USBAudioStreamingDesc* desc = alternate ? alternate->getStreamingDescAt(1) : nullptr;
        if (desc) {
            desc->setChannels(8);
        }
    }
}

// With 24-bit stereo at 96 kHz in or 44.1 kHz out, its 16-bit formats are not offered.
void KxDevice::fixupFormatsOf0CCD()
{
    auto* record = static_cast<USBDeviceInfo*>(kxAllocZeroed(sizeof(USBDeviceInfo)));
    if (record) {
        fillDeviceInfo(*record);
        if (USBDeviceInfo::findAlternate(*record, 0, 96000, 24, 2, true, false).found) {
            removeFormatsWithBits(16);
        }
        if (USBDeviceInfo::findAlternate(*record, 0, 44100, 24, 2, true, true).found) {
            removeFormatsWithBits(16);
        }
        kxFree(record, sizeof(USBDeviceInfo));
    }
    StreamFormat* format = currentFormat();
    if (format->InChannels == 0) {
        format->InChannels = format->OutChannels;
        format->InResolution = format->OutResolution;
    }
    if (format->OutChannels == 0) {
        format->OutChannels = format->InChannels;
        format->OutResolution = format->InResolution;
    }
}

// Its MIDI interface is not used, and only its stereo formats are.
void KxDevice::fixupMidiOf041E()
{
    for (LONG c = 0; c < mConfigurations.count(); ++c) {
        USBConfiguration* config = getConfiguration(c);
        for (LONG i = 0; i < config->interfaceCount(); ++i) {
            USBInterface* intf = config->getInterface(i);
            if (intf->isMidiStreaming()) {
                intf->bNumEndpoints = 0;
                intf->bInterfaceClass = 0;
                intf->bInterfaceSubClass = 0;
                intf->bInterfaceProtocol = 0;
            }
        }
    }
    forEachStreamingFormat([](USBAudioStreamingDesc& desc) {
        if (desc.getChannels() > 2) {
            desc.clear();
        }
    });
}

template <typename Visit>
void KxDevice::forEachStreamingFormat(Visit visit)
{
    for (LONG c = 0; c < mConfigurations.count(); ++c) {
        USBConfiguration* config = getConfiguration(c);
        for (LONG i = 0; i < config->interfaceCount(); ++i) {
            USBInterface* intf = config->getInterface(i);
            if (!intf->isStreamingIn() && !intf->isStreamingOut()) {
                continue;
            }
            for (LONG a = 0; a < intf->alternateCount(); ++a) {
                USBInterface* alternate = intf->getAlternateAt(a);
                for (LONG d = 0; d < alternate->streamingDescCount(); ++d) {
                    visit(*alternate->getStreamingDescAt(d));
                }
            }
        }
    }
}

void KxDevice::removeFormatsWithBits(UCHAR bits)
{
    forEachStreamingFormat([bits](USBAudioStreamingDesc& desc) {
        if (desc.isTypeI() && desc.getBits() == bits) {
            desc.clear();
        }
    });
}

void KxDevice::removeFormatsWithChannels(UCHAR channels)
{
    forEachStreamingFormat([channels](USBAudioStreamingDesc& desc) {
        if (desc.isTypeI() && desc.getChannels() == channels) {
            desc.clear();
        }
    });
}

// A range that holds the rate goes; in a list the rate's first entry becomes 0.
void KxDevice::removeRate(ULONG rate)
{
    forEachStreamingFormat([rate](USBAudioStreamingDesc& desc) {
        if (desc.isContinuous()) {
            if (desc.getMinRate() <= rate && rate <= desc.getMaxRate()) {
                desc.clear();
            }
            return;
        }
        for (ULONG i = 0; i < desc.getRateCount(); ++i) {
            if (desc.getRate(i) == rate) {
                desc.clearRate(i);
                return;
            }
        }
    });
}

void KxDevice::monoToStereo()
{
    forEachStreamingFormat([](USBAudioStreamingDesc& desc) {
        if (desc.isTypeI() && desc.getChannels() == 1) {
            desc.setChannels(2);
        }
    });
}
