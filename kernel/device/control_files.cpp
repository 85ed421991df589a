// The status notification of all clients, and the four slots of the CONTROL opens that receive
// it beside the plain opens.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_file.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"

// Any level up to DISPATCH_LEVEL: the real-time thread and the LX50 event parsing call it
// without the device mutex. It only sets bits and wakes threads. The slots change under the
// device mutex only, which these callers do not hold: a CONTROL close that frees its holder
// while such a caller walks the slots races with it.
void KxDevice::stcNotify(ULONG what, ULONG value)
{
    if (!mpDriverSM) {
        DbgPrint("...!mpDriverSM\n");
        return;
    }
    mpDriverSM->stcNotify(what, value);
    for (ULONG i = 0; i < kControlFileSlots; ++i) {
        KxControlFile* file = mControlFiles[i];
        if (file && file->mpKeFile) {
            DbgPrint("mControlFiles[i]->mpKeFile->stcNotify(what,value);\n");
            file->mpKeFile->stcNotify(what, value);
        }
    }
}

// PASSIVE_LEVEL, under the device mutex. Each taken slot holds an I/O reference, so that
// removal waits for the CONTROL opens to close.
KxControlFile* KxDevice::allocControlFile()
{
    for (ULONG i = 0; i < kControlFileSlots; ++i) {
        if (mControlFiles[i])
            continue;
        if (m_cKernelDevice)
            m_cKernelDevice->ioIncrement();
        auto* file = new KxControlFile;
        if (!file) {
            if (m_cKernelDevice)
                m_cKernelDevice->ioDecrement();
            return nullptr;
        }
        mControlFiles[i] = file;
        return file;
    }
    return nullptr;
}

void KxDevice::freeControlFile(KxControlFile* file)
{
    for (ULONG i = 0; i < kControlFileSlots; ++i) {
        if (!file || mControlFiles[i] != file)
            continue;
        mControlFiles[i] = nullptr;
        delete file;
        if (m_cKernelDevice)
            m_cKernelDevice->ioDecrement();
        return;
    }
}
