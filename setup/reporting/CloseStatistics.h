// The close record of the final statistics, from the dialog's state.
#pragma once

#include <string>

#include "setup/run/InstallRun.h"
#include "stats/StatsRecords.h"

// The record the final document is built from: an empty close reason is
// "other", and "run_app" is the product-started flag unless the product was
// started by the run-after box.
CloseStatsInfo MakeCloseStatsInfo(const DialogCloseState& state);

// The close statistics' steps: the wait for the install-folder scan and for
// the run's user-profile fetch (one under way, or, when the run has no
// profile text, one of the close's own, which ends with the wait), then the
// final document's attempts with their pauses. Each attempt is one request
// (the profile is never fetched after the wait), which the statistics
// transport ends at its whole-request timeout.
constexpr unsigned kCloseScanWaitMs = 60 * 500;
constexpr int kCloseStatsAttempts = 10;
constexpr unsigned kCloseStatsPauseMs = 500;

// The longest the close statistics can take with a whole-request timeout of
// `requestTimeoutMs`: the wait, every attempt at that timeout and the pauses
// between the attempts (234.5 s with the default 20 s). It bounds the whole
// close, from the hidden window to the end of the dialog's threads: the
// run's other reports stop retrying when the close begins, and their last
// request ends within it.
constexpr unsigned long long CloseStatisticsBoundMs(long requestTimeoutMs) {
    return kCloseScanWaitMs + static_cast<unsigned long long>(kCloseStatsAttempts) * requestTimeoutMs +
           static_cast<unsigned long long>(kCloseStatsAttempts - 1) * kCloseStatsPauseMs;
}

// How long the close waits for the close statistics: their bound with the
// transport's present timeout, and a margin for the thread's start and end.
unsigned long long CloseStatisticsWaitMs();
