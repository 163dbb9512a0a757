/*
 * Runs the fault matrix for one command at a time. RunRow builds a RowRunner that owns a simulated
 * module and opens port 3 on its device. It then runs the no-fault baseline and one cell per fault
 * column, in AllColumns order, all on the same port and module. Each cell restores the buffers and
 * library with Prepare, arms one one-shot fault and times the call on an accelerated tick counter.
 * It then checks what a transfer left, waits until the line is quiet and confirms that
 * VerifyPassword still answers 0. ExpectedFor gives each command and fault pair its status and
 * timing class, Problems compares a cell with it, and Table prints every cell as markdown.
 */
#include "tests/reliability/fault_matrix.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "commands/bulk_transfers.h"
#include "commands/command_set.h"
#include "commands/module_commands.h"
#include "commands/module_tables.h"
#include "link/module_port.h"
#include "link/port_access.h"
#include "link/port_device_path.h"
#include "link/tick_counter.h"
#include "sim/fingers/finger_image.h"
#include "sim/module_server.h"
#include "tests/support/fake_ticks.h"

namespace fault_matrix {
namespace {

using sim::FaultKind;

// PORT is the port bound to the simulator's device. STORED_SLOT is the page that Prepare stores
// to, and the page that SearchTemplates and ReadIndexTable must report. DELETED_SLOT is the page
// that DeleteTemplates removes. FINGER is placed on the simulated sensor once, in Start.
enum { PORT = 3, STORED_SLOT = 5, DELETED_SLOT = 7, FINGER = 1 };
// These sentinels are written before a transfer so the check can tell whether the command wrote a
// length or pixel count at all. When the transfer must not complete, the value has to still be the
// sentinel afterwards.
enum : int { LENGTH_UNTOUCHED = -4242, PIXELS_UNTOUCHED = 4242 };
// The accelerated clock makes each limit pass in this much real time (ReadImage: more, since its
// whole image has to cross the pseudo-terminal byte by byte well within one limit).
enum : uint32_t { REAL_MS_PER_LIMIT = 800, REAL_MS_PER_IMAGE_LIMIT = 2000, READ_WAIT_MS = 100 };
// Noise bytes before a reply (the simulator's noise never holds EF 01).
enum { NOISE_BYTES = 64 };
// The same password goes to SetPassword and VerifyPassword in the SetPassword and VerifyPassword
// cells, and to VerifyPassword in the after-cell check.
const unsigned char kPassword[4] = {0x00, 0x00, 0x00, 0x00};

// The commands the matrix runs, in its order; their names, codes, limits and streams are the
// command table's.
struct CommandInfo {
    Command command;
    uint8_t code;
};

// The order here is the row order of AllCommands and of the printed table. Each entry's code is
// how RowOf finds the command's row in the command table.
const CommandInfo kCommands[] = {
    {Command::CaptureImage, CommandCode::CaptureImage},
    {Command::ExtractFeatures, CommandCode::ExtractFeatures},
    {Command::MatchFeatures, CommandCode::MatchFeatures},
    {Command::SearchTemplates, CommandCode::SearchTemplates},
    {Command::MergeFeatures, CommandCode::MergeFeatures},
    {Command::StoreTemplate, CommandCode::StoreTemplate},
    {Command::LoadTemplate, CommandCode::LoadTemplate},
    {Command::DeleteTemplates, CommandCode::DeleteTemplates},
    {Command::EmptyTemplates, CommandCode::EmptyTemplates},
    {Command::SetSystemParameter, CommandCode::SetSystemParameter},
    {Command::SetPassword, CommandCode::SetPassword},
    {Command::VerifyPassword, CommandCode::VerifyPassword},
    {Command::ReadSystemParameters, CommandCode::ReadSystemParameters},
    {Command::ReadIndexTable, CommandCode::ReadIndexTable},
    {Command::ReadFeatures, CommandCode::ReadFeatures},
    {Command::WriteFeatures, CommandCode::WriteFeatures},
    {Command::ReadImage, CommandCode::ReadImage},
};

// RowOf scans kCommands for the enum value and looks up its code with FindCommand. A command
// missing from kCommands gets COMMAND_SET's first row instead.
const CommandRow& RowOf(Command command) {
    for (const CommandInfo& info : kCommands) {
        if (info.command == command)
            return *FindCommand(info.code);
    }
    return COMMAND_SET[0];
}

// The factor makes one reply limit pass in about realMs of real time. For example, a 4000 ms limit
// at 800 ms real gives a factor of 5. Integer division can give 0 for a limit under realMs, and
// the max then raises it to 1, which is real time.
uint32_t ClockFactorOf(Command command) {
    uint32_t realMs = command == Command::ReadImage ? REAL_MS_PER_IMAGE_LIMIT : REAL_MS_PER_LIMIT;
    return std::max<uint32_t>(1, LimitOf(command) / realMs);
}

// The fault's own wait on the accelerated clock: a quarter of the limit, for a delay before the
// reply and for each of the two pauses of a split one.
uint32_t FaultPauseMs(Command command) {
    return LimitOf(command) / 4;
}

// The fault is armed for one occurrence (times = 1) on the command's code. Its pause is converted
// to real milliseconds: with a 4000 ms limit and factor 5, FaultPauseMs is 1000 accelerated ms and
// value is 200. Noise takes a byte count and IndexFlip takes the slot whose bit is turned; the
// other kinds set no value here.
sim::Fault FaultFor(Command command, FaultKind kind) {
    sim::Fault fault;
    fault.kind = kind;
    fault.command = RowOf(command).code;
    fault.times = 1;
    uint32_t realPause = FaultPauseMs(command) / ClockFactorOf(command);
    if (kind == FaultKind::Delay || kind == FaultKind::Split)
        fault.value = static_cast<int>(realPause);
    if (kind == FaultKind::Noise)
        fault.value = NOISE_BYTES;
    if (kind == FaultKind::IndexFlip)
        fault.value = STORED_SLOT;
    return fault;
}

// The image that ReadImage makes of a packed stream.
std::vector<uint8_t> Expanded(const sim::Bytes& packed) {
    // Each packed byte holds two pixels, high nibble first, and each nibble becomes a pixel in the
    // top four bits. For example, 0xA7 gives pixels 0xA0 and 0x70. Pixels past the packed data's
    // end stay 0.
    std::vector<uint8_t> pixels(IMAGE_PIXELS);
    for (size_t i = 0; i < PACKED_IMAGE_SIZE && i < packed.size(); ++i) {
        pixels[2 * i] = packed[i] & 0xF0;
        pixels[2 * i + 1] = static_cast<uint8_t>((packed[i] & 0x0F) << 4);
    }
    return pixels;
}

// What an Ack with code 1 in place of one data byte, after the first data frame, leaves in the
// data: that byte after the first frame's, and the last data byte gone.
sim::Bytes WithAckByte(const sim::Bytes& data, size_t firstFrame) {
    // For 512 bytes and firstFrame 128, the result keeps bytes 0 to 127, then 0x01, then bytes 128
    // to 510, which is 512 bytes in all. This needs non-empty data and firstFrame no larger than
    // its size.
    sim::Bytes result(data.begin(), data.begin() + static_cast<long>(firstFrame));
    result.push_back(0x01);
    result.insert(result.end(), data.begin() + static_cast<long>(firstFrame), data.end() - 1);
    return result;
}

// Formats milliseconds as seconds with one decimal, for example 16000 as "16.0 s".
std::string Seconds(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

// One runner serves a whole row. The port and module state (library, feature buffers, faults)
// carry over from cell to cell, which is why RunCell prepares again, clears faults and waits for a
// quiet line around every call. The destructor closes the port.
class RowRunner {
  public:
    explicit RowRunner(Command command) : command_(command) {}
    ~RowRunner() { CloseModulePort(); }

    // Start must succeed before RunCell is used. It closes any port left open, binds port 3 to
    // this module's device path, opens it at 57600 and places the finger so that CaptureImage
    // finds one.
    bool Start(std::string* error) {
        if (!module_.ok()) {
            *error = "simulated module: " + module_.error();
            return false;
        }
        CloseModulePort();
        if (!SetModulePortDevice(PORT, module_.devicePath().c_str()) ||
            !OpenModulePort(PORT, 57600)) {
            *error = "cannot open port 3 on " + module_.devicePath();
            return false;
        }
        module_.placeFinger(FINGER);
        return true;
    }

    // The steps run in order: prepare, arm the fault, time the call, disarm, drain the line, then
    // check the next command. A setup failure returns the cell at once, marked as bad data, and
    // leaves nextCommandOk false.
    Cell RunCell(const std::optional<FaultKind>& fault, uint32_t baselineMs) {
        Cell cell;
        cell.command = command_;
        cell.fault = fault;
        cell.clockFactor = ClockFactorOf(command_);
        cell.baselineMs = baselineMs;
        std::string setup = Prepare();
        if (!setup.empty()) {
            cell.dataAsExpected = false;
            cell.dataNote = "setup failed: " + setup;
            return cell;
        }
        // Only Delay (one pause) and Split (two pauses) add a wait of their own. It is counted on
        // the accelerated clock so that Problems can compare it with elapsedMs.
        if (fault) {
            module_.armFault(FaultFor(command_, *fault));
            if (*fault == FaultKind::Delay)
                cell.faultWaitMs = FaultPauseMs(command_);
            if (*fault == FaultKind::Split)
                cell.faultWaitMs = 2 * FaultPauseMs(command_);
        }
        {
            // The block limits the accelerated clock to the timed call, so Prepare and the checks
            // after it are not counted in elapsedMs.
            fake_ticks::Accelerated clock(cell.clockFactor);
            uint32_t start = ReadTickCount();
            cell.status = Invoke(&cell);
            cell.elapsedMs = ElapsedMs(start, ReadTickCount());
        }
        // Disarming here keeps the check command below and the next cell's Prepare free of the
        // fault.
        module_.clearFaults();
        // Whatever the module still sends of a reply that the host gave up on is purged by the
        // next send; waiting until it has all been sent makes the next command's answer its own.
        if (!WaitForQuietLine()) {
            cell.dataNote += " (the module never fell silent)";
            return cell;
        }
        // VerifyPassword is used as a probe: a plain command that answers 0 only if the port and
        // the module's framing recovered from the fault.
        cell.nextCommandOk = VerifyPassword(kPassword) == 0;
        return cell;
    }

  private:
    // Every command of the row finds what it needs: a finger image, features of the same finger
    // in buffers 1 and 2, a template in the library.
    std::string Prepare() {
        // Prepare runs before every cell because an earlier cell may have emptied the library or
        // changed buffer 2. It returns the name of the first step that failed, or an empty string
        // when all succeeded. Buffers 1 and 2 get features from the same captured image.
        if (CaptureImage() != 0)
            return "CaptureImage";
        if (ExtractFeatures(1) != 0 || ExtractFeatures(2) != 0)
            return "ExtractFeatures";
        if (StoreTemplate(STORED_SLOT) != 0)
            return "StoreTemplate";
        return "";
    }

    // A cell expects full data when its expected status is 0, that is, when the transfer should
    // complete.
    bool ExpectFullData(const Cell& cell) const {
        return ExpectedFor(cell.command, cell.fault).status == 0;
    }
    // An Ack inside the stream counts only for commands whose stream comes from the module. For
    // any other command the fault does not apply.
    bool AckInStream(const Cell& cell) const {
        return cell.fault == FaultKind::AckInStream &&
               RowOf(command_).stream.direction == STREAM_FROM_MODULE;
    }

    CommandStatus Invoke(Cell* cell) {
        switch (command_) {
            case Command::CaptureImage:
                return CaptureImage();
            case Command::ExtractFeatures:
                return ExtractFeatures(1);
            case Command::MatchFeatures: {
                // The score starts at -1 so that a value the call never wrote fails the threshold
                // check. The data is judged only when the status is 0.
                std::unique_ptr<int> score(new int(-1));
                CommandStatus status = MatchFeatures(score.get());
                if (status == 0) {
                    cell->dataNote = "score " + std::to_string(*score);
                    cell->dataAsExpected = *score >= MATCH_SCORE_THRESHOLD;
                }
                return status;
            }
            case Command::SearchTemplates: {
                // The page starts at -1, so an unwritten result cannot equal STORED_SLOT.
                std::unique_ptr<int> page(new int(-1));
                CommandStatus status = SearchTemplates(page.get());
                if (status == 0) {
                    cell->dataNote = "page " + std::to_string(*page);
                    cell->dataAsExpected = *page == STORED_SLOT;
                }
                return status;
            }
            case Command::MergeFeatures:
                return MergeFeatures();
            case Command::StoreTemplate:
                return StoreTemplate(STORED_SLOT);
            case Command::LoadTemplate:
                return LoadTemplate(STORED_SLOT);
            case Command::DeleteTemplates:
                return DeleteTemplates(DELETED_SLOT);
            case Command::EmptyTemplates:
                return EmptyTemplates();
            case Command::SetSystemParameter:
                return SetSystemParameter(BAUD_CODE_57600);
            case Command::SetPassword:
                return SetPassword(kPassword);
            case Command::VerifyPassword:
                return VerifyPassword(kPassword);
            case Command::ReadSystemParameters:
                return InvokeReadSystemParameters(cell);
            case Command::ReadIndexTable:
                return InvokeReadIndexTable(cell);
            case Command::ReadFeatures:
                return InvokeReadFeatures(cell);
            case Command::WriteFeatures:
                return InvokeWriteFeatures(cell);
            case Command::ReadImage:
                return InvokeReadImage(cell);
        }
        // This is reached only for a value outside the listed enumerators.
        return BadArgument;
    }

    CommandStatus InvokeReadSystemParameters(Cell* cell) {
        // The library size starts at -1 so that an unwritten result cannot match the module's
        // size.
        SystemParameters parameters{};
        parameters.librarySize = -1;
        CommandStatus status = ReadSystemParameters(&parameters);
        if (status == 0) {
            cell->dataNote = "library of " + std::to_string(parameters.librarySize) + " pages";
            cell->dataAsExpected =
                parameters.librarySize == static_cast<int>(module_.librarySize()) &&
                parameters.baudMultiple == module_.baudCode();
        }
        return status;
    }

    // The stored slot is marked, unless the fault turned its bit over; no other page is.
    CommandStatus InvokeReadIndexTable(Cell* cell) {
        // The bits start zeroed so that bytes the call never wrote mark no page. Without a fault,
        // STORED_SLOT must be marked and exactly one page counted. With IndexFlip, its bit is
        // clear and none are marked.
        std::unique_ptr<unsigned char[]> bits(new unsigned char[INDEX_TABLE_LENGTH]);
        std::memset(bits.get(), 0, INDEX_TABLE_LENGTH);
        CommandStatus status = ReadIndexTable(0, bits.get());
        if (status == 0) {
            bool flipped = cell->fault == FaultKind::IndexFlip;
            int marked = 0;
            for (int page = 0; page < PAGES_PER_INDEX_TABLE; ++page)
                marked += IndexTableMarks(bits.get(), page) ? 1 : 0;
            bool stored = IndexTableMarks(bits.get(), STORED_SLOT);
            cell->dataNote = std::to_string(marked) + " pages marked";
            cell->dataAsExpected = stored != flipped && marked == (flipped ? 0 : 1);
        }
        return status;
    }

    // The template lands in a store of exactly 512 bytes: AddressSanitizer sees any write past it.
    CommandStatus InvokeReadFeatures(Cell* cell) {
        // The fill pattern makes any byte the call never wrote differ from the expected template.
        std::unique_ptr<unsigned char[]> store(new unsigned char[TEMPLATE_SIZE]);
        std::memset(store.get(), 0xC3, TEMPLATE_SIZE);
        int length = LENGTH_UNTOUCHED;
        CommandStatus status = ReadFeatures(store.get(), &length);
        sim::Bytes data = module_.featureBuffer(1);
        // With an Ack in the stream, the expected bytes are the module's buffer with 0x01 inserted
        // after the first 128 bytes and the last byte dropped, as WithAckByte builds them.
        sim::Bytes expected = AckInStream(*cell) ? WithAckByte(data, 128) : data;
        bool whole = length == TEMPLATE_SIZE && expected.size() == TEMPLATE_SIZE &&
                     std::memcmp(store.get(), expected.data(), TEMPLATE_SIZE) == 0;
        cell->dataNote = length == LENGTH_UNTOUCHED ? "length untouched"
                                                    : "stored " + std::to_string(length) + " B";
        // When the transfer should complete, or carries an Ack byte, all 512 bytes and the length
        // must match. Otherwise the length must be left at its sentinel.
        if (ExpectFullData(*cell) || AckInStream(*cell))
            cell->dataAsExpected = whole;
        else
            cell->dataAsExpected = length == LENGTH_UNTOUCHED;
        return status;
    }

    CommandStatus InvokeWriteFeatures(Cell* cell) {
        // The data is a fixed pattern, byte i being i times 13 plus 7 modulo 256, so it can be
        // compared with what the module ends up holding.
        sim::Bytes data(TEMPLATE_SIZE);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 13 + 7);
        CommandStatus status = WriteFeatures(2, data.data(), TEMPLATE_SIZE);
        if (ExpectFullData(*cell)) {
            // The module takes the data frames after the call has returned.
            bool arrived = false;
            // The loop polls up to 100 times with 10 ms sleeps, about one second of real time, for
            // buffer 2 to equal the data sent.
            for (int i = 0; i < 100 && !arrived; ++i) {
                arrived = module_.featureBuffer(2) == data;
                if (!arrived)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            cell->dataAsExpected = arrived;
            cell->dataNote = arrived ? "module holds 512 B" : "module's buffer differs";
        }
        return status;
    }

    // RawImage is a global array with AddressSanitizer's redzone after it.
    CommandStatus InvokeReadImage(Cell* cell) {
        // The global count gets its sentinel before the call, so a transfer that must not complete
        // can be recognised by the count being left alone.
        imagePixelCount = PIXELS_UNTOUCHED;
        CommandStatus status = ReadImage();
        int count = imagePixelCount;
        sim::Bytes packed = module_.lastImage();
        if (AckInStream(*cell))
            packed = WithAckByte(packed, 128);
        bool whole = count == IMAGE_PIXELS &&
                     std::memcmp(RawImage, Expanded(packed).data(), IMAGE_PIXELS) == 0;
        cell->dataNote =
            count == PIXELS_UNTOUCHED ? "pixel count untouched" : std::to_string(count) + " px";
        if (ExpectFullData(*cell) || AckInStream(*cell))
            cell->dataAsExpected = whole;
        else
            cell->dataAsExpected = count == PIXELS_UNTOUCHED;
        return status;
    }

    // Each round purges the host's queues, reads how many frames the module has received, and
    // waits, with 50 as the limit, for it to have handled them. The line counts as quiet once that
    // wait succeeds and the count equals the previous round's. After 200 rounds without that, it
    // gives up and returns false.
    bool WaitForQuietLine() {
        // last starts at the largest value so that the first round can never count as quiet.
        uint64_t last = static_cast<uint64_t>(-1);
        for (int round = 0; round < 200; ++round) {
            PurgePortQueues();
            uint64_t received = module_.receivedFrameCount();
            if (module_.waitForHandledFrames(received, 50) && received == last)
                return true;
            last = received;
        }
        return false;
    }

    Command command_;
    sim::ModuleServer module_;
};

}  // namespace

const std::vector<Command>& AllCommands() {
    // The list is built once, in kCommands order, and reused by every later call.
    static const std::vector<Command> commands = [] {
        std::vector<Command> all;
        for (const CommandInfo& info : kCommands)
            all.push_back(info.command);
        return all;
    }();
    return commands;
}

const std::vector<std::optional<FaultKind>>& AllColumns() {
    // The baseline must come first: RunRow takes the baseline time from this column, and later
    // cells use it as the base of their TimedOut bound.
    static const std::vector<std::optional<FaultKind>> columns = {
        std::nullopt,           FaultKind::NoReply,    FaultKind::Noise,
        FaultKind::BadChecksum, FaultKind::Split,      FaultKind::WrongPacketId,
        FaultKind::Code,        FaultKind::StopStream, FaultKind::OversizeStream,
        FaultKind::AckInStream, FaultKind::Delay,      FaultKind::IndexFlip,
    };
    return columns;
}

const char* NameOf(Command command) {
    return RowOf(command).name;
}

std::string ColumnName(const std::optional<FaultKind>& fault) {
    return fault ? sim::FaultName(*fault) : "none";
}

uint32_t LimitOf(Command command) {
    return RowOf(command).replyLimitMs;
}

// upload means the command's stream comes from the module. Stream faults on other commands cannot
// apply, so the module answers normally, promptly, with status 0. Without a fault, every command
// must answer 0 promptly.
Expectation ExpectedFor(Command command, const std::optional<FaultKind>& fault) {
    bool upload = RowOf(command).stream.direction == STREAM_FROM_MODULE;
    if (!fault)
        return {true, 0, Timing::Prompt};
    switch (*fault) {
        case FaultKind::NoReply:
            return {true, NoReply, Timing::TimedOut};
        case FaultKind::Noise:
            return {true, 0, Timing::Prompt};
        case FaultKind::BadChecksum:
            return {true, NoReply, Timing::Prompt};
        case FaultKind::Split:
        case FaultKind::Delay:
            return {true, 0, Timing::AfterWait};
        case FaultKind::WrongPacketId:
            return {true, NotAck, Timing::Prompt};
        case FaultKind::Code:
            return {true, 1, Timing::Prompt};
        case FaultKind::StopStream:
            return upload ? Expectation{true, NoReply, Timing::TimedOut}
                          : Expectation{false, 0, Timing::Prompt};
        case FaultKind::OversizeStream:
            // The transfer ends at the first frame that would not fit, without waiting.
            return upload ? Expectation{true, NoReply, Timing::Prompt}
                          : Expectation{false, 0, Timing::Prompt};
        case FaultKind::AckInStream:
            // ReadFeatures reports the refusal; ReadImage keeps the image and reports no reply.
            if (!upload)
                return {false, 0, Timing::Prompt};
            return {true, command == Command::ReadFeatures ? NotAck : NoReply, Timing::Prompt};
        case FaultKind::IndexFlip:
            // Only the index table shows it: the stored slot's bit turned over.
            return {command == Command::ReadIndexTable, 0, Timing::Prompt};
    }
    return {true, 0, Timing::Prompt};
}

// Each part of the check adds its own message, so one cell can report several problems. An empty
// result means the cell passed.
std::vector<std::string> Problems(const Cell& cell) {
    std::vector<std::string> problems;
    Expectation expected = ExpectedFor(cell.command, cell.fault);
    if (cell.status != expected.status) {
        problems.push_back("status " + std::to_string(cell.status) + ", expected " +
                           std::to_string(expected.status));
    }
    uint32_t limit = LimitOf(cell.command);
    // One read wait is 100 ms of real time, scaled to the accelerated clock. At factor 5 it is 500
    // ms, so a 4000 ms limit with a 300 ms baseline allows up to 300 + 4000 + 2000 = 6300 ms.
    uint32_t readWait = READ_WAIT_MS * cell.clockFactor;
    switch (expected.timing) {
        case Timing::Prompt:
            if (cell.elapsedMs >= limit)
                problems.push_back("took " + Seconds(cell.elapsedMs) + ", not before the limit");
            break;
        case Timing::TimedOut:
            if (cell.elapsedMs <= limit)
                problems.push_back("gave up after " + Seconds(cell.elapsedMs) +
                                   ", before its limit");
            if (cell.elapsedMs > cell.baselineMs + limit + 4 * readWait)
                problems.push_back("took " + Seconds(cell.elapsedMs) + ", past its limit");
            break;
        case Timing::AfterWait:
            // A wait fault must not finish before its own pauses, and still has to finish before
            // the reply limit.
            if (cell.elapsedMs < cell.faultWaitMs || cell.elapsedMs >= limit)
                problems.push_back("took " + Seconds(cell.elapsedMs) + " for a wait of " +
                                   Seconds(cell.faultWaitMs));
            break;
    }
    if (!cell.dataAsExpected)
        problems.push_back("data: " + cell.dataNote);
    if (!cell.nextCommandOk)
        problems.push_back("the next command on the port failed");
    return problems;
}

// An empty result with *error set means Start failed. The baseline time is taken from the no-fault
// column, which AllColumns puts first, so every fault cell sees it.
std::vector<Cell> RunRow(Command command, std::string* error) {
    std::vector<Cell> cells;
    RowRunner runner(command);
    if (!runner.Start(error))
        return cells;
    uint32_t baselineMs = 0;
    for (const auto& fault : AllColumns()) {
        cells.push_back(runner.RunCell(fault, baselineMs));
        if (!fault)
            baselineMs = cells.back().elapsedMs;
    }
    return cells;
}

// A new table row starts whenever the command changes. The cells must therefore come grouped by
// command, in AllColumns order, as RunRow returns them. Cells whose fault cannot apply are
// prefixed "n/a: ", but they still count among the fault cells.
std::string Table(const std::vector<Cell>& cells) {
    std::ostringstream out;
    out << "| command (limit, clock) |";
    for (const auto& column : AllColumns())
        out << ' ' << ColumnName(column) << " |";
    out << "\n|---|";
    for (size_t i = 0; i < AllColumns().size(); ++i)
        out << "---|";
    size_t faultCells = 0, passed = 0, notApplicable = 0, baselinesPassed = 0;
    std::optional<Command> row;
    for (const Cell& cell : cells) {
        if (row != cell.command) {
            row = cell.command;
            out << "\n| " << NameOf(cell.command) << " (" << Seconds(LimitOf(cell.command)) << ", x"
                << cell.clockFactor << ") |";
        }
        bool ok = Problems(cell).empty();
        bool applies = ExpectedFor(cell.command, cell.fault).applies;
        if (cell.fault) {
            ++faultCells;
            passed += ok;
            notApplicable += !applies;
        } else {
            // Baselines are counted apart from the fault cells, against cells.size() minus
            // faultCells.
            baselinesPassed += ok;
        }
        out << ' ' << (applies ? "" : "n/a: ") << cell.status << ", " << Seconds(cell.elapsedMs)
            << (ok ? " ✓" : " ✗") << " |";
    }
    out << "\n\n"
        << passed << " of " << faultCells << " fault cells passed (" << notApplicable
        << " of them faults that cannot apply to the command, run to show that they leave it "
           "working), and "
        << baselinesPassed << " of " << cells.size() - faultCells << " commands without a fault.\n";

    // The second table shows only the three transfer commands' data notes. An empty note is
    // printed as "-".
    out << "\nWhat the transfers left in their buffers:\n\n| transfer |";
    for (const auto& column : AllColumns())
        out << ' ' << ColumnName(column) << " |";
    out << "\n|---|";
    for (size_t i = 0; i < AllColumns().size(); ++i)
        out << "---|";
    row.reset();
    for (const Cell& cell : cells) {
        bool transfer = cell.command == Command::ReadFeatures ||
                        cell.command == Command::WriteFeatures ||
                        cell.command == Command::ReadImage;
        if (!transfer)
            continue;
        if (row != cell.command) {
            row = cell.command;
            out << "\n| " << NameOf(cell.command) << " |";
        }
        out << ' ' << (cell.dataNote.empty() ? "-" : cell.dataNote) << " |";
    }
    out << "\n";
    return out.str();
}

}  // namespace fault_matrix
