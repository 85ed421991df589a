// The output matrix's entries kept in their ranges, and the device data block.
#include "kernel/device/mixer_matrix.h"

#include "kernel/device/device_controls.h"

void MixerEntry::clamp()
{
    if (mDenominator <= 0)
        mDenominator = 1;
    else if (mDenominator > kMixerDenominatorMax)
        mDenominator = kMixerDenominatorMax;
    if (mNumerator < 0)
        mNumerator = 0;
    else if (mNumerator > kMixerNumeratorMax)
        mNumerator = kMixerNumeratorMax;
}

void MixerEntry::init(bool unity)
{
    mNumerator = unity ? 1 : 0;
    mDenominator = 1;
}

void MixerMatrix::clampRow(ULONG row)
{
    for (MixerEntry& entry : mRows[row])
        entry.clamp();
}

void MixerMatrix::clamp()
{
    for (ULONG row = 0; row < kMixerMatrixSize; ++row)
        clampRow(row);
}

void MixerMatrix::initRow(ULONG row)
{
    for (ULONG column = 0; column < kMixerMatrixSize; ++column)
        mRows[row][column].init(column == row);
}

void MixerMatrix::setIdentity()
{
    for (ULONG row = 0; row < kMixerMatrixSize; ++row)
        initRow(row);
}

void MixerMatrix::checkRequest(OBXMixerRowPayload& payload)
{
    if (payload.mChannel >= kMixerMatrixSize)
        payload.mChannel = kMixerMatrixSize - 1;
    for (OBXMixerEntry& raw : payload.mRow) {
        MixerEntry entry{raw.mNumerator, raw.mDenominator};
        entry.clamp();
        raw.mNumerator = entry.mNumerator;
        raw.mDenominator = entry.mDenominator;
    }
}

void BlubberData::clear()
{
    RtlZeroMemory(mBytes, sizeof(mBytes));
}
