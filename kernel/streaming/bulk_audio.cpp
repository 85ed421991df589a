// The start of the bulk audio streams: the device's format register, the frames per packet, the
// converters, and the first transfers. PASSIVE_LEVEL, from the stream start under the device
// mutex.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr UCHAR kBulkFormatRequest = 0x49;
constexpr LONG kBulkFormatTries = 5;
constexpr UCHAR kBulkFormat16BitLanes = 0x20;
constexpr UCHAR kBulkFormatAlwaysSet = 0x10;
constexpr ULONG kLanes16ChannelsMax = 16;
constexpr ULONG kInitialBulkTransfers = 7;
constexpr ULONG kInitialKeepAliveRequests = 9;
constexpr ULONG kKeepAliveLeadFrames = 4;
constexpr ULONG kNoFrame = 0xFFFFFFFF;

constexpr UsbId kQ48 = UsbId(0x0A4A, 0xD064);

// Frames per IN packet and per OUT block of the q48 interface, by the lowest rate of a row.
struct Q48Framing {
    ULONG minimumRate;
    ULONG inFramesPerPacket;
    ULONG outFramesPerBlock;
};
constexpr Q48Framing kQ48Framing[] = {{176400, 16, 20}, {88200, 8, 10}, {0, 4, 5}};

constexpr ULONG kBulkInFramesLanes16 = 8;
constexpr ULONG kBulkInFramesLanes32 = 4;
constexpr ULONG kBulkOutFramesPerBlock = 10;

// Encoders of the 8- and 10-channel products that wire their outputs differently.
constexpr UsbId kMirroredPairProduct = UsbId(0x0A92, 0x0111);
constexpr ULONG kMirroredPairChoices = 4;
constexpr UsbId kSkewedTenChannelProducts[] = {UsbId(0x0A4A, 0xFF01), UsbId(0x0A4A, 0xFF4D)};

struct EncoderRow {
    ULONG channels;
    ULONG slot;
};
constexpr EncoderRow kEncoderSlots[] = {
    {2, DMA_SLOT_ENCODER},     {4, DMA_SLOT_ENCODER + 1},  {6, DMA_SLOT_ENCODER + 2},
    {8, DMA_SLOT_ENCODER + 3}, {10, DMA_SLOT_ENCODER + 4}, {16, DMA_SLOT_ENCODER + 7},
};

// The block converters of the q48 interface: 8, 16 or 32 channels.
bool q48Slot(ULONG channels, ULONG firstSlot, ULONG& slot)
{
    for (ULONG i = 0, count = 8; i < 3; ++i, count *= 2) {
        if (channels == count) {
            slot = firstSlot + i;
            return true;
        }
    }
    return false;
}

DMAConverterFunc tableSlot(ULONG slot)
{
    return slot < DMA_CONVERTER_SLOTS ? DMAConverterTable.slot[slot] : nullptr;
}

} // namespace

bool KxDevice::isQ48() const
{
    return isProduct(kQ48.idVendor, kQ48.idProduct);
}

ULONG KxDevice::setBulkFormatRegister(ULONG inChannels)
{
    UCHAR format = 0;
    ULONG length = sizeof(format);
    m_cKernelDevice->deviceRequest(KX_REQUEST_IN, KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE,
                                   kBulkFormatRequest, 0, 0, &format, length, false,
                                   kBulkFormatTries, false);
    ULONG lanes = 16;
    if (inChannels > kLanes16ChannelsMax) {
        format &= static_cast<UCHAR>(~kBulkFormat16BitLanes);
        lanes = 32;
    } else {
        format |= kBulkFormat16BitLanes;
    }
    if (isQ48()) {
        format |= kBulkFormat16BitLanes;
    }
    format |= kBulkFormatAlwaysSet;
    ULONG none = 0;
    m_cKernelDevice->deviceRequest(KX_REQUEST_OUT, KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE,
                                   kBulkFormatRequest, format, 0, nullptr, none, false,
                                   kBulkFormatTries, false);
    return lanes;
}

void KxDevice::setBulkFraming(ULONG rate)
{
    if (isQ48()) {
        for (const Q48Framing& row : kQ48Framing) {
            if (rate >= row.minimumRate) {
                mRtsBulkInFramesPerPacket = row.inFramesPerPacket;
                mRtsBulkOutFramesPerBlock = row.outFramesPerBlock;
                return;
            }
        }
    }
    mRtsBulkInFramesPerPacket = mDmaLaneBits == 32 ? kBulkInFramesLanes32 : kBulkInFramesLanes16;
    mRtsBulkOutFramesPerBlock = kBulkOutFramesPerBlock;
}

bool KxDevice::chooseDMADecoder()
{
    const ULONG channels = mDevIOIn.mSwChannels;
    mDmaDecoder = nullptr;
    ULONG slot = 0;
    if (isQ48()) {
        DbgPrint("chooseDMADecoder for PROD_QUANDEL_DURVAK_q48_USB chan:%d\n", channels);
        if (!q48Slot(channels, DMA_SLOT_PCM_BLOCK_DECODER, slot)) {
            DbgPrint("...not supported\n");
            return false;
        }
    } else if (channels >= 2 && channels <= 16 && channels % 2 == 0 && mDmaLaneBits == 16) {
        slot = DMA_SLOT_DECODER_8BIT_LANES + channels / 2 - 1;
    } else if (channels >= 18 && channels <= 32 && channels % 2 == 0 && mDmaLaneBits == 32) {
        slot = DMA_SLOT_DECODER_16BIT_LANES + channels / 2 - 9;
    } else {
        return false;
    }
    mDmaDecoder = tableSlot(slot);
    return mDmaDecoder != nullptr;
}

bool KxDevice::chooseEncoderSlot(ULONG channels, ULONG& slot)
{
    for (const EncoderRow& row : kEncoderSlots) {
        if (row.channels == channels) {
            slot = row.slot;
            break;
        }
    }
    if (slot == 0) {
        return false;
    }
    if (channels == 8 && isProduct(kMirroredPairProduct.idVendor, kMirroredPairProduct.idProduct)) {
        if (mSettings.clock.DigitalOutSelector >= kMirroredPairChoices) {
            mSettings.clock.DigitalOutSelector = 0;
        }
        slot = DMA_SLOT_ENCODER_8TO10_PAIR + mSettings.clock.DigitalOutSelector;
    }
    for (const UsbId& id : kSkewedTenChannelProducts) {
        if (channels == 10 && isProduct(id.idVendor, id.idProduct)) {
            slot = DMA_SLOT_ENCODER_10_SKEWED;
        }
    }
    return true;
}

bool KxDevice::chooseDMAEncoder()
{
    const ULONG channels = mDevIOOut.mSwChannels;
    mDmaEncoder = nullptr;
    ULONG slot = 0;
    if (isQ48()) {
        DbgPrint("chooseDMAEncoder for PROD_QUANDEL_DURVAK_q48_USB chan:%d\n", channels);
        if (!q48Slot(channels, DMA_SLOT_PCM_BLOCK_ENCODER, slot)) {
            DbgPrint("...not supported\n");
            return false;
        }
    } else if (!chooseEncoderSlot(channels, slot)) {
        return false;
    }
    mDmaEncoder = tableSlot(slot);
    return mDmaEncoder != nullptr;
}

void KxDevice::startBulkStreaming()
{
    const ULONG rate = mSettings.format.Frequency;
    m_cKernelDevice->xmosSetFrequency(m_pcInPipeBulk, nullptr, rate, mDeviceSpecific);
    m_cKernelDevice->xmosGetFrequency(m_pcInPipeBulk, nullptr, mDeviceSpecific);
    mDmaEncoderState = 0;
    if (!m_pcInPipeBulk && !m_pcOutPipeBulk) {
        return;
    }
    mDmaLaneBits = setBulkFormatRegister(mDevIOIn.mSwChannels);
    setBulkFraming(rate);
    m_bStreamingStarted = true;
    if ((m_pcInPipeBulk && !chooseDMADecoder()) || (m_pcOutPipeBulk && !chooseDMAEncoder())) {
        return;
    }
    if (mDmaEncoder) {
        mDmaEncoder(nullptr);
    }
    for (ULONG i = 0; i < kBulkSlots; ++i) {
        bool in = i < kBulkSlotsPerDirection;
        if (in ? m_pcInPipeBulk != nullptr : m_pcOutPipeBulk != nullptr) {
            mBulkIRPs[i].prepare(in ? KxBulkDirection::In : KxBulkDirection::Out);
        }
    }
    submitInitialBulk();
}

void KxDevice::submitInitialBulk()
{
    PDEVICE_OBJECT lower = m_cKernelDevice->lowerDriver();
    for (USBEndpoint* pipe : {m_pcInPipeBulk, m_pcOutPipeBulk}) {
        if (pipe && pipe->mPipeHandle) {
            pipe->resetPipe(lower);
        }
    }
    USBEndpoint* keepAlive = m_pcOutPipeKeepAlive;
    DbgPrint("m_pcOutPipeKeepAlive is %p\n", keepAlive);
    if (keepAlive) {
        DbgPrint("m_pcOutPipeKeepAlive->Handle is %p\n", keepAlive->mPipeHandle);
    }
    if (keepAlive && keepAlive->mPipeHandle) {
        ULONG frame = m_cKernelDevice->getCurrentFrameNumber();
        if (frame != kNoFrame) {
            mNextFrameKeepAlive = frame + kKeepAliveLeadFrames;
        }
        for (ULONG i = 0; i < kInitialKeepAliveRequests; ++i) {
            requestIOKeepAlive();
        }
    }
    for (ULONG i = 0; i < kInitialBulkTransfers; ++i) {
        bulkAudioIn();
    }
    for (ULONG i = 0; i < kInitialBulkTransfers; ++i) {
        bulkAudioOut();
    }
}
