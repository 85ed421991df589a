// kzx8-demo: the KZX-8 drivers played through on a simulated machine, one line for each model.
#include "demo/demo_options.h"
#include "demo/model_run.h"

#include "kxsim/world.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kPassed = 0, kErrors = 1, kUsage = 2;

void printLog(const kzx8demo::Options& options, const std::vector<std::string>& lines)
{
    if (!options.log)
        return;
    // A line that already ends in a newline gets no second one. The empty test comes first because
    // back() needs at least one character.
    for (const std::string& line : lines)
        std::printf("    %s%s", line.c_str(), line.empty() || line.back() != '\n' ? "\n" : "");
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kzx8demo;
    kzx8demo::Parsed parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "kzx8-demo: %s\n", parsed.error.c_str());
        return kUsage;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(usageText(), stdout);
        return kPassed;
    }
    // Both lists outlive the loop: one is static, the other belongs to `parsed`.
    const std::vector<std::string>& models =
        options.devices.empty() ? modelNames() : options.devices;
    int status = kPassed;
    for (const std::string& model : models) {
        ModelResult result = runModel(options, model);
        std::printf("%s\n", describe(result).c_str());
        // Flushed so that a model's line shows before the next run starts, even through a pipe.
        std::fflush(stdout);
        printLog(options, result.log);
        // A lacking rate outranks other errors and, once set, is not replaced, since kErrors is
        // stored just over kPassed. The remaining models still run.
        if (result.rateLacking)
            status = kUsage;
        else if (!result.passed() && status == kPassed)
            status = kErrors;
    }
    return status;
}
