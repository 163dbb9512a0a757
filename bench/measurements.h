#pragma once
// The benchmark's measurements, each against the simulated module on a pseudo-terminal; each adds
// its rows to the table.
#include <string>
#include <vector>

#include "bench/result_table.h"

namespace bench {

// ReadImage with the module pacing its bytes at 57,600 and 115,200 baud, against the line's
// limit; and the host's CPU time per transfer. The Windows backend's paced runs come from the
// files that the Windows program wrote under wine, one per rate.
void MeasurePacedImageTransfers(ResultTable& table,
                                const std::vector<std::string>& windowsPacedPaths);
// ReadFeatures and WriteFeatures of 512 bytes at both rates.
void MeasureTemplateTransfers(ResultTable& table);
// ReceiveFrameBody on a silent line: how far past its limit it returns, and the CPU it uses.
void MeasureSilentReceives(ResultTable& table);
// ReadImage with no pacing: the host's own per-byte cost. The Windows backend's figures come
// from a file that the Windows program wrote under wine, or are missing.
void MeasureUnpacedImageTransfers(ResultTable& table, const std::string& windowsResultPath);
// From the module's last reply of each flow to the flow's final event.
void MeasureOperationLatency(ResultTable& table);
// The simulated module's finger images: a finger's first capture and a later one.
void MeasureFingerImageGeneration(ResultTable& table);
// quorvel-cli list and backup of 100 of 1,000 slots at 57,600 baud, with the module's tables and
// without them, against the line's limit; and what the index table saves.
void MeasureLibraryBackup(ResultTable& table);
void MeasureLibraryRestore(ResultTable& table);
// quorvel-cli tap between the host and the module: a paced image at both rates against the
// line's limit, and the delay the tap adds to each frame.
void MeasureTapTransfers(ResultTable& table);
// quorvel-cli sniff on two lines: both fed at 115,200 baud at once, every byte heard and in order;
// and how close two frames on the two lines can come and still be put in order.
void MeasureListenerLines(ResultTable& table);
// A station of 8 units against one unit's check-up, both on paced modules.
void MeasureStationRuns(ResultTable& table);
// The record store's write of one unit's record: SQLite and PostgreSQL.
void MeasureRecordWrites(ResultTable& table);
// The campaign's impostor comparisons at both rates against the line's limit, and the line time of
// a plan of 30 fingers x 10 attempts.
void MeasureCampaignComparisons(ResultTable& table);

}  // namespace bench
