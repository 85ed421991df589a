// Virtual memory of the host process: the kernel sees these blocks as user memory.
#include <windows.h>

#include "sim/win32/host_process.h"

#include <cstring>

extern "C" LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect)
{
    if (address || size == 0 || !(type & MEM_COMMIT) || protect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* block = kxwin::host().allocate(size);
    std::memset(block, 0, size);
    return block;
}

extern "C" BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD type)
{
    if (!address || size != 0 || type != MEM_RELEASE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    kxwin::host().release(address);
    return TRUE;
}
