// The close record of the final statistics and the close's wait.
#include "setup/reporting/CloseStatistics.h"

#include "stats/StatsTransport.h"

// With a 20000 ms request timeout the bound is 30000 + 10 × 20000 + 9 × 500 = 234500 ms, so the
// close waits 239500 ms.
unsigned long long CloseStatisticsWaitMs() {
    return CloseStatisticsBoundMs(GetStatsTransportSettings().totalTimeoutMs) + 5000;
}

CloseStatsInfo MakeCloseStatsInfo(const DialogCloseState& state) {
    CloseStatsInfo info;
    info.downloadEnded = state.downloadDone;
    info.autoInstall = state.autoStarted;
    // run_app and auto_run_app are never both true: when the run-after box started the product,
    // only autoRunApp reports it, and runApp is false whatever productStarted says.
    info.runApp = state.runAfter ? false : state.productStarted;
    info.changeInstallPath = state.pathChanged;
    info.addPlan = state.joinBox;
    info.createDesktop = state.desktopBox;
    info.autoRunApp = state.runAfter;
    info.pageOpenResult = state.pageOpenResult;
    info.closeReason = state.closeReason.empty() ? "other" : state.closeReason;
    info.elevationAsked = state.elevationAsked;
    info.continueChosen = state.continueChosen;
    info.processStarted = state.processStarted;
    info.callReturned = state.callReturned;
    info.elevationDeclined = state.elevationDeclined;
    return info;
}
