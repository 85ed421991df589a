// The jobs of the work thread: what completion routines and the real-time thread may not do
// themselves. Each runs at PASSIVE_LEVEL on the work thread, holding the device mutex, so jobs are
// serialised with the dispatch routines and with stream-broken handling.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

// The device that resets its stream in hardware rather than through a new configuration.
constexpr USHORT kResetVendor = 0x09E8;
constexpr USHORT kResetProduct = 0x207F;
// The vendor request that makes the device reset itself.
constexpr UCHAR kVendorResetRequest = 'r';

using WorkJob = void (*)(KxKernelDevice& kernel, KxDevice& device);

struct WorkJobRow {
    UCHAR code;
    WorkJob job;
};

struct KxWorkJobs {
    // The MME client asked to hear when it may attach; the device is ready now.
    static void timedCallAttachMme(KxKernelDevice& kernel, KxDevice&)
    {
        DbgPrint("WORK_TIMED_CALL_ATTACH_MME \n");
        kernel.mmeAttachment().notify(KXMME_NOTIFY_TIMED_ATTACH);
    }

    static void restartWzInPipe(KxKernelDevice&, KxDevice& device)
    {
        if (device.isStreamingStarted())
            device.wz().resumeIn(true);
    }

    static void restartStream(KxKernelDevice& kernel, KxDevice& device)
    {
        if (!device.isStreamingStarted())
            return;
        DbgPrint("WORK_RESTART_STREAM\n");
        device.stopStreaming(true);
        if (device.isProduct(kResetVendor, kResetProduct))
            kernel.resetDevice();
        device.startDevice();
    }

    // The device resets itself; streaming stays stopped until a client starts it again.
    static void resetRequest(KxKernelDevice& kernel, KxDevice& device)
    {
        device.stopStreaming(true);
        if (!kernel.isReadyForIo())
            return;
        DbgPrint("RESET REQUEST TO DEVICE\n");
        ULONG length = 0;
        kernel.deviceRequest(KX_REQUEST_OUT, KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE,
                             kVendorResetRequest, 0, 0, nullptr, length, false, 3, true);
    }

    static void stopAfterHardwareError(KxKernelDevice&, KxDevice& device)
    {
        DbgPrint("WORK_STOP_STREAM_AFTER_HW_ERROR\n");
        device.stopStreaming(true);
    }

    // Posted by the completion of the return to D0, which runs at raised level.
    static void cyclePortAfterWake(KxKernelDevice& kernel, KxDevice&)
    {
        NTSTATUS status = kernel.cyclePort();
        if (!NT_SUCCESS(status))
            DbgPrint("KxKernelDevice::cyclePort after wake failed %08X\n", status);
    }
};

constexpr WorkJobRow kWorkJobs[] = {
    {WORK_TIMED_CALL_ATTACH_MME, KxWorkJobs::timedCallAttachMme},
    {WORK_RESTART_WZ_IN_PIPE, KxWorkJobs::restartWzInPipe},
    {WORK_RESTART_STREAM, KxWorkJobs::restartStream},
    {WORK_RESET_REQUEST, KxWorkJobs::resetRequest},
    {WORK_STOP_STREAM_AFTER_HW_ERROR, KxWorkJobs::stopAfterHardwareError},
    {WORK_CYCLE_PORT_AFTER_WAKE, KxWorkJobs::cyclePortAfterWake},
};

WorkJob findJob(UCHAR code)
{
    for (const WorkJobRow& row : kWorkJobs)
        if (row.code == code)
            return row.job;
    return nullptr;
}

} // namespace

// The work thread. Jobs posted before the device is ready, while it is being reconfigured or
// after removal began are dropped here.
void KxKernelDevice::onDoThreadedWork(UCHAR code, KxKernelDevice* owner)
{
    if (!owner)
        return;
    KeDispatchLock lock;
    lock.lock(owner, "KxKernelDevice::onDoThreadedWork");
    KxDevice* device = owner->mpDevice;
    if (!device || device->isReconfiguring() || !owner->isReadyForIo())
        return;
    if (WorkJob job = findJob(code))
        job(*owner, *device);
}
