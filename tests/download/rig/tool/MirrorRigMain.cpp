// mirror_rig: runs loopback mirrors serving a generated package until stdin
// closes (or --seconds pass) and writes the package's manifest.
//   mirror_rig --mirrors 5 --size 134217728 --rate 4194304 [--mirror-rates a,b,...]
//              [--fault stall@1:1048576 ...] [--prefix 127.0.0.] [--port 80]
//              [--manifest FILE] [--seconds N] [--file PACKAGE]
// (--file serves a real file's bytes in place of the generated package).
// At its end it prints what each mirror served and how it failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/download/rig/MirrorRig.h"

// Option values are read without checks: atoi, atof and strtoull give 0 for text that is not a
// number, and a rate of 0 means unlimited.
int main(int argc, char** argv) {
    int mirrors = 5;
    double rate = 0;
    std::vector<double> mirrorRates;
    // The package defaults to 16 MiB (16 × 1048576 = 16777216 bytes) generated from seed 1.
    rig::Content content{16 * 1048576ull, 1};
    std::vector<std::string> faults;
    rig::RigOptions options;
    options.addressPrefix = "127.0.0.";
    std::string manifestPath;
    int seconds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // next() consumes the following argument by advancing the loop's i. A flag given last with
        // no value exits with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value for %s\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--mirrors") mirrors = std::atoi(next().c_str());
        else if (arg == "--size") content.size = std::strtoull(next().c_str(), nullptr, 10);
        else if (arg == "--seed") content.seed = std::strtoull(next().c_str(), nullptr, 10);
        else if (arg == "--file") content = rig::Content::FromFile(next());
        else if (arg == "--rate") rate = std::atof(next().c_str());
        else if (arg == "--mirror-rates") {
            std::string list = next();
            // The loop runs while start <= size, so an empty field still yields an entry and atof
            // turns it into 0 (unlimited). For example, "4,,8" gives 4, 0 and 8, and "" gives a
            // single 0.
            for (size_t start = 0, comma; start <= list.size(); start = comma + 1) {
                comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                mirrorRates.push_back(std::atof(list.substr(start, comma - start).c_str()));
            }
        } else if (arg == "--fault") faults.push_back(next());
        else if (arg == "--prefix") options.addressPrefix = next();
        else if (arg == "--port") options.port = static_cast<unsigned short>(std::atoi(next().c_str()));
        else if (arg == "--manifest") manifestPath = next();
        else if (arg == "--seconds") seconds = std::atoi(next().c_str());
        else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    // There is one config per mirror. The flag answer and the mirror-wide rate keep their
    // MirrorConfig defaults.
    std::vector<rig::MirrorConfig> configs(static_cast<size_t>(mirrors));
    for (size_t i = 0; i < configs.size(); ++i)
        configs[i].connectionRate = i < mirrorRates.size() ? mirrorRates[i] : rate;
    for (const std::string& text : faults) {
        int mirror = 0;
        rig::Fault fault;
        // A fault that does not parse, or that names a mirror outside 0..mirrors-1, stops the tool
        // with status 2 before anything binds. Valid faults are appended to their mirror in
        // command-line order.
        if (!rig::ParseFault(text, &mirror, &fault) || mirror < 0 || mirror >= mirrors) {
            std::fprintf(stderr, "bad fault %s\n", text.c_str());
            return 2;
        }
        configs[static_cast<size_t>(mirror)].faults.push_back(fault);
    }
    rig::MirrorRig server(content);
    std::string error;
    // On failure nothing is printed to stdout; the reason, for example ListenError's text, goes to
    // stderr with exit status 1.
    if (!server.Start(configs, options, &error)) {
        std::fprintf(stderr, "cannot start the mirrors: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> urls;
    for (int i = 0; i < mirrors; ++i) urls.push_back(server.Url(i));
    // The URLs are printed one per line and flushed before the wait, so a process reading stdout
    // gets them while the mirrors are serving.
    for (const std::string& url : urls) std::printf("%s\n", url.c_str());
    if (!manifestPath.empty()) {
        std::ofstream out(manifestPath, std::ios::binary);
        // The manifest lists every mirror's URL for the same package.
        out << rig::GenerateManifest(content, urls);
    }
    std::fflush(stdout);
    // A positive --seconds gives a timed run. Otherwise the tool serves until one line, or end of
    // input, arrives on stdin.
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    } else {
        std::string line;
        std::getline(std::cin, line);
    }
    // Stop joins the server threads first, so the request logs read below are complete.
    server.Stop();
    // What each mirror did: "served <address> <bytes>", and "failed <address>
    // <how>" for one that failed its clients.
    for (int i = 0; i < mirrors; ++i) {
        // DescribeService sums the package bytes and words the failures from the records, and
        // "failed" is printed only when that text is non-empty.
        const rig::MirrorService service = rig::DescribeService(server.Requests(i));
        std::printf("served %s %llu\n", server.Address(i).c_str(), static_cast<unsigned long long>(service.bytes));
        if (!service.failures.empty())
            std::printf("failed %s %s\n", server.Address(i).c_str(), service.failures.c_str());
    }
    return 0;
}
