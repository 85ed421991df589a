/*
 * Turns the command line into Options and holds the model names and the help text. parseOptions()
 * passes its index to option(), which handles one option, steps over its value and answers an
 * empty string or an error text; the first error ends the loop. Values are applied as they are
 * read, so a repeated option overwrites the earlier one, except that --device collects names.
 * Options read before an error remain in the result, so callers have to look at the error first.
 */
#include "demo/demo_options.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace kzx8demo {

namespace {

bool toNumber(const std::string& text, uint64_t& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12x" fails. For an unsigned value from_chars takes no
    // sign or leading space and reports overflow, so "-1" and numbers beyond 64 bits fail too.
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// Reads a number option into `apply`; answers what is wrong, or "".
std::string number(const std::string& name, const std::string& text, uint64_t low, uint64_t high,
                   const std::function<void(uint64_t)>& apply)
{
    uint64_t value = 0;
    // The range is tested before `apply` runs, so the callers' casts to uint32_t lose nothing; the
    // seed takes the full range but is stored in 64 bits.
    if (!toNumber(text, value) || value < low || value > high)
        return name + " wants a number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not \"" + text + "\"";
    apply(value);
    return {};
}

std::string device(Options& options, const std::string& name)
{
    if (name == "all") {
        // An empty list stands for the default models. Order matters: "--device q48 --device all"
        // plays them all, while the reverse order plays q48 alone.
        options.devices.clear();
        return {};
    }
    if (!isKnownModel(name))
        return "no model is called \"" + name + "\" (see --help)";
    // Repeats are kept, so a model named twice is played twice.
    options.devices.push_back(name);
    return {};
}

// Answers what is wrong with the option at arguments[i] and its value, or "".
std::string option(Options& o, const std::vector<std::string>& arguments, size_t& i)
{
    const std::string& name = arguments[i];
    // The comma sets the flag and answers "no error". Parsing goes on, so a bad option after
    // --help is still reported.
    if (name == "--help" || name == "-h")
        return o.help = true, std::string{};
    if (name == "--log")
        return o.log = true, std::string{};
    static const char* const kValued[] = {"--device",  "--rate", "--mode",
                                          "--seconds", "--seed", "--stall"};
    // Tested before the value is looked for, so an unknown option at the end is called unknown,
    // not short of a value.
    if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued))
        return "unknown option \"" + name + "\" (see --help)";
    if (i + 1 >= arguments.size())
        return name + " wants a value";
    // Moves the caller's index onto the value, and the loop's own step then goes past it: with
    // --rate at 0 and its value at 1, reading resumes at 2. `name` still refers to the option
    // itself.
    const std::string& value = arguments[++i];
    if (name == "--device")
        return device(o, value);
    if (name == "--rate")
        return number(name, value, 8000, 384000, [&](uint64_t v) { o.rate = uint32_t(v); });
    if (name == "--mode")
        return number(name, value, 1, 6, [&](uint64_t v) { o.mode = uint32_t(v); });
    if (name == "--seconds")
        return number(name, value, 1, 86400, [&](uint64_t v) { o.seconds = uint32_t(v); });
    if (name == "--seed")
        return number(name, value, 0, UINT64_MAX, [&](uint64_t v) { o.seed = v; });
    // Just --stall is left, as kValued lets no other name through. A new option with a value needs
    // an entry there and its own test above this line.
    return number(name, value, 1, 10000, [&](uint64_t v) { o.stallMs = uint32_t(v); });
}

} // namespace

Parsed parseOptions(const std::vector<std::string>& arguments)
{
    Parsed parsed;
    for (size_t i = 0; i < arguments.size() && parsed.error.empty(); ++i)
        parsed.error = option(parsed.options, arguments, i);
    return parsed;
}

const std::vector<std::string>& modelNames()
{
    static const std::vector<std::string> names = {
        "class", "out-only", "in-only", "callback", "mixed", "lx50", "bulk", "bulk-wide", "q48"};
    return names;
}

// The class model plays with its USB-MIDI interface, so that MIDI goes round while the audio runs.
std::string deviceRowOf(const std::string& model)
{
    return model == "class" ? "class-midi" : model;
}

bool isKnownModel(const std::string& name)
{
    const auto& names = modelNames();
    // "vendor" is not in modelNames(), so it plays when asked for by name but not by default.
    return name == "vendor" || std::find(names.begin(), names.end(), name) != names.end();
}

const char* usageText()
{
    // Names, ranges and defaults are written out by hand here, so a change to option(),
    // modelNames() or Options has to be repeated in this text.
    return "usage: kzx8-demo [options]\n"
           "Plays a test signal through the KZX-8 drivers on a simulated machine, one model at a\n"
           "time: the kernel driver is loaded, the device plugged in, the ASIO driver made "
           "through\n"
           "its class factory; what the device played and what came back are checked.\n"
           "\n"
           "  --device NAME  class, out-only, in-only, callback, mixed, lx50, bulk, bulk-wide,\n"
           "                 q48, vendor or all (the default: every one but vendor);\n"
           "                 may be given more than once\n"
           "  --rate HZ      the sample rate; the device's own when absent\n"
           "  --mode 1..6    the performance mode (highspeed .. relaxed)\n"
           "  --seconds N    seconds of audio per model, in virtual time (default 2)\n"
           "  --seed N       the simulated machine's seed (default 1)\n"
           "  --stall MS     the host stalls once for MS milliseconds, to show a dropout\n"
           "  --log          print the machine's debug output after each model\n"
           "  --help         this text\n"
           "\n"
           "Exit status: 0 when audio was checked without an error, 1 when an error was seen,\n"
           "2 for a bad option or a rate that a device lacks.\n";
}

} // namespace kzx8demo
