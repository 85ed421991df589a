// The serial words of the codec of the one small-family product with a parameter block: each
// register write is clocked out bit by bit in the control bytes of the OUT packets.
#pragma once

#include "platform/kernel.h"
#include "shared/kernel/ke_object.h"

inline constexpr ULONG kSerialBufferBytes = 1024;

// (context, bytes, count); true on success.
using SerialOutput = bool (*)(void* context, const UCHAR* bytes, ULONG count);

// The pool allocation base gives the virtual destructor the kernel's own delete.
class SerialByteBuffer : public KxPoolObject {
public:
    SerialByteBuffer() = default;
    virtual ~SerialByteBuffer();

    bool begin();
    bool push(UCHAR byte);
    void commit();
    bool flush();
    void setOutput(SerialOutput output, void* context);
    void setHold(bool hold) { mbHold = hold; }
    ULONG committedLength() const { return mCommitted; }
    const UCHAR* data() const { return mData; }

private:
    ULONG mCommitted = 0;
    UCHAR mData[kSerialBufferBytes] = {};
    BOOLEAN mbHold = FALSE; // without an output, a flush keeps the bytes
    void* mpOutputContext = nullptr;
    SerialOutput mOutput = nullptr;
    ULONG mWorking = 0; // kSerialBufferBytes after a commit
};

// Channel 0 is left, 1 right; the force flag writes an unchanged value too.
class CodecSerialWriter : public SerialByteBuffer {
public:
    CodecSerialWriter() = default;
    ~CodecSerialWriter() override = default;

    bool writeRegister(UCHAR reg, UCHAR value);
    bool setOutputMute(ULONG channel, bool mute, bool force);
    bool setInputMute(ULONG channel, bool mute, bool force);
    bool setOutputVolume(ULONG channel, UCHAR volume, bool force);
    bool setInputVolume(ULONG channel, UCHAR volume, bool force);
    bool setPort(UCHAR port, bool force);

private:
    UCHAR mOutputMute[2] = {};
    UCHAR mInputMute[2] = {};
    UCHAR mOutputVolume[2] = {127, 127};
    UCHAR mInputVolume[2] = {127, 127};
    UCHAR mSelect = 0; // the input port in the low five bits
};
