// The driver's own work for one millisecond of audio at 96 kHz, 16 channels each way: the output
// mix of every client's ring with its clipping, the encoding of the mixed frames into packets, the
// decoding of the input packets and their delivery into the input ring. Timed with 1, 2 and 4
// clients, beside a memcpy of the same host samples (the input and each client's output).
#include "kernel/convert/dma_converter.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_file.h"
#include "kernel/streaming/kx_device_file.h"
#include "kxsim/world.h"
#include "shared/audio_sm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 96000;
constexpr uint32_t kChannels = 16;
constexpr uint32_t kFrames = kRate / 1000; // one millisecond
constexpr uint32_t kSamples = kFrames * kChannels;
constexpr uint32_t kEncodeSlot = 4; // 24-bit blocks of 16 channels, 10 frames a packet
constexpr uint32_t kDecodeSlot = 1; // 32-bit blocks of 16 channels, 8 frames a packet
constexpr uint32_t kEncodeFrames = 10;
constexpr uint32_t kDecodeFrames = 8;
constexpr uint32_t kPacketBytes = 512;

// One client with its handle's record, its file and its output ring, as an attach leaves them.
struct Client {
    KeFile* keFile = new KeFile;
    AudioSMClient* block =
        static_cast<AudioSMClient*>(ExAllocatePool(NonPagedPool, sizeof(AudioSMClient)));
    KxDeviceFile* file = nullptr;

    Client(KxDevice* device, std::mt19937& random)
    {
        keFile->init();
        std::memset(block, 0, sizeof(*block));
        file = new KxDeviceFile(device, keFile);
        KxStreamAttach mapOnly{};
        mapOnly.mClientBlock = reinterpret_cast<uint64_t>(block);
        file->attachStream(mapOnly, KernelMode);
        file->resetStream();
        for (int32_t& sample : block->mRing.mSamples)
            sample = static_cast<int32_t>(random()) >> 8;
        file->setReady(true);
    }
    ~Client()
    {
        file->destroy();
        keFile->term();
        delete keFile;
        ExFreePool(block);
    }
};

// The device, its clients, the packets and the input ring of one run.
struct Rig {
    kxsim::World world{1};
    KxDevice* device = new KxDevice(nullptr, nullptr, true);
    KeObjectList files;
    std::vector<std::unique_ptr<Client>> clients;
    std::unique_ptr<AudioSM> input = std::make_unique<AudioSM>();
    AudioRingGeometry inputShape{};
    alignas(16) int32_t mix[kSamples + kEncodeFrames * kChannels]{};
    alignas(16) int32_t decoded[kSamples]{};
    alignas(16) uint8_t outPackets[(kFrames / kEncodeFrames + 1) * kPacketBytes]{};
    alignas(16) uint8_t inPackets[kFrames / kDecodeFrames * kPacketBytes]{};
    uint32_t carried = 0;
    uint32_t position = 0;

    explicit Rig(int count)
    {
        StreamFormat& format = device->settings().format;
        format = {kRate, kChannels, kChannels, 24, 24, 0};
        std::mt19937 random(7);
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<Client>(device, random));
            files.add(clients.back()->file);
        }
        for (uint8_t& byte : inPackets)
            byte = static_cast<uint8_t>(random());
        inputShape = input->init(kChannels, kRate);
    }
    ~Rig()
    {
        files.clear();
        clients.clear();
        delete device;
    }

    // One millisecond: what the real-time pass does with the output and the input.
    void millisecond()
    {
        for (auto& client : clients)
            client->block->mRing.mWritePosition = position + kFrames * 8;
        device->mixOutFiles(files, mix, position, kFrames, kChannels, nullptr);
        for (uint32_t f = 0, p = 0; f < kFrames; f += kEncodeFrames, ++p) {
            DMAConverterArgs args{&mix[f * kChannels], &outPackets[p * kPacketBytes], &carried, {}};
            DMAConverterTable.slot[kEncodeSlot](&args);
        }
        for (uint32_t f = 0, p = 0; f < kFrames; f += kDecodeFrames, ++p) {
            DMAConverterArgs args{
                &inPackets[p * kPacketBytes], &decoded[f * kChannels], &carried, {}};
            DMAConverterTable.slot[kDecodeSlot](&args);
        }
        input->write(inputShape, decoded, kFrames, 0);
        position += kFrames;
    }
};

void runDriverWork(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)));
    selectDMAConverters(0);
    for (auto _ : state) {
        rig.millisecond();
        benchmark::ClobberMemory();
    }
}

// The host samples of the same millisecond, once each: the input and every client's output.
void runMemcpy(benchmark::State& state)
{
    const size_t bytes = size_t{kSamples} * sizeof(int32_t) * (1 + state.range(0));
    std::vector<uint8_t> source(bytes, 0x5A), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
}

// Prints, after the runs, each client count's work in memcpys and as a share of the frame, and
// how the work grew against the count.
class ShareReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                times_[run.run_name.str()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-8s %12s %12s %10s %12s %14s\n", "clients", "work (ns)", "memcpy (ns)",
                    "memcpys", "of 1 ms", "work / 1 client");
        double one = time("work", 1);
        for (int clients : {1, 2, 4}) {
            double work = time("work", clients);
            double copy = time("memcpy", clients);
            std::printf("%-8d %12.0f %12.0f %10.1f %11.2f%% %14.2f\n", clients, work, copy,
                        copy > 0 ? work / copy : 0, work / 1e6 * 100, one > 0 ? work / one : 0);
        }
    }

private:
    double time(const char* what, int clients)
    {
        for (const auto& [name, ns] : times_)
            if (name.starts_with(std::string(what) + "/" + std::to_string(clients)))
                return ns;
        return 0;
    }
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    for (int clients : {1, 2, 4}) {
        benchmark::RegisterBenchmark(("work/" + std::to_string(clients)).c_str(), runDriverWork)
            ->Arg(clients);
        benchmark::RegisterBenchmark(("memcpy/" + std::to_string(clients)).c_str(), runMemcpy)
            ->Arg(clients);
    }
    benchmark::Initialize(&argc, argv);
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
