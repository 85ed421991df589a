// The class and vendor requests that the audio models answer.
#include "sim/devices/device_model.h"

namespace kxsim::devices {

namespace {
constexpr uint8_t kClass = 1;
constexpr uint8_t kVendor = 2;
constexpr uint8_t kRecipientMask = 0x1f;
constexpr uint8_t kToEndpoint = 2;
constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;
constexpr uint16_t kSamplingFrequencyControl = 0x0100;
constexpr uint16_t kRateBytes = 3;
constexpr uint32_t kDefaultRate = 48000;

bool isAudioModel(Behaviour behaviour)
{
    return behaviour == Behaviour::ClassAudio || behaviour == Behaviour::VendorProtocol;
}
} // namespace

ControlReply Device::classOrVendorRequest(const SetupPacket& setup,
                                          std::span<const uint8_t> outData)
{
    if (setup.type() == kClass && isAudioModel(mRow.behaviour) &&
        (setup.requestType & kRecipientMask) == kToEndpoint &&
        setup.value == kSamplingFrequencyControl)
        return samplingFrequency(setup, outData);
    std::vector<uint8_t> reply;
    bool selectorWritten = false;
    if (setup.type() == kVendor && mPanel &&
        mPanel->vendorRequest(setup.request, setup.isIn(), setup.value, setup.index, reply,
                              selectorWritten)) {
        if (selectorWritten)
            followPanelLayout();
        return {Handshake::Ack, reply};
    }
    if (setup.type() == kVendor && mBulkAudio &&
        mBulkAudio->vendorRequest(setup.request, setup.isIn(), setup.value, reply))
        return {Handshake::Ack, reply};
    if (setup.type() == kVendor && mRow.behaviour == Behaviour::VendorProtocol) {
        if (setup.isIn())
            return {Handshake::Ack, std::vector<uint8_t>(setup.length, 0)};
        return {};
    }
    return {Handshake::Stall, {}};
}

// Three bytes, little-endian, per isochronous endpoint; a rate set is the clock's rate.
ControlReply Device::samplingFrequency(const SetupPacket& setup, std::span<const uint8_t> outData)
{
    uint8_t endpoint = static_cast<uint8_t>(setup.index);
    bool bulkAudio = mBulkAudio && mBulkAudio->handles(endpoint);
    if ((!isochronousEndpoint(endpoint) && !bulkAudio) || setup.length < kRateBytes)
        return {Handshake::Stall, {}};
    if (setup.request == kSetCur && setup.isIn() == false && outData.size() >= kRateBytes) {
        uint32_t rate = outData[0] | outData[1] << 8 | outData[2] << 16;
        mEndpointRates[endpoint] = rate;
        mClock.setRate(rate);
        return {};
    }
    if (setup.request == kGetCur && setup.isIn()) {
        auto found = mEndpointRates.find(endpoint);
        uint32_t rate = found == mEndpointRates.end() ? kDefaultRate : found->second;
        return {Handshake::Ack,
                {static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
                 static_cast<uint8_t>(rate >> 16)}};
    }
    return {Handshake::Stall, {}};
}

} // namespace kxsim::devices
