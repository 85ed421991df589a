// The per-product capability record: filled once from the id pair, completed with the bus speed
// and the channel counts that the firmware reports.
#pragma once

#include <cstdint>

#include "shared/usb_id.h"

struct DeviceSpecific {
    UsbId mUsbId;
    uint8_t mHighSpeed;
    uint8_t mCapability[3];
    uint8_t mDigitalIn192k;
    uint8_t mNeedsHighSpeed;
    uint8_t mFixedClockSource;
    uint8_t mMonoToStereo;
    uint32_t mMilliSecsWaitAfterConfigInitial;
    uint32_t mMilliSecsWaitAfterConfig;
    uint32_t mWM8776Count;
    uint32_t mClockSourceId;
    uint8_t mHideMidiInterface;
    int32_t mFirmwareInChannels;
    int32_t mFirmwareOutChannels;

    void clear();
    void initDevSpec(uint16_t idVendor, uint16_t idProduct);
    void setHighSpeed();
    void setFirmwareChannels(int32_t in, int32_t out);
    int32_t getFirmwareInChannels() const { return mFirmwareInChannels; }
    int32_t getFirmwareOutChannels() const { return mFirmwareOutChannels; }

    bool isVendorProtocolDevice() const { return mUsbId.isVendorProtocolDevice(); }
    bool isBulkStreamingDevice() const { return mUsbId.isBulkStreamingDevice(mHighSpeed != 0); }
    bool usesFixedStreamingInterfaces() const
    {
        return mUsbId.usesFixedStreamingInterfaces(mHighSpeed != 0);
    }
};
