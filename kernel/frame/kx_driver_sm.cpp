// The shared block of one device: its pages, the slots of the generic opens and the views that
// those opens map into their processes.
#include <new>

#include "kernel/frame/kx_driver_sm.h"
#include "platform/guard.h"
#include "shared/version.h"

namespace {

PHYSICAL_ADDRESS physical(LONGLONG value)
{
    PHYSICAL_ADDRESS address;
    address.QuadPart = value;
    return address;
}

// Non-paged, physically below 4 GB, page-aligned, so that the view is whole pages of its own. No
// boundary: a block of many pages cannot stay within one.
void* allocateBlockPages()
{
    return MmAllocateContiguousMemorySpecifyCache(sizeof(KxDriverSM), physical(0),
                                                  physical(0xFFFFFFFF), physical(0), MmCached);
}

PMDL describeNonPaged(void* address, ULONG bytes)
{
    PMDL mdl = IoAllocateMdl(address, bytes, FALSE, FALSE, nullptr);
    if (mdl)
        MmBuildMdlForNonPagedPool(mdl);
    return mdl;
}

struct MapStep {
    PMDL mdl;
    PVOID address;
};

void mapIntoCaller(void* context)
{
    auto* step = static_cast<MapStep*>(context);
    step->address = MmMapLockedPagesSpecifyCache(step->mdl, UserMode, MmCached, nullptr, FALSE,
                                                 HighPagePriority);
}

} // namespace

// PASSIVE_LEVEL, at the construction of the kernel device.
KxDriverSM* KxDriverSM::create()
{
    void* pages = allocateBlockPages();
    PMDL mdl = pages ? describeNonPaged(pages, sizeof(KxDriverSM)) : nullptr;
    if (!mdl) {
        if (pages)
            MmFreeContiguousMemory(pages);
        DbgPrint("KxDriverSM::create allocation failed\n");
        return nullptr;
    }
    RtlZeroMemory(pages, sizeof(KxDriverSM));
    auto* block = new (pages) KxDriverSM;
    block->mpPagesMdl = mdl;
    for (KeFile& file : block->mFiles)
        file.init();
    block->mVersion = KX_INTERFACE_VERSION;
    block->mInputShape = block->mAudioSM.init(kDriverSMInputChannels, kDriverSMInputRate);
    return block;
}

// PASSIVE_LEVEL, at shutdown. A view still mapped (its handle outlived the removal's wait) is
// unmapped in its process here; the handle's close later finds no slot and touches nothing.
void KxDriverSM::term(KxDriverSM* block)
{
    if (!block) {
        DbgPrint("KxDriverSM::term() this is NULL\n");
        return;
    }
    for (KeFile& file : block->mFiles)
        file.term();
    PMDL mdl = block->mpPagesMdl;
    block->mpPagesMdl = nullptr;
    block->~KxDriverSM();
    if (mdl)
        IoFreeMdl(mdl);
    MmFreeContiguousMemory(block);
}

KeFile* KxDriverSM::fileCreate()
{
    for (KeFile& file : mFiles) {
        if (file.mbInUse)
            continue;
        file.init();
        file.mbInUse = TRUE;
        DbgPrint("KxDriverSM::fileCreate %p\n", &file);
        return &file;
    }
    DbgPrint("KxDriverSM::fileCreate -no free entries\n");
    return nullptr;
}

void KxDriverSM::fileClose(KeFile* file)
{
    if (!isValidFile(file)) {
        DbgPrint("KxDriverSM::fileClose file not found\n");
        return;
    }
    DbgPrint("KxDriverSM::fileClose found file\n");
    file->unmapUser();
    file->mbInUse = FALSE;
}

bool KxDriverSM::isValidFile(const KeFile* file) const
{
    for (const KeFile& slot : mFiles)
        if (&slot == file)
            return slot.mbInUse != 0;
    return false;
}

void KxDriverSM::stcNotify(ULONG bits, ULONG value)
{
    for (KeFile& file : mFiles)
        if (file.mbInUse)
            file.stcNotify(bits, value);
}

// PASSIVE_LEVEL, in the context of the client that sent the request, under the device mutex.
NTSTATUS KxDriverSM::mapToUser(KeFile* file, TgIOCTL* request)
{
    if (!isValidFile(file))
        return STATUS_NO_SUCH_FILE;
    if (!request)
        return STATUS_INVALID_PARAMETER;
    request->mResult = 0;
    if (request->mParam1 != TGIOCTL_MEMORY_TYPE_SHARED_BLOCK) {
        DbgPrint("KxDriverSM::mapToUser - unknown memory type %d\n", request->mParam1);
        return STATUS_INVALID_PARAMETER;
    }
    if (request->mParam2 != KX_SHARED_VIEW_BYTES) {
        DbgPrint("KxDriverSM::mapToUser size mismatch pBuffer->mParam2:%d cSize:%d\n",
                 request->mParam2, KX_SHARED_VIEW_BYTES);
        return STATUS_INVALID_PARAMETER;
    }
    if (file->mpUserAddress) {
        DbgPrint("KxDriverSM::mapToUser - already mapped\n");
        request->mResult = reinterpret_cast<ULONG_PTR>(file->mpUserAddress);
        return STATUS_SUCCESS;
    }
    MapStep step{describeNonPaged(this, KX_SHARED_VIEW_BYTES), nullptr};
    if (step.mdl && !kxGuard(mapIntoCaller, &step)) {
        DbgPrint("...MmMapLockedPagesSpecifyCache exception\n");
        step.address = nullptr;
    }
    if (step.mdl && !step.address) {
        IoFreeMdl(step.mdl);
        step.mdl = nullptr;
    }
    if (step.address) {
        file->mpUserMdl = step.mdl;
        file->mpUserAddress = step.address;
        file->mpUserProcess = PsGetCurrentProcess();
        ObReferenceObject(file->mpUserProcess);
    }
    request->mResult = reinterpret_cast<ULONG_PTR>(step.address);
    DbgPrint("KxDriverSM::mapToUser\n");
    return STATUS_SUCCESS;
}
