// The user-profile answer's check on a reply just under the 1 MiB reply
// ceiling whose "data" holds, after many other members, many "update_time"
// members in mixed case: the stale ones are removed before the run's own is
// added. Prints the time of one check.
#include <benchmark/benchmark.h>

#include <string>

#include "stats/ProfileReply.h"

namespace {

std::string Reply() {
    constexpr std::size_t kLimit = 1024 * 1024 - 64;
    std::string data = R"({"api_version":1,"user_info":{"token_id":"t"})";
    const std::string filler = R"(,"m0000000":0)";
    const std::string stale[] = {R"(,"update_time":"2026-Jan-01")", R"(,"UPDATE_TIME":"2026-Jan-01")",
                                 R"(,"Update_Time":"2026-Jan-01")"};
    for (int i = 0; data.size() + filler.size() < kLimit / 2; ++i) {
        std::string member = filler;
        const std::string number = std::to_string(i);
        member.replace(10 - number.size(), number.size(), number);
        data += member;
    }
    for (std::size_t i = 0; data.size() + stale[0].size() + 32 < kLimit; ++i) data += stale[i % 3];
    return R"({"cscode":0,"data":)" + data + "}}";
}

void BM_ProfileReplyWithManyStaleDates(benchmark::State& state) {
    const std::string reply = Reply();
    const boost::gregorian::date today(2026, 12, 9);
    for (auto _ : state) {
        ProfileCheckResult result = EvaluateProfileReply(reply, "", today, false, nullptr);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}

}  // namespace

BENCHMARK(BM_ProfileReplyWithManyStaleDates)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
