// Extraction of many small entries into one folder: the zip reader against
// `unzip` and `7zz x`, on a throw-away machine. Each extraction goes to an
// empty folder; the three take turns --runs times (default 3), each keeps its
// best time, and every output is checked. Ends with one line of key=value
// fields:
//   entries reader_seconds unzip_seconds sevenzip_seconds
//   reader_time_ratio (ours / unzip) sevenzip_time_ratio (7zz / unzip)
//   goal_met: within 1.5x of unzip, and within 10 s whatever the count.
//   build/bench/zip_folder_bench [--entries 8000] [--runs 3]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/support/BenchTools.h"
#include "formats/zip/JUnzip.h"
#include "platform/base/Machine.h"
#include "tests/formats/zip/ZipTestTools.h"

namespace {

bool Fail(const char* what) {
    std::fprintf(stderr, "zip_folder_bench: %s\n", what);
    return false;
}

// The best of a tool's timed runs; one failed run fails the tool.
struct Best {
    double seconds = 0;
    bool timed = false;
    bool failed = false;
    void Take(double run) {
        if (run < 0) {
            failed = true;
        } else if (!timed || run < seconds) {
            seconds = run;
            timed = true;
        }
    }
};

std::size_t CountFiles(const std::string& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int entries = 8000;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    if (entries < 1 || runs < 1 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: zip_folder_bench [--entries 8000] [--runs 3]\n");
        return 2;
    }
    platform::ScopedMachine machine;
    const std::string folder = machine.Host(L"C:\\bench");
    std::filesystem::create_directories(folder);

    // Python writes the archive: past 65,535 entries it needs the 64-bit end
    // records, which our writer does not make.
    const char* kMakeArchive = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(int(sys.argv[2])):
        z.writestr("many/File%06d.txt" % i, "line %d\n" % i)
)";
    if (ziptest::Python(kMakeArchive, {folder + "/many.zip", std::to_string(entries)}).status != 0)
        return Fail("cannot make the archive (is python3 installed?)"), 1;

    const std::string ours = folder + "/ours-out";
    const std::string theirs = folder + "/unzip-out";
    const std::string sevens = folder + "/7zz-out";
    const std::string archive = ziptest::Quote(folder + "/many.zip");
    auto fresh = [](const std::string& out) {
        return [out] {
            std::filesystem::remove_all(out);
            std::filesystem::create_directories(out);
        };
    };
    // The tools take turns, so that a change of load on the machine falls on all three.
    Best reader;
    Best unzipped;
    Best sevenzip;
    for (int run = 0; run < runs; ++run) {
        reader.Take(bench::BestSeconds(
            1,
            [] {
                JUnzip unzip;
                return unzip.OpenFromFile(L"C:\\bench\\many.zip", nullptr) &&
                       unzip.SetBaseDir(L"C:\\bench\\ours-out") && unzip.UnzipAll();
            },
            fresh(ours)));
        unzipped.Take(bench::BestSeconds(
            1, [&] { return ziptest::Run("unzip -o -q " + archive + " -d " + ziptest::Quote(theirs)).status == 0; },
            fresh(theirs)));
        sevenzip.Take(bench::BestSeconds(
            1,
            [&] { return ziptest::Run("7zz x -y -bd -bso0 -o" + ziptest::Quote(sevens) + " " + archive).status == 0; },
            fresh(sevens)));
    }
    if (reader.failed) return Fail("the reader failed"), 1;
    if (unzipped.failed) return Fail("unzip failed (is Info-ZIP unzip installed?)"), 1;
    if (sevenzip.failed) return Fail("7zz failed (is Debian's 7zip installed?)"), 1;

    bool verified = CountFiles(ours + "/many") == static_cast<std::size_t>(entries) &&
                    CountFiles(theirs + "/many") == static_cast<std::size_t>(entries) &&
                    CountFiles(sevens + "/many") == static_cast<std::size_t>(entries);
    double ratio = reader.seconds / unzipped.seconds;
    bool goal = verified && ratio <= 1.5 && reader.seconds <= 10.0;
    bench::KeyValueLine()
        .Add("entries", static_cast<std::uint64_t>(entries))
        .Add("reader_seconds", reader.seconds, 3)
        .Add("unzip_seconds", unzipped.seconds, 3)
        .Add("sevenzip_seconds", sevenzip.seconds, 3)
        .Add("reader_time_ratio", ratio, 3)
        .Add("sevenzip_time_ratio", sevenzip.seconds / unzipped.seconds, 3)
        .Add("verified", verified ? "yes" : "no")
        .Add("goal_met", goal ? "yes" : "no")
        .Print();
    return verified ? 0 : 1;
}
