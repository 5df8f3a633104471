// Extraction of many small entries into one folder: the zip reader against
// `unzip` and `7zz x`, on a throw-away machine. Each extraction goes to an
// empty folder; the three take turns --runs times (default 5), the one that
// goes first changing from round to round, so that a change of load on the
// machine falls on all three. Each tool's time is the median of its runs, and
// every output is checked. Ends with one line of key=value fields:
//   entries runs reader_seconds unzip_seconds sevenzip_seconds (medians)
//   reader_time_ratio (ours / unzip) sevenzip_time_ratio (7zz / unzip)
//   reader_ratio_min reader_ratio_max: the spread of the per-round ratios
//   goal_met: within 1.5x of unzip, and within 10 s whatever the count.
//   build/bench/zip_folder_bench [--entries 8000] [--runs 5]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/BenchTools.h"
#include "formats/zip/JUnzip.h"
#include "platform/base/Machine.h"
#include "tests/formats/zip/ZipTestTools.h"

namespace {

bool Fail(const char* what) {
    std::fprintf(stderr, "zip_folder_bench: %s\n", what);
    return false;
}

// A tool's timed runs; one failed run fails the tool.
struct Runs {
    std::vector<double> seconds;
    bool failed = false;
    void Take(double run) {
        if (run < 0) failed = true;
        else seconds.push_back(run);
    }
    double Median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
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
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    if (entries < 1 || runs < 1 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: zip_folder_bench [--entries 8000] [--runs 5]\n");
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
    struct Tool {
        Runs runs;
        std::function<bool()> run;
        std::function<void()> prepare;
    };
    Tool tools[] = {
        {{},
         [] {
             JUnzip unzip;
             return unzip.OpenFromFile(L"C:\\bench\\many.zip", nullptr) && unzip.SetBaseDir(L"C:\\bench\\ours-out") &&
                    unzip.UnzipAll();
         },
         fresh(ours)},
        {{},
         [&] { return ziptest::Run("unzip -o -q " + archive + " -d " + ziptest::Quote(theirs)).status == 0; },
         fresh(theirs)},
        {{},
         [&] { return ziptest::Run("7zz x -y -bd -bso0 -o" + ziptest::Quote(sevens) + " " + archive).status == 0; },
         fresh(sevens)},
    };
    constexpr int kTools = 3;
    // The tools take turns, and the one that starts a round moves on each
    // round: a change of load on the machine falls on all three.
    for (int round = 0; round < runs; ++round) {
        for (int turn = 0; turn < kTools; ++turn) {
            Tool& tool = tools[(round + turn) % kTools];
            tool.runs.Take(bench::BestSeconds(1, tool.run, tool.prepare));
        }
    }
    const Runs& reader = tools[0].runs;
    const Runs& unzipped = tools[1].runs;
    const Runs& sevenzip = tools[2].runs;
    if (reader.failed) return Fail("the reader failed"), 1;
    if (unzipped.failed) return Fail("unzip failed (is Info-ZIP unzip installed?)"), 1;
    if (sevenzip.failed) return Fail("7zz failed (is Debian's 7zip installed?)"), 1;

    bool verified = CountFiles(ours + "/many") == static_cast<std::size_t>(entries) &&
                    CountFiles(theirs + "/many") == static_cast<std::size_t>(entries) &&
                    CountFiles(sevens + "/many") == static_cast<std::size_t>(entries);
    double ratio = reader.Median() / unzipped.Median();
    double lowest = 1e30;
    double highest = 0;
    for (int round = 0; round < runs; ++round) {
        double each = reader.seconds[round] / unzipped.seconds[round];
        lowest = std::min(lowest, each);
        highest = std::max(highest, each);
    }
    bool goal = verified && ratio <= 1.5 && reader.Median() <= 10.0;
    bench::KeyValueLine()
        .Add("entries", static_cast<std::uint64_t>(entries))
        .Add("runs", static_cast<std::uint64_t>(runs))
        .Add("reader_seconds", reader.Median(), 3)
        .Add("unzip_seconds", unzipped.Median(), 3)
        .Add("sevenzip_seconds", sevenzip.Median(), 3)
        .Add("reader_time_ratio", ratio, 3)
        .Add("reader_ratio_min", lowest, 3)
        .Add("reader_ratio_max", highest, 3)
        .Add("sevenzip_time_ratio", sevenzip.Median() / unzipped.Median(), 3)
        .Add("verified", verified ? "yes" : "no")
        .Add("goal_met", goal ? "yes" : "no")
        .Print();
    return verified ? 0 : 1;
}
