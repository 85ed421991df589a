// The records that cross to user mode and to the other drivers check their own layout where they
// are declared; including them here checks them in the native build too.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/device/dev_io.h"
#include "kernel/device/device_controls.h"
#include "kernel/device/mixer_matrix.h"
#include "kernel/device/uac_mixer.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/ioctl_request.h"
#include "kernel/frame/kernel_thread_bank.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"
#include "kernel/streaming/audio_bulk_irp.h"
#include "kernel/streaming/codec_serial_writer.h"
#include "kernel/streaming/frame_pattern.h"
#include "kernel/streaming/kx_device_file.h"
#include "kernel/streaming/kx_isoc_rb.h"
#include "kernel/streaming/wz.h"
#include "shared/codec_parameters.h"
#include "shared/driver_name.h"
#include "shared/notifications.h"
#include "shared/property_request.h"

namespace {

// A tool that renames a built driver finds the name field by the start marker and replaces the
// 32 bytes that follow it; the built slot must hold the markers and the unset name as they stand.
TEST(DriverNameSlot, BuiltSlotHoldsTheMarkersAroundAnUnsetName)
{
    char bytes[sizeof(KxDriverNameSlot)];
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = reinterpret_cast<const volatile char*>(&kxDriverNameSlot)[i];

    EXPECT_EQ(0, std::memcmp(bytes, KX_DRIVER_NAME_START_MARKER, KX_DRIVER_NAME_MARKER_BYTES));
    for (size_t i = 0; i < KX_DRIVER_NAME_BYTES; ++i)
        EXPECT_EQ(KX_DRIVER_NAME_UNSET, bytes[KX_DRIVER_NAME_MARKER_BYTES + i]) << i;
    EXPECT_EQ(0, std::memcmp(bytes + KX_DRIVER_NAME_MARKER_BYTES + KX_DRIVER_NAME_BYTES,
                             KX_DRIVER_NAME_STOP_MARKER, KX_DRIVER_NAME_MARKER_BYTES));
}

TEST(ControlInterface, EveryRequestIsABufferedCodeOfTheUnknownDeviceType)
{
    for (uint32_t code : kControlRequestCodes) {
        uint32_t function = (code >> 2) & 0xFFF;
        EXPECT_EQ(CTL_CODE(FILE_DEVICE_UNKNOWN, function, METHOD_BUFFERED, FILE_ANY_ACCESS), code)
            << std::hex << code;
    }
}

} // namespace
