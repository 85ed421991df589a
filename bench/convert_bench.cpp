// Times every bulk converter of every set against its portable twin and a 512-byte memcpy, and
// sums the ratios up at the end.

#include "kernel/convert/dma_converter.h"
#include "kernel/convert/riaa_filter.h"
#include "kxsim/world.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Takes a copy of the converter table for each of three selections, registers the filled slots as
// benchmarks behind a memcpy, and prints ratios after the runs. The benchmark name links the two
// halves: main builds it from slot, slot name and set name, and RatioReporter::Finalize rebuilds
// the same string to look the time up. The converters all work on one shared pair of buffers, so
// they see the same source bytes.
struct Set {
    const char* name;
    DMAConverterSet table;
};

std::vector<Set> converterSets()
{
    std::vector<Set> sets;
    // Cleared first, so that a slot the selection doesn't fill stays null, which main skips.
    DMAConverterTable = {};
    selectDMAConverters(1);
    // Stores a copy, because the next selection writes to the same global table.
    sets.push_back({"Generic", DMAConverterTable});
    DMAConverterTable = {};
    selectDMAConverters(2);
    sets.push_back({"X64", DMAConverterTable});
    selectDMAConverters(0);
    sets.push_back({"SSE", DMAConverterTable});
    return sets;
}

std::string slotName(uint32_t slot)
{
    static const char* const blocks[] = {"dmaDecodePcm32Block_8ch",  "dmaDecodePcm32Block_16ch",
                                         "dmaDecodePcm32Block_32ch", "dmaEncodePcm24Block_8ch",
                                         "dmaEncodePcm24Block_16ch", "dmaEncodePcm24Block_32ch"};
    if (slot < 6)
        return blocks[slot];
    // Slots 6 to 13 stand for 2 to 16 channels in steps of two: slot 6 gives 2 * (6 - 5) = 2.
    if (slot < 14)
        return "dmaDecodeBitSliced8_" + std::to_string(2 * (slot - 5)) + "ch";
    // The same formula runs on without a break: slot 14 gives 18 channels and slot 21 gives 32.
    if (slot < 22)
        return "dmaDecodeBitSliced16_" + std::to_string(2 * (slot - 5)) + "ch";
    // The channel count starts again at 2 with slot 22 and reaches 16 at slot 29.
    if (slot < 30)
        return "dmaEncodeBitSliced8_" + std::to_string(2 * (slot - 21)) + "ch";
    if (slot < 34)
        return "dmaEncodeBitSliced8_8to10chPair" + std::to_string(slot - 30);
    return "dmaEncodeBitSliced8_10chSkewed";
}

// Big enough for either direction: 512 packet bytes, up to 160 host samples.
struct Buffers {
    alignas(16) uint8_t source[1024];
    alignas(16) uint8_t destination[1024];
    uint32_t carried = 0;
};

Buffers& buffers()
{
    // Filled once with a fixed seed, so that repeated runs convert the same bytes.
    static Buffers b = [] {
        Buffers init{};
        std::mt19937 random(1);
        for (auto& byte : init.source)
            byte = uint8_t(random());
        return init;
    }();
    return b;
}

void runConverter(benchmark::State& state, DMAConverterFunc convert)
{
    Buffers& b = buffers();
    // The carried word is shared too: what one call leaves there, the next one finds, across
    // benchmarks as well.
    DMAConverterArgs args{b.source, b.destination, &b.carried, {}};
    for (auto _ : state) {
        // Uses the result and treats memory as read, so the compiler can't drop the conversion or
        // its writes.
        benchmark::DoNotOptimize(convert(&args));
        benchmark::ClobberMemory();
    }
}

void runMemcpy(benchmark::State& state)
{
    Buffers& b = buffers();
    for (auto _ : state) {
        std::memcpy(b.destination, b.source, 512);
        benchmark::ClobberMemory();
    }
}

// 256 stereo frames in place, the filter running at twice the rate. Its set-up logs, so it needs
// the simulated machine.
void runRiaa(benchmark::State& state)
{
    kxsim::World world;
    static TgQuadPoleFilterData filter;
    alignas(16) static int32_t frames[512];
    TgQuadPoleFilterFunction run = TgQuadPoleFilterData::createRIAA(&filter, 48000, 2, true);
    for (auto _ : state) {
        // Set again in each pass, so that it starts at the same frames whatever the last run left
        // in these fields.
        filter.input = filter.output = frames;
        // Counts samples, not frames: 256 frames of 2 channels.
        filter.count = 512;
        run(&filter);
        benchmark::ClobberMemory();
    }
}

// Collects the processor times and prints, per slot, each set's speed-up over the portable member
// and the times in units of the memcpy timed just before them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions, the median stands for the benchmark.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // The plain function name is the key, without suffixes such as a repetition count. The
            // aggregates are reported after the single runs, so the median overwrites their times.
            if (run.run_type == Run::RT_Iteration || median)
                times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %10s %10s %10s %10s\n", "slot", "X64 speed", "SSE speed", "SSE/memcpy",
                    "Gen/memcpy");
        // Starts at 6 because main registers the slots below it for the first set alone, which
        // leaves nothing to compare.
        for (uint32_t slot = 6; slot < DMA_CONVERTER_SLOTS; slot++) {
            std::string name = std::to_string(slot) + "/" + slotName(slot);
            double copy = times_[std::to_string(slot) + "/memcpy512"];
            double generic = times_[name + "_Generic"];
            // Asks with count first, as the X64 set may lack this slot; its column then shows 0.0.
            double x64 = times_.count(name + "_X64") ? times_[name + "_X64"] : 0;
            double sse = times_[name + "_SSE"];
            // With 400 ns for Generic, 50 for SSE and 10 for the memcpy, the SSE columns show 8.0
            // and 5.00 and the last one 40.0.
            std::printf("%-40s %10.1f %10.1f %10.2f %10.1f\n", name.c_str(),
                        x64 ? generic / x64 : 0.0, generic / sse, sse / copy, generic / copy);
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<Set> sets = converterSets();
    for (uint32_t slot = 0; slot < DMA_CONVERTER_SLOTS; slot++) {
        // One memcpy per slot, registered ahead of its converters, so that both are timed under
        // similar conditions.
        benchmark::RegisterBenchmark((std::to_string(slot) + "/memcpy512").c_str(), runMemcpy);
        for (const Set& set : sets) {
            DMAConverterFunc convert = set.table.slot[slot];
            // Below slot 6 only the first set is timed. Comparing name pointers is enough here, as
            // the copied tables keep the pointer they were given.
            bool own = slot >= 6 || set.name == sets[0].name;
            if (!convert || !own)
                continue;
            // Must stay in step with the names built in Finalize, or the lookups there find no
            // time.
            std::string name = std::to_string(slot) + "/" + slotName(slot) + "_" + set.name;
            benchmark::RegisterBenchmark(name.c_str(), runConverter, convert);
        }
    }
    // Appears in the normal console output only; the ratio table doesn't read it.
    benchmark::RegisterBenchmark("riaa_48k_upsampling_256frames", runRiaa);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
