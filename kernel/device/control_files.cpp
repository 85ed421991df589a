// The status notification of all clients, and the four slots of the CONTROL opens that receive
// it beside the plain opens.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_file.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr LONGLONG kReaderPollInterval = -10000; // 1 ms, relative

} // namespace

// Any level up to DISPATCH_LEVEL: the real-time thread and the LX50 event parsing call it
// without the device mutex. It only sets bits and wakes threads. It counts itself in before it
// reads a slot, so freeControlFile, which empties the slot first, waits for it to be done.
void KxDevice::stcNotify(ULONG what, ULONG value)
{
    if (!mpDriverSM) {
        DbgPrint("...!mpDriverSM\n");
        return;
    }
    mpDriverSM->stcNotify(what, value);
    InterlockedIncrement(&mControlFileReaders);
    for (ULONG i = 0; i < kControlFileSlots; ++i) {
        KxControlFile* file = mControlFiles[i].load();
        KeFile* keFile = file ? static_cast<KeFile* volatile&>(file->mpKeFile) : nullptr;
        if (keFile) {
            DbgPrint("mControlFiles[i]->mpKeFile->stcNotify(what,value);\n");
            keFile->stcNotify(what, value);
        }
    }
    InterlockedDecrement(&mControlFileReaders);
}

// PASSIVE_LEVEL, under the device mutex. Each taken slot holds an I/O reference, so that
// removal waits for the CONTROL opens to close.
KxControlFile* KxDevice::allocControlFile()
{
    for (ULONG i = 0; i < kControlFileSlots; ++i) {
        if (mControlFiles[i].load())
            continue;
        if (m_cKernelDevice)
            m_cKernelDevice->ioIncrement();
        auto* file = new KxControlFile;
        if (!file) {
            if (m_cKernelDevice)
                m_cKernelDevice->ioDecrement();
            return nullptr;
        }
        mControlFiles[i].store(file);
        return file;
    }
    return nullptr;
}

// PASSIVE_LEVEL, under the device mutex. A notification that read the slot before it was
// emptied may still be using the holder and its KeFile, which the close frees next: wait for it.
void KxDevice::waitForControlFileReaders()
{
    LARGE_INTEGER interval;
    interval.QuadPart = kReaderPollInterval;
    while (InterlockedCompareExchange(&mControlFileReaders, 0, 0) != 0)
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

void KxDevice::freeControlFile(KxControlFile* file)
{
    for (ULONG i = 0; i < kControlFileSlots; ++i) {
        if (!file || mControlFiles[i].load() != file)
            continue;
        mControlFiles[i].store(nullptr);
        waitForControlFileReaders();
        delete file;
        if (m_cKernelDevice)
            m_cKernelDevice->ioDecrement();
        return;
    }
}
