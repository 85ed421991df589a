// kx_bridge_server: a simulated machine with the kernel driver loaded and the class-compliant
// model plugged in, answering the device calls of one Windows host over loopback TCP.
// Usage: kx_bridge_server PORT_FILE
// It writes the port it listens on to PORT_FILE, serves one connection until the host finishes
// or leaves, then prints what reached the model, one "bridge: " line each, and ends. It gives up
// when no host connects or a request does not come within the time limits below.
#include "tests/wine/bridge/server_calls.h"
#include "tests/wine/bridge/server_model.h"

#include "demo/demo_machine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

namespace {

constexpr auto kConnectLimit = std::chrono::seconds(120);
constexpr auto kQuietLimit = std::chrono::seconds(60);
// While the host is busy on its side, the machine's own time goes on in small steps.
constexpr int kPollMs = 10;
constexpr uint64_t kIdleStepMs = 2;

using Clock = std::chrono::steady_clock;

int listenOnLoopback(uint16_t& port)
{
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(server, 1) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (server >= 0)
            close(server);
        return -1;
    }
    port = ntohs(address.sin_port);
    return server;
}

// Waits for `socket` to become readable, letting the machine run meanwhile.
bool waitReadable(int socket, kxsim::World& world, Clock::duration limit)
{
    Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
        pollfd wanted{socket, POLLIN, 0};
        int ready = poll(&wanted, 1, kPollMs);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
        world.runFor(kIdleStepMs);
    }
    return false;
}

bool readAll(int socket, void* data, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(data);
    while (size) {
        ssize_t got = recv(socket, bytes, size, 0);
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

bool writeAll(int socket, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size) {
        ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

bool reply(int socket, const bridge::Message& answer)
{
    auto size = static_cast<uint32_t>(answer.bytes().size());
    return writeAll(socket, &size, sizeof(size)) &&
           writeAll(socket, answer.bytes().data(), answer.bytes().size());
}

enum class Ending { Finished, Left, Quiet };

// One request after another until the host says it has finished.
Ending serve(int host, kxsim::World& world, bridge::ServerCalls& calls, unsigned& served)
{
    for (;;) {
        if (!waitReadable(host, world, kQuietLimit))
            return Ending::Quiet;
        uint32_t head[2];
        if (!readAll(host, head, sizeof(head)) || head[1] > bridge::kMaxMessageBytes)
            return Ending::Left;
        std::vector<uint8_t> payload(head[1]);
        if (!readAll(host, payload.data(), payload.size()))
            return Ending::Left;
        auto op = static_cast<bridge::Op>(head[0]);
        bridge::Message request(std::move(payload));
        ++served;
        if (op != bridge::Op::IoControl)
            std::fprintf(stderr, "bridge: call %s\n", bridge::opName(op));
        if (op == bridge::Op::Finish)
            return reply(host, bridge::Message{}) ? Ending::Finished : Ending::Left;
        if (!reply(host, calls.answer(op, request)))
            return Ending::Left;
    }
}

bool writePort(const char* file, uint16_t port)
{
    std::string temporary = std::string(file) + ".part";
    {
        std::ofstream out(temporary);
        out << port << '\n';
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), file) == 0;
}

int run(const char* portFile)
{
    kzx8demo::Machine machine(11);
    if (!machine.ready())
        return std::printf("bridge: FAILED %s\n", machine.error().c_str()), 1;
    auto model = std::make_shared<kxsim::devices::Device>(*kxsim::devices::findDeviceRow("class"));
    bridge::addFeatureUnits(*model);
    if (!machine.plug(model))
        return std::printf("bridge: FAILED the class model did not plug in\n"), 1;
    uint16_t port = 0;
    int server = listenOnLoopback(port);
    if (server < 0 || !writePort(portFile, port))
        return std::printf("bridge: FAILED cannot listen on the loopback address\n"), 1;
    std::printf("bridge: listening on 127.0.0.1:%u\n", port);
    std::fflush(stdout);
    int host = waitReadable(server, machine.world(), kConnectLimit)
                   ? accept(server, nullptr, nullptr)
                   : -1;
    close(server);
    if (host < 0)
        return std::printf("bridge: FAILED no host connected\n"), 1;
    size_t from = model->controlLog().size();
    bridge::ServerCalls calls;
    unsigned served = 0;
    Ending ending = serve(host, machine.world(), calls, served);
    close(host);
    calls.closeLeftovers();
    machine.world().runFor(100);
    // The kernel's debug output, for the log of a run that went wrong.
    for (const std::string& line : machine.world().log())
        std::fprintf(stderr, "kernel: %s%s", line.c_str(),
                     line.empty() || line.back() != '\n' ? "\n" : "");
    std::printf("bridge: served %u requests\n", served);
    for (const std::string& line : bridge::reportRequests(*model, from))
        std::printf("bridge: %s\n", line.c_str());
    if (ending != Ending::Finished)
        std::printf("bridge: FAILED %s\n",
                    ending == Ending::Quiet ? "the host went quiet" : "the host left unfinished");
    return ending == Ending::Finished ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kx_bridge_server PORT_FILE\n");
        return 2;
    }
    int status = run(argv[1]);
    std::fflush(stdout);
    return status;
}
