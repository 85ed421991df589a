// The output mix: every ready client's ring is read at the device-wide output position, summed,
// clipped to 24 bits and left-aligned, then handed to the output encoder.
//
// Real-time thread, or the OUT completion in the pure and callback-based modes. The attached
// files are reached through the published list only; a client's ring is read with the shape the
// kernel gave it, and a ring set up for another channel count than the stream's is not read.
#include "kernel/device/kx_device.h"
#include "kernel/streaming/kx_device_file.h"
#include "kernel/streaming/rts_file_list.h"

namespace {

constexpr ULONG kMixBufferSamples = kMixBufferBytes / sizeof(int32_t);
constexpr ULONG kOutputPeakBase = 32;

KxDeviceFile* fileAt(const KeObjectList& list, LONG index)
{
    return static_cast<KxDeviceFile*>(list.at(index));
}

bool contributes(KxDeviceFile* file, ULONG channels, const KxDeviceFile* master)
{
    return file && file->isReady() && file->ringChannels() == channels &&
           (!master || file == master);
}

LONG magnitude(int32_t sample)
{
    return sample == INT32_MIN ? INT32_MAX : (sample < 0 ? -sample : sample);
}

ULONG larger(ULONG a, ULONG b)
{
    return a > b ? a : b;
}

// The one client's ring. A block that went after the client was found ready leaves silence, not
// the previous chunk.
void readSingle(KxDeviceFile* file, int32_t* buffer, ULONG position, ULONG frames, ULONG channels,
                SampleOperation operation)
{
    if (!file->rtsReadOutput(buffer, position, frames, operation)) {
        RtlZeroMemory(buffer, static_cast<SIZE_T>(frames) * channels * sizeof(int32_t));
    }
}

} // namespace

// Every contributing ring is added on silence, so a ring unmapped between the check and the read
// leaves no stale samples behind.
void KxDevice::mixOutFilesRaw(KeObjectList& files, int32_t* buffer, ULONG readPosition,
                              ULONG frames, ULONG channels, KxDeviceFile* only)
{
    if (frames == 0 || !buffer) {
        return;
    }
    RtlZeroMemory(buffer, static_cast<SIZE_T>(frames) * channels * sizeof(int32_t));
    for (LONG i = 0; i < files.count(); ++i) {
        KxDeviceFile* file = fileAt(files, i);
        if (contributes(file, channels, only)) {
            file->rtsReadOutput(buffer, readPosition, frames, mixSamples);
        }
    }
}

void KxDevice::mixOutFiles(KeObjectList& files, int32_t* destination, ULONG readPosition,
                           ULONG frames, ULONG channels, KxDeviceFile* master)
{
    if (frames == 0 || !destination) {
        return;
    }
    mixOutFilesRaw(files, destination, readPosition, frames, channels, master);
    clipSamples24(destination, static_cast<int32_t>(frames * channels));
}

void KxDevice::rtsSmallestAvailable(ULONG readPosition, LONG* smallest, ULONG* readyClients)
{
    *smallest = 0;
    *readyClients = 0;
    KxRtsFileView view(mRtsFileSnapshot);
    for (LONG i = 0; i < view.files().count(); ++i) {
        KxDeviceFile* file = fileAt(view.files(), i);
        LONG available = 0;
        if (!file->isReady() || !file->rtsOutputAvailable(readPosition, available)) {
            continue;
        }
        if (*readyClients == 0 || available < *smallest) {
            *smallest = available;
        }
        ++*readyClients;
    }
}

void KxDevice::collectOutputPeaks(const int32_t* samples, ULONG frames, ULONG channels)
{
    if (mLevelInfoExCount <= 0) {
        return;
    }
    ULONG counted = channels < kOutputPeakBase ? channels : kOutputPeakBase;
    for (ULONG frame = 0; frame < frames; ++frame) {
        for (ULONG c = 0; c < counted; ++c) {
            LONG value = magnitude(samples[frame * channels + c]);
            if (value > mPeaks[kOutputPeakBase + c]) {
                mPeaks[kOutputPeakBase + c] = value;
            }
        }
    }
}

// Frames of one chunk: the mix buffer holds a chunk in the clients' layout and the encoder's
// input in the wire's, whichever is wider.
ULONG KxDevice::outputChunkFrames() const
{
    return kMixBufferSamples / larger(larger(mDevIOOut.mSwChannels, mDevIOOut.mHwChannels), 1);
}

// Also what a device plays whose mix buffers could not be allocated: it has nothing to mix in.
ULONG KxDevice::silenceIsocOut(UCHAR* destination, ULONG frames)
{
    ULONG bytes = frames * mDevIOOut.mBytesPerFrame;
    RtlZeroMemory(destination, bytes);
    return bytes;
}

ULONG KxDevice::encodeIsocOut(UCHAR* destination, const int32_t* source, ULONG frames)
{
    IsoConverterArgs args{destination, source, frames * mDevIOOut.mHwChannels};
    mIsoOutEncoder(&args);
    return frames * mDevIOOut.mBytesPerFrame;
}

ULONG KxDevice::rtsRenderIsocOut(UCHAR* destination, ULONG frames)
{
    KxRtsFileView view(mRtsFileSnapshot);
    KeObjectList& files = view.files();
    const ULONG channels = mDevIOOut.mSwChannels;
    KxDeviceFile* single = files.count() < 2 && files.count() > 0 ? fileAt(files, 0) : nullptr;
    if (files.count() < 2 && !contributes(single, channels, nullptr)) {
        DbgPrint("!pcFile || !pcFile->m_bIsFileReady\n");
        return silenceIsocOut(destination, frames);
    }
    if (!mIsoOutEncoder) {
        return 0;
    }
    if (!mpMixBuffer) {
        return silenceIsocOut(destination, frames);
    }
    KxDeviceFile* master = mpMasterFile;
    const ULONG chunkFrames = outputChunkFrames();
    ULONG bytes = 0;
    for (ULONG done = 0; done < frames;) {
        ULONG chunk = frames - done < chunkFrames ? frames - done : chunkFrames;
        ULONG position = mRtsOutFramePos + done;
        if (single) {
            readSingle(single, mpMixBuffer, position, chunk, channels, alignSamples24);
        } else {
            mixOutFiles(files, mpMixBuffer, position, chunk, channels, master);
        }
        collectOutputPeaks(mpMixBuffer, chunk, channels);
        bytes += encodeIsocOut(destination + bytes, mpMixBuffer, chunk);
        done += chunk;
    }
    return bytes;
}

// Product 0644:8041: the clients' sum goes unclipped through the gain matrix, which clips.
ULONG KxDevice::rtsRenderIsocOutMatrix(UCHAR* destination, ULONG frames)
{
    KxRtsFileView view(mRtsFileSnapshot);
    KeObjectList& files = view.files();
    const ULONG channels = mDevIOOut.mSwChannels;
    KxDeviceFile* single = files.count() < 2 && files.count() > 0 ? fileAt(files, 0) : nullptr;
    if (files.count() < 2 && !contributes(single, channels, nullptr)) {
        DbgPrint("!pcFile || !pcFile->m_bIsFileReady\n");
        return silenceIsocOut(destination, frames);
    }
    if (!mIsoOutEncoder) {
        return 0;
    }
    // The matrix takes frames of six host channels and nothing else.
    if (!mpMixBuffer || !mpMixBuffer2 || channels != kOutputMatrixChannels) {
        return silenceIsocOut(destination, frames);
    }
    KxDeviceFile* master = mpMasterFile;
    const ULONG chunkFrames = outputChunkFrames();
    ULONG bytes = 0;
    for (ULONG done = 0; done < frames;) {
        ULONG chunk = frames - done < chunkFrames ? frames - done : chunkFrames;
        ULONG position = mRtsOutFramePos + done;
        if (single) {
            readSingle(single, mpMixBuffer, position, chunk, channels, copySamples);
        } else {
            mixOutFilesRaw(files, mpMixBuffer, position, chunk, channels, master);
        }
        bytes += encodeIsocOut(destination + bytes, applyOutputMatrix(mpMixBuffer, chunk), chunk);
        done += chunk;
    }
    return bytes;
}
