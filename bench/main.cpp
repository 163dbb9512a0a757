// quorvel-bench: measures the link against the simulated module on a pseudo-terminal and prints
// one markdown table, every figure beside its goal. A benchmark, not a test: nothing here fails a
// build, and it runs only when asked.
//   quorvel-bench [--windows-result FILE] [--windows-paced FILE]... [--only 1,2,...]
// FILE holds the totals that the Windows program wrote under wine (unpaced, or paced at one rate:
// --windows-paced may come once per rate); --only picks items by number.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bench/measurements.h"

namespace {

std::set<int> ParseItems(const char* list) {
    std::set<int> items;
    int number = 0;
    for (const char* at = list;; ++at) {
        if (*at >= '0' && *at <= '9') {
            number = number * 10 + (*at - '0');
            continue;
        }
        if (number > 0)
            items.insert(number);
        number = 0;
        if (!*at)
            return items;
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: quorvel-bench [--windows-result FILE] [--windows-paced FILE]... "
                 "[--only 1,2,...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string windowsResult;
    std::vector<std::string> windowsPaced;
    std::set<int> items = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--windows-result") == 0 && i + 1 < argc) {
            windowsResult = argv[++i];
        } else if (std::strcmp(argv[i], "--windows-paced") == 0 && i + 1 < argc) {
            windowsPaced.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            items = ParseItems(argv[++i]);
        } else {
            return Usage();
        }
    }

    bench::ResultTable table;
    // Progress goes to stderr so that stdout holds only the table.
    auto run = [&](int item, const char* what, auto measure) {
        if (!items.count(item))
            return;
        std::fprintf(stderr, "quorvel-bench: %d. %s\n", item, what);
        measure();
    };
    run(1, "paced image transfers",
        [&] { bench::MeasurePacedImageTransfers(table, windowsPaced); });
    run(2, "template transfers", [&] { bench::MeasureTemplateTransfers(table); });
    // Items 3 and 4 share the one 16-second silent receive.
    if (items.count(3) || items.count(4)) {
        std::fprintf(stderr, "quorvel-bench: 3, 4. silent receives (about 22 s)\n");
        bench::MeasureSilentReceives(table);
    }
    run(5, "unpaced image transfers",
        [&] { bench::MeasureUnpacedImageTransfers(table, windowsResult); });
    run(6, "operation latency", [&] { bench::MeasureOperationLatency(table); });
    run(7, "finger image generation", [&] { bench::MeasureFingerImageGeneration(table); });
    run(8, "library list, backup and restore (about 6 minutes)", [&] {
        bench::MeasureLibraryBackup(table);
        bench::MeasureLibraryRestore(table);
    });
    run(9, "the tap (about 40 s)", [&] { bench::MeasureTapTransfers(table); });
    run(10, "the listener (about 40 s)", [&] { bench::MeasureListenerLines(table); });
    run(11, "the station and its records (about 2 minutes)", [&] {
        bench::MeasureStationRuns(table);
        bench::MeasureRecordWrites(table);
    });
    run(12, "the campaign's comparisons (about 20 s)",
        [&] { bench::MeasureCampaignComparisons(table); });

    table.print(std::cout);
    int missed = table.missedGoals();
    std::fprintf(stderr, "quorvel-bench: %d goal%s missed\n", missed, missed == 1 ? "" : "s");
    return 0;
}
