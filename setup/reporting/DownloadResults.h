// The download's results as the install report takes them
// (DownloadResultInfo), gathered from the engine after its end.
#pragma once

#include "download/IDownloader.h"
#include "stats/StatsRecords.h"

// Every mirror, the used mirrors with their summaries and switch reasons,
// the CDN summary and the outcome.
DownloadResultInfo CollectDownloadResults(IDownloader& engine);
