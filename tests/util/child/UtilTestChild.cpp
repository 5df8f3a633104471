// A small program of the utility library that tests start as a separate run.
//   randomid <out file>   writes one MakeRandomId text
//   print <text> <code>   writes the text to the standard output, "err" to
//                         the standard error, and exits with the code
//   sleep <ms>            sleeps, then exits with 0
//   log <path> <tag> <n> [option=value]...
//                         opens the install log at the Windows path and
//                         appends n entries "<tag> entry <i>", then exits with 0.
//                         Options: go=<host path> waits for that file first;
//                         size=<bytes> makes every entry "<tag> entry <i> xxx."
//                         of that length (at least), first=<bytes> the first
//                         one; free=<bytes> lets drive C fill from that many
//                         free bytes, refill=<bytes> gives it that many again
//                         before each later entry, and tight=1 a random count
//                         up to twice the entry's (with room for one last
//                         entry "<tag> done.")
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "platform/base/CodePages.h"
#include "platform/base/Machine.h"
#include "util/Log.h"
#include "util/SystemIdentity.h"

namespace {

int WriteLogEntries(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        const size_t equals = option.find('=');
        if (equals != std::string::npos) options[option.substr(0, equals)] = option.substr(equals + 1);
    }
    auto number = [&](const char* name) {
        return options.count(name) != 0 ? std::strtoull(options[name].c_str(), nullptr, 10) : 0;
    };
    if (options.count("go") != 0) {
        for (int i = 0; i < 4000 && !std::filesystem::exists(options["go"]); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::MachineProfile& profile = platform::Machine::Current().Profile();
    const bool tight = number("tight") != 0;
    if (options.count("free") != 0 || tight) {
        profile.drivesFill = true;
        profile.freeBytes[L'C'] = options.count("free") != 0 ? number("free") : 1u << 20;
    }
    GetLog()->Init(platform::Utf8ToUtf16(argv[2]).c_str());
    const int count = std::atoi(argv[4]);
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < count; ++i) {
        // With a size, "<tag> entry <i> xxx.": only a whole entry ends with the full stop.
        std::string text = std::string(argv[3]) + " entry " + std::to_string(i);
        const bool first = i == 0 && options.count("first") != 0;
        if (first || options.count("size") != 0) {
            const size_t size = first ? number("first") : number("size");
            text += " ";
            if (text.size() + 1 < size) text += std::string(size - text.size() - 1, 'x');
            text += ".";
        }
        if (i > 0 && options.count("refill") != 0) profile.freeBytes[L'C'] = number("refill");
        if (tight) profile.freeBytes[L'C'] = random() % (2 * (text.size() + 80));
        WriteLog("%s", text.c_str());
    }
    if (tight) {
        profile.freeBytes[L'C'] = 1u << 20;
        WriteLog("%s done.", argv[3]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "randomid" && argc >= 3) {
        std::ofstream out(argv[2], std::ios::binary);
        out << MakeRandomId();
        return out ? 0 : 1;
    }
    if (mode == "print" && argc >= 4) {
        std::printf("%s\n", argv[2]);
        std::fflush(stdout);
        std::fprintf(stderr, "err\n");
        return std::atoi(argv[3]);
    }
    if (mode == "sleep" && argc >= 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "log" && argc >= 5) return WriteLogEntries(argc, argv);
    return 100;
}
