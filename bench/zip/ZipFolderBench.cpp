// Extraction of many small entries into one folder: the zip reader against
// `unzip`, on a throw-away machine. Each extraction goes to an empty folder;
// each side runs --runs times (default 3) and keeps its best time, and both
// outputs are checked. Ends with one line of key=value fields:
//   entries reader_seconds unzip_seconds reader_time_ratio (ours / unzip)
//   goal_met: within 2x of unzip, and within 10 s whatever the count.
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
    double reader = bench::BestSeconds(
        runs,
        [] {
            JUnzip unzip;
            return unzip.OpenFromFile(L"C:\\bench\\many.zip", nullptr) && unzip.SetBaseDir(L"C:\\bench\\ours-out") &&
                   unzip.UnzipAll();
        },
        [&] {
            std::filesystem::remove_all(ours);
            std::filesystem::create_directories(ours);
        });
    double unzipped = bench::BestSeconds(
        runs,
        [&] {
            return ziptest::Run("unzip -o -q " + ziptest::Quote(folder + "/many.zip") + " -d " + ziptest::Quote(theirs))
                       .status == 0;
        },
        [&] { std::filesystem::remove_all(theirs); });
    if (reader < 0) return Fail("the reader failed"), 1;
    if (unzipped < 0) return Fail("unzip failed (is Info-ZIP unzip installed?)"), 1;

    bool verified = CountFiles(ours + "/many") == static_cast<std::size_t>(entries) &&
                    CountFiles(theirs + "/many") == static_cast<std::size_t>(entries);
    double ratio = reader / unzipped;
    bool goal = verified && ratio <= 2.0 && reader <= 10.0;
    bench::KeyValueLine()
        .Add("entries", static_cast<std::uint64_t>(entries))
        .Add("reader_seconds", reader, 3)
        .Add("unzip_seconds", unzipped, 3)
        .Add("reader_time_ratio", ratio, 3)
        .Add("verified", verified ? "yes" : "no")
        .Add("goal_met", goal ? "yes" : "no")
        .Print();
    return verified ? 0 : 1;
}
