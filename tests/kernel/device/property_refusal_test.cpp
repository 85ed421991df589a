// Property requests as the control panel sends them: every refused argument answers its status
// and leaves the device, its settings and the registry as they were.
#include "tests/kernel/device/controls_fixture.h"
#include "tests/support/device.h"

#include <map>
#include <optional>

namespace {

using controls_test::ControlsClient;
using controls_test::kServiceKey;

// Expected status of the requests that are refused outright. Table rows that expect STATUS_SUCCESS
// cover requests which are ignored without an error.
constexpr NTSTATUS BAD = STATUS_INVALID_PARAMETER;

// The phono preamplifier: two codecs, vendor protocol.
const kxsim::devices::DeviceRow& phonoRow()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // for every test.
    static const kxsim::devices::DeviceRow row = controls_test::rowAs("vendor", 0x0A4A, 0x5B01);
    return row;
}

// One request and the status it must answer. A status of STATUS_SUCCESS does not mean that the
// request took effect: the same "nothing changed" checks apply to those rows.
struct Refusal {
    const char* what;
    uint32_t command;
    std::vector<uint32_t> words; // the payload's first words
    NTSTATUS status;
};

// Lays the words out in memory order and leaves four zero bytes behind them, so {1, 2} gives 12
// bytes and an empty list gives 4. The buffer is therefore never empty, even for a command without
// arguments.
std::vector<uint8_t> payloadOf(const std::vector<uint32_t>& words)
{
    // The vector value-initializes its bytes, which is what makes the trailing word zero.
    std::vector<uint8_t> bytes(words.size() * 4 + 4);
    if (!words.empty())
        std::memcpy(bytes.data(), words.data(), words.size() * 4);
    return bytes;
}

// The first word of a WM8776Request: codec and register.
uint32_t wm(uint16_t codec, uint16_t reg)
{
    // The codec fills the low half and the register the high half: wm(2, 7) is 0x00070002. The
    // register is widened before the shift so that the shift is done on an unsigned 32-bit value.
    return codec | uint32_t{reg} << 16;
}

// Each test starts with the phono row plugged in and a control handle open on it. snapshot() reads
// the state back through that same handle, so it can be taken before and after a batch of requests
// and compared by name.
class PropertyRefusal : public testing::Test {
protected:
    PropertyRefusal()
    {
        rig.plug(phonoRow());
        control = rig.open("\\CONTROL");
    }

    // What user mode and the device can see of the controls' state.
    std::map<std::string, std::vector<uint8_t>> snapshot()
    {
        // Keyed by a readable name, so a difference between two snapshots names the setting that
        // moved.
        std::map<std::string, std::vector<uint8_t>> seen;
        auto answer = [&](const std::string& name, uint32_t command,
                          std::vector<uint32_t> words = {}) {
            // Zeroed for each query, so bytes that an answer does not write compare equal between
            // two snapshots.
            OBXRequest record{};
            std::vector<uint8_t> bytes = payloadOf(words);
            rig.obx(control, command, bytes.data(), bytes.size(), &record);
            // The whole payload area is kept whatever the size of the request, because the answer
            // can be longer than the words that were sent.
            seen[name].assign(record.mPayload, record.mPayload + OBX_PAYLOAD_BYTES);
        };
        for (uint32_t command :
             {OBX_GetDigitalOutSelector, OBX_GetCPLDByte, OBX_GetCurrentFormat,
              OBX_GetPerformanceMode, OBX_GetClockSource, OBX_GetClockStatus, OBX_GetUSB1Mode,
              OBX_GetDigitalOutMode, OBX_GetLx5xData, OBX_GetBlubberData, OBX_GetControlMapping})
            answer("command " + std::to_string(command), command);
        // Rows 0 to 15 are the whole matrix; the refusals below use 16, the first index past it.
        for (uint32_t row = 0; row < 16; ++row)
            answer("mixer row " + std::to_string(row), OBX_GetMixerData, {row});
        for (uint32_t side = 0; side < 2; ++side)
            for (uint32_t index = 0; index < 32; ++index)
                answer("routing " + std::to_string(side) + "/" + std::to_string(index),
                       OBX_GetRoutingEntry, {side, index});
        // Two codecs with registers 0 to 23, so the refused codec 2 and register 24 are the first
        // values outside what is read here.
        for (uint16_t codec = 0; codec < 2; ++codec)
            for (uint16_t reg = 0; reg < 24; ++reg) {
                answer("codec " + std::to_string(codec) + "/" + std::to_string(reg),
                       OBX_GetWM8776Register, {wm(codec, reg)});
                // Codecs count from 0 in requests but from 1 in the registry: codec 0 is stored
                // under WM8776_1.
                std::string key =
                    std::string(kServiceKey) + "\\WM8776_" + std::to_string(codec + 1);
                std::optional<uint32_t> stored =
                    rig.world.registry().dword(key, std::to_string(reg));
                // The first byte tells a missing value from a stored zero: {0, 0, 0} against {1,
                // 0, 0}. The other two are the low bytes of the value, so a stored 600 (0x258)
                // would read {1, 0x58, 0x02}.
                seen["registry " + key + std::to_string(reg)] = {
                    static_cast<uint8_t>(stored.has_value()),
                    static_cast<uint8_t>(stored.value_or(0)),
                    static_cast<uint8_t>(stored.value_or(0) >> 8)};
            }
        return seen;
    }

    ControlsClient rig;
    HANDLE control = nullptr;
};

// All the requests run between two snapshots. The status, the returned record and the device's
// control log are checked after each one, the stored state once at the end.
TEST_F(PropertyRefusal, EveryRefusedArgumentChangesNothing)
{
    // A complete row request of 33 words: the row index, then 16 pairs of numerator and
    // denominator. Only the index is at fault for the refusal, since the test of the matrix shows
    // that such entries are clamped.
    std::vector<uint32_t> clampedRow{16};
    for (int i = 0; i < 16; ++i) {
        clampedRow.push_back(300); // out of range: would be clamped if it got that far
        clampedRow.push_back(0);
    }
    // Where an argument has a limit, the rows mostly take the first value past it, and some add
    // one far beyond, such as 0x80000000, which would be negative if it were read as signed.
    const Refusal refusals[] = {
        {"command 48", OBX_COMMAND_COUNT, {1, 1, 1}, BAD},
        {"command 0xFFFFFFFF", 0xFFFFFFFFu, {1}, BAD},
        {"owner, only per file", OBX_GetAudioSMOwner, {}, BAD},
        {"set owner, only per file", OBX_SetAudioSMOwner, {1, 2}, BAD},
        {"master file, only per file", OBX_GetMasterFile, {}, BAD},
        {"set master file, only per file", OBX_SetMasterFile, {1}, BAD},
        {"format index at the count", OBX_GetSupportedFormat, {32}, BAD},
        {"format index far out", OBX_GetSupportedFormat, {0x80000000u}, BAD},
        {"performance mode id 6", OBX_GetPerformanceModeId, {6}, BAD},
        {"performance mode name 0", OBX_GetPerformanceModeName, {0}, BAD},
        {"performance mode name 7", OBX_GetPerformanceModeName, {7}, BAD},
        {"performance mode 0", OBX_SetPerformanceMode, {0}, STATUS_SUCCESS},
        {"performance mode 7", OBX_SetPerformanceMode, {7}, STATUS_SUCCESS},
        {"capability 3", OBX_GetCapability, {3}, BAD},
        {"digital-out selector of another product", OBX_SetDigitalOutSelector, {1}, STATUS_SUCCESS},
        {"CPLD byte of another product", OBX_SetCPLDByte, {0x18}, STATUS_SUCCESS},
        {"codec 2", OBX_GetWM8776Register, {wm(2, 7)}, BAD},
        {"set codec 2", OBX_SetWM8776Register, {wm(2, 7), 5}, BAD},
        {"register 24", OBX_GetWM8776Register, {wm(0, 24)}, BAD},
        {"set register 24", OBX_SetWM8776Register, {wm(0, 24), 5}, BAD},
        {"set register never loaded", OBX_SetWM8776Register, {wm(0, 3), 5}, BAD},
        {"set value out of range", OBX_SetWM8776Register, {wm(0, 7), 600}, BAD},
        {"mixer row 16", OBX_GetMixerData, {16}, BAD},
        {"set mixer row 16", OBX_SetMixerData, clampedRow, BAD},
        {"set mixer row far out", OBX_SetMixerData, {0xFFFFFFFFu, 300, 0}, BAD},
    };
    std::map<std::string, std::vector<uint8_t>> before = snapshot();
    // The log is emptied after the snapshot, so that neither plugging in nor the snapshot's own
    // queries count against the first request.
    rig.model->clearControlLog();
    for (const Refusal& r : refusals) {
        std::vector<uint8_t> payload = payloadOf(r.words);
        OBXRequest record{};
        // EXPECT rather than ASSERT, so one wrong answer does not hide the results of the
        // remaining rows.
        EXPECT_EQ(rig.obx(control, r.command, payload.data(), payload.size(), &record), r.status)
            << r.what;
        // The reads of a mixer row and of a codec register are exempt from this comparison, as are
        // the rows that answer success. The comparison includes the zero word that payloadOf()
        // adds, so a write just past the arguments shows too.
        if (r.status == BAD && r.command != OBX_GetMixerData &&
            r.command != OBX_GetWM8776Register) {
            EXPECT_EQ(std::memcmp(record.mPayload, payload.data(), payload.size()), 0)
                << r.what << ": the record is left as it came";
        }
        EXPECT_TRUE(rig.model->controlLog().empty()) << r.what << ": nothing reached the device";
        // Emptied again so that a transfer caused by one request is not also blamed on the next.
        rig.model->clearControlLog();
    }
    std::map<std::string, std::vector<uint8_t>> after = snapshot();
    // A name missing from the second snapshot would give an empty vector here and so fail the
    // comparison.
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(after[name], bytes) << name;
    // The log lines tie three refusals to their own reason: codec 2, register 3 that was never
    // loaded, and the value 600, which is logged in hexadecimal as 258.
    EXPECT_TRUE(loggedLine(rig.world, "KxDevice::WM8776Set codec out of range 2"));
    EXPECT_TRUE(loggedLine(rig.world, "KxDevice::WM8776Set 0,3 - not loaded"));
    EXPECT_TRUE(loggedLine(rig.world, "KxDevice::WM8776Write value out of range 00000258"));
}

} // namespace
