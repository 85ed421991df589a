// Files on devices: CreateFileA opens a device interface by its name in the host process, and
// DeviceIoControl sends it buffered requests through the simulated I/O manager.
#include "sim/win32/handles.h"
#include "sim/win32/host_process.h"

#include <ntstatus.h>

#include <cstring>
#include <map>

namespace kxwin {

namespace {

// Adds no state; its type is what matters, since DeviceIoControl accepts only handles whose object
// is a FileObject. Waiting on a file fails.
class FileObject : public Win32Object {
public:
    DWORD wait(DWORD) override { return WAIT_FAILED; }
    void closed(HANDLE handle) override { host().close(handle); }
};

DWORD errorOf(NTSTATUS status)
{
    switch (status) {
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_NO_SUCH_DEVICE:
        return ERROR_FILE_NOT_FOUND;
    case STATUS_ACCESS_DENIED:
        return ERROR_ACCESS_DENIED;
    case STATUS_INVALID_HANDLE:
        return ERROR_INVALID_HANDLE;
    case STATUS_BUFFER_TOO_SMALL:
        return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_INVALID_PARAMETER:
        return ERROR_INVALID_PARAMETER;
    // Statuses without a mapping, warnings among them, end as the general failure code.
    default:
        return ERROR_GEN_FAILURE;
    }
}

using AnswerRewrite = std::function<void(void*, uint32_t)>;

std::map<DWORD, AnswerRewrite>& answerRewrites()
{
    static std::map<DWORD, AnswerRewrite> rewrites;
    return rewrites;
}

// Works on the caller's own buffer, and does nothing when there is no output buffer or no rewrite
// for the code.
void rewriteAnswer(DWORD code, void* output, DWORD returned)
{
    auto found = answerRewrites().find(code);
    if (found != answerRewrites().end() && output)
        found->second(output, returned);
}

} // namespace

void forgetAnswerRewrites()
{
    answerRewrites().clear();
}

} // namespace kxwin

void kxsim::win32::rewriteAnswers(uint32_t code,
                                  std::function<void(void* output, uint32_t returned)> rewrite)
{
    // There is at most one rewrite per control code: a new one replaces the old, and an empty
    // function removes it.
    if (rewrite)
        kxwin::answerRewrites()[code] = std::move(rewrite);
    else
        kxwin::answerRewrites().erase(code);
}

using namespace kxwin;

extern "C" HANDLE WINAPI CreateFileA(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES,
                                     DWORD disposition, DWORD, HANDLE)
{
    // Devices can only be opened, never created, so other dispositions are refused. The access,
    // sharing and flag arguments are ignored.
    if (!name || disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Hub names are tried first; such a handle is returned as it is and gets no FileObject, and
    // DeviceIoControl hands its requests to hubRequest.
    if (HANDLE hub = openHub(name))
        return hub;
    NTSTATUS status = STATUS_SUCCESS;
    HANDLE handle = host().open(name, &status);
    if (!handle) {
        SetLastError(errorOf(status));
        return INVALID_HANDLE_VALUE;
    }
    insertProcessHandle(handle, std::make_shared<FileObject>());
    return handle;
}

// The caller's buffers as user memory of the host process, as they are on Windows: the kernel
// may probe them and read a record from the output buffer.
class UserCopy {
public:
    // A size of 0 allocates nothing and gives a null block, which the copies and the destructor
    // all allow for.
    UserCopy(const void* data, DWORD size)
        : mBlock(size ? host().allocate(size) : nullptr), mSize(size)
    {
        if (mBlock && data)
            std::memcpy(mBlock, data, size);
    }
    ~UserCopy()
    {
        if (mBlock)
            host().release(mBlock);
    }
    // The destructor releases the block, so a copied object would release it a second time.
    UserCopy(const UserCopy&) = delete;
    UserCopy& operator=(const UserCopy&) = delete;

    void* block() const { return mBlock; }
    // Copies the full size, not just the bytes the driver reported. As the block began as a copy
    // of the same buffer, bytes the driver left alone return unchanged: if it writes 16 of 64, the
    // other 48 keep their values.
    void copyBack(void* data) const
    {
        if (mBlock && data)
            std::memcpy(data, mBlock, mSize);
    }

private:
    void* mBlock;
    DWORD mSize;
};

// Synchronous requests only. Warnings such as a buffer overflow count as failure, as Windows
// reports them.
extern "C" BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputSize,
                                       LPVOID output, DWORD outputSize, LPDWORD returned,
                                       LPOVERLAPPED overlapped)
{
    bool hub = false;
    DWORD hubAnswer = 0;
    // The hub gets the first look at each request. Its result counts only if it set the hub flag;
    // otherwise the request goes on to the device path.
    bool hubDone = hubRequest(device, code, input, inputSize, output, outputSize, hubAnswer, hub);
    if (hub) {
        if (returned)
            *returned = hubAnswer;
        if (!hubDone)
            SetLastError(ERROR_GEN_FAILURE);
        return hubDone ? TRUE : FALSE;
    }
    if (overlapped || !dynamic_cast<FileObject*>(lookupHandle(device).get())) {
        SetLastError(overlapped ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null buffer counts as size 0, whatever size the caller states, so the kernel is not
    // promised bytes that do not exist.
    UserCopy in(input, input ? inputSize : 0);
    UserCopy out(output, output ? outputSize : 0);
    ULONG count = 0;
    NTSTATUS status = host().deviceIoControl(device, code, in.block(), input ? inputSize : 0,
                                             out.block(), output ? outputSize : 0, &count);
    // Data and byte count go back before the status is tested, so a caller still receives the
    // partial answer that comes with a warning, although the call returns FALSE.
    out.copyBack(output);
    if (returned)
        *returned = count;
    if (status != STATUS_SUCCESS) {
        SetLastError(errorOf(status));
        return FALSE;
    }
    // Must follow copyBack, which would overwrite the changes. Failed requests are not rewritten.
    rewriteAnswer(code, output, count);
    return TRUE;
}
