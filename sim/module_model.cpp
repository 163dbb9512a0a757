/*
 * Carries out the module's side of the protocol on one host frame at a time. Commands go through a
 * static table keyed by command code to handlers that read and change the feature buffers, the
 * library pages, the last image and the parameters. Each handler returns an Ack body, and the
 * upload handlers add data frames cut by streamOf. WriteFeatures opens a download that later data
 * frames fill through acceptData; an end frame or any command closes it.
 */
#include "sim/module_model.h"

#include <algorithm>
#include <map>

#include "link/frame_codec.h"
#include "sim/confirmation_codes.h"
#include "sim/fingers/finger_image.h"
#include "sim/fingers/templates.h"

namespace sim {
namespace {

// A bare acknowledgement: what the module answers a command it cannot read or will not carry out.
Bytes Ack(uint8_t code) {
    // The row of the command is not known here, so the body carries only the code, with no reply
    // fields.
    return BodyOf(PacketId::Ack, Bytes{code});
}

// The one reply to a command, with the command's reply fields (0 when no values are given).
std::vector<Bytes> Answer(const ParsedCommand& c, uint8_t code,
                          const std::vector<uint32_t>& values = {}) {
    return {ReplyBody(*c.row, code, values)};
}

bool ValidBuffer(int buffer) {
    // Buffer 0 is refused, so buffers_[0] is never used.
    return buffer >= 1 && buffer <= static_cast<int>(kFeatureBuffers);
}

}  // namespace

// What ReadSystemParameters tells besides the library's size, the security level and the rate.
enum : uint32_t { kSystemIdentifier = 0x0009, kDeviceAddress = 0xFFFFFFFF };
// The index table: four table pages of 256 library pages, one bit each.
enum : size_t { kIndexTablePages = 4, kPagesPerIndexTable = 256 };

int MatchThresholdOf(int securityLevel) {
    // Level 3 gives index 2, a threshold of 80. Out-of-range levels are clamped: 0 reads as 30 and
    // 9 as 140.
    static const int kThresholds[kHighestSecurityLevel] = {30, 50, 80, 110, 140};
    return kThresholds[std::clamp(securityLevel, 1, static_cast<int>(kHighestSecurityLevel)) - 1];
}

ModuleModel::ModuleModel() : library_(kLibraryPages), emptyCode_(kPageEmpty) {}

bool ModuleModel::setChunkSize(size_t bytes) {
    // Only these four sizes are allowed, and readSystemParameters maps each of them to a packet
    // size code from 0 to 3.
    if (bytes != 32 && bytes != 64 && bytes != 128 && bytes != 256)
        return false;
    chunkSize_ = bytes;
    return true;
}

bool ModuleModel::setLibrarySize(size_t pages) {
    if (pages < 1 || pages > kMaxLibraryPages)
        return false;
    // Growing the library adds empty pages at the end.
    library_.resize(pages);
    return true;
}

Bytes ModuleModel::featureBuffer(int n) const {
    return ValidBuffer(n) ? buffers_[n] : Bytes{};
}

void ModuleModel::setFeatureBuffer(int n, const Bytes& bytes) {
    if (!ValidBuffer(n))
        return;
    buffers_[n] = bytes;
    // The buffer always ends up exactly kTemplateSize bytes long, cut or padded with zeros. An
    // empty input therefore gives a buffer of zeros that counts as filled.
    buffers_[n].resize(kTemplateSize);
}

Bytes ModuleModel::libraryPage(size_t page) const {
    return page < library_.size() ? library_[page] : Bytes{};
}

void ModuleModel::storePage(size_t page, const Bytes& bytes) {
    if (page >= library_.size())
        return;
    library_[page] = bytes;
    // Only a non-empty page is sized to the template, so an empty input leaves the page empty.
    if (!bytes.empty())
        library_[page].resize(kTemplateSize);
}

std::vector<Bytes> ModuleModel::handle(const Bytes& body) {
    uint8_t packetId = PacketIdOf(body);
    // Data frames do not close a download; they feed it, and the closing is left to acceptData.
    if (packetId == PacketId::Data || packetId == PacketId::EndData) {
        acceptData(body);
        return {};
    }
    if (packetId != PacketId::Command)
        return {};
    // A command ends a WriteFeatures that the host broke off: its buffer keeps what came.
    downloadBuffer_ = 0;
    // For example, a WriteFeatures to buffer 2 followed by a command keeps the bytes received so
    // far, and any further data frames are dropped.
    return command(ContentsOf(body));
}

std::vector<Bytes> ModuleModel::refuse(const Bytes& body, uint8_t code) {
    if (PacketIdOf(body) != PacketId::Command)
        return {};
    downloadBuffer_ = 0;
    Bytes contents = ContentsOf(body);
    // A refused CaptureImage still calls sensor_.capture() and discards the result, so the sensor
    // gets the same sequence of calls whether or not commands are refused.
    if (!contents.empty() && contents[0] == CommandCode::CaptureImage) {
        ++captureCommands_;
        sensor_.capture();
    }
    return {Ack(code)};
}

ModuleModel::Handler ModuleModel::handlerOf(uint8_t code) {
    // The map is built once, on the first call, and maps codes to member function pointers.
    static const std::map<uint8_t, Handler> handlers = {
        {CommandCode::CaptureImage, &ModuleModel::captureImage},
        {CommandCode::ExtractFeatures, &ModuleModel::extractFeatures},
        {CommandCode::MatchFeatures, &ModuleModel::matchFeatures},
        {CommandCode::SearchTemplates, &ModuleModel::searchTemplates},
        {CommandCode::MergeFeatures, &ModuleModel::mergeFeatures},
        {CommandCode::StoreTemplate, &ModuleModel::storeTemplate},
        {CommandCode::LoadTemplate, &ModuleModel::loadTemplate},
        {CommandCode::ReadFeatures, &ModuleModel::uploadFeatures},
        {CommandCode::WriteFeatures, &ModuleModel::downloadFeatures},
        {CommandCode::ReadImage, &ModuleModel::uploadImage},
        {CommandCode::DeleteTemplates, &ModuleModel::deleteTemplates},
        {CommandCode::EmptyTemplates, &ModuleModel::emptyTemplates},
        {CommandCode::SetSystemParameter, &ModuleModel::setSystemParameter},
        {CommandCode::SetPassword, &ModuleModel::setPassword},
        {CommandCode::VerifyPassword, &ModuleModel::verifyPassword},
        {CommandCode::ReadSystemParameters, &ModuleModel::readSystemParameters},
        {CommandCode::ReadIndexTable, &ModuleModel::readIndexTable},
    };
    auto found = handlers.find(code);
    // A code with no entry gives nullptr, which command() answers with kUnknownCommand.
    return found == handlers.end() ? nullptr : found->second;
}

bool ModuleModel::handles(uint8_t code) {
    return handlerOf(code) != nullptr;
}

std::vector<Bytes> ModuleModel::command(const Bytes& contents) {
    ParsedCommand c = ParseCommand(contents);
    // A code outside the command set, or contents of the wrong length for its row, gets a bare Ack
    // before any handler runs.
    if (c.reading == CommandReading::UnknownCode)
        return {Ack(kUnknownCommand)};
    if (c.reading == CommandReading::WrongLength)
        return {Ack(kMalformedCommand)};
    Handler handler = handlerOf(c.row->code);
    if (!handler)
        return {Ack(kUnknownCommand)};
    // The handler is called through the member pointer on this object.
    return (this->*handler)(c);
}

std::vector<Bytes> ModuleModel::captureImage(const ParsedCommand& c) {
    ++captureCommands_;
    uint32_t finger = sensor_.capture();
    // A capture that returns 0 counts as an attempt in captureCommands_ but not in capturesTaken_.
    if (finger == 0) {
        // An empty sensor leaves no image behind: nothing to extract or upload.
        imageFinger_ = 0;
        return Answer(c, kNoFinger);
    }
    // Every capture is a new image: the finger lies a little differently each time.
    ++capturesTaken_;
    imageCondition_ = sensor_.condition();
    image_ = PackedFingerImage(finger, capturesTaken_, imageCondition_);
    imageFinger_ = finger;
    return Answer(c, kSuccess);
}

std::vector<Bytes> ModuleModel::extractFeatures(const ParsedCommand& c) {
    int buffer = static_cast<int>(c.value(FIELD_BUFFER));
    if (!ValidBuffer(buffer))
        return Answer(c, kBadBuffer);
    if (imageFinger_ == 0)
        return Answer(c, kNoImage);
    // The template is built from the finger, capture number and condition of the last capture, not
    // from the bytes of image_.
    buffers_[buffer] = FingerTemplate(imageFinger_, capturesTaken_, imageCondition_);
    return Answer(c, kSuccess);
}

int ModuleModel::scoreOf(const Bytes& first, const Bytes& second) const {
    // A forced score replaces the computed one for both MatchFeatures and SearchTemplates.
    return forcedScore_ ? *forcedScore_ : MatchScore(first, second);
}

std::vector<Bytes> ModuleModel::matchFeatures(const ParsedCommand& c) {
    // MatchFeatures always compares buffers 1 and 2, whatever the command carries.
    if (buffers_[1].empty() || buffers_[2].empty())
        return Answer(c, kBufferEmpty);
    int score = scoreOf(buffers_[1], buffers_[2]);
    // At level 3 the threshold is 80: a score of 65 is reported as 0, and 95 is reported
    // unchanged.
    if (lowScoresHidden_ && score < matchThreshold())
        score = 0;
    return Answer(c, kSuccess, {static_cast<uint32_t>(score)});
}

std::vector<Bytes> ModuleModel::searchTemplates(const ParsedCommand& c) {
    int buffer = static_cast<int>(c.value(FIELD_BUFFER));
    size_t start = c.value(FIELD_SEARCH_START);
    // With start 990, a count of 50 and 1,000 pages, the search covers pages 990 to 999. A start
    // past the end is rejected below.
    size_t end = std::min<size_t>(start + c.value(FIELD_PAGE_COUNT), library_.size());
    if (!ValidBuffer(buffer))
        return Answer(c, kBadBuffer);
    if (buffers_[buffer].empty())
        return Answer(c, kBufferEmpty);
    if (start >= library_.size())
        return Answer(c, kPageOutOfRange);
    // The module answers with the first page in the range that matches, as a module that stops
    // at its first match does.
    for (size_t page = start; page < end; ++page) {
        // Empty pages are skipped and never scored.
        if (library_[page].empty())
            continue;
        int score = scoreOf(buffers_[buffer], library_[page]);
        if (score >= matchThreshold())
            return Answer(c, kSuccess, {static_cast<uint32_t>(page), static_cast<uint32_t>(score)});
    }
    return Answer(c, kNotFound);
}

std::vector<Bytes> ModuleModel::mergeFeatures(const ParsedCommand& c) {
    if (buffers_[1].empty() || buffers_[2].empty())
        return Answer(c, kBufferEmpty);
    // Two captures of different fingers make no template; a forced score does not change that.
    if (MatchScore(buffers_[1], buffers_[2]) < matchThreshold())
        return Answer(c, kFingersDiffer);
    // The merged template replaces buffer 1, and buffer 2 is left as it was.
    buffers_[1] = MergedTemplate(buffers_[1], buffers_[2]);
    return Answer(c, kSuccess);
}

std::vector<Bytes> ModuleModel::storeTemplate(const ParsedCommand& c) {
    int buffer = static_cast<int>(c.value(FIELD_BUFFER));
    size_t page = c.value(FIELD_PAGE);
    if (!ValidBuffer(buffer))
        return Answer(c, kBadBuffer);
    if (page >= library_.size())
        return Answer(c, kPageOutOfRange);
    if (buffers_[buffer].empty())
        return Answer(c, kBufferEmpty);
    // Any template already on the page is overwritten without a check.
    library_[page] = buffers_[buffer];
    return Answer(c, kSuccess);
}

std::vector<Bytes> ModuleModel::loadTemplate(const ParsedCommand& c) {
    int buffer = static_cast<int>(c.value(FIELD_BUFFER));
    size_t page = c.value(FIELD_PAGE);
    if (!ValidBuffer(buffer))
        return Answer(c, kBadBuffer);
    if (page >= library_.size())
        return Answer(c, kPageOutOfRange);
    // The code for an empty page comes from setEmptyCode, and defaults to kPageEmpty.
    if (library_[page].empty())
        return Answer(c, emptyCode_);
    buffers_[buffer] = library_[page];
    return Answer(c, kSuccess);
}

std::vector<Bytes> ModuleModel::streamOf(const Bytes& data) const {
    std::vector<Bytes> bodies;
    // 512 bytes at a chunk size of 128 give four frames, the last one EndData. Empty data gives no
    // frames at all.
    for (size_t at = 0; at < data.size(); at += chunkSize_) {
        size_t count = std::min(chunkSize_, data.size() - at);
        bool last = at + count == data.size();
        bodies.push_back(
            BodyOf(last ? PacketId::EndData : PacketId::Data, data.data() + at, count));
    }
    return bodies;
}

std::vector<Bytes> ModuleModel::uploadFeatures(const ParsedCommand& c) {
    int buffer = static_cast<int>(c.value(FIELD_BUFFER));
    if (!ValidBuffer(buffer))
        return Answer(c, kBadBuffer);
    if (buffers_[buffer].empty())
        return Answer(c, kBufferEmpty);
    // The Ack goes first, and the data frames follow it in order.
    std::vector<Bytes> bodies = Answer(c, kSuccess);
    for (Bytes& body : streamOf(buffers_[buffer]))
        bodies.push_back(std::move(body));
    return bodies;
}

std::vector<Bytes> ModuleModel::downloadFeatures(const ParsedCommand& c) {
    int buffer = static_cast<int>(c.value(FIELD_BUFFER));
    if (!ValidBuffer(buffer))
        return Answer(c, kBadBuffer);
    // The buffer fills as the data frames arrive: a transfer broken off leaves part of it.
    buffers_[buffer].assign(kTemplateSize, 0);
    downloadBuffer_ = buffer;
    downloadOffset_ = 0;
    return Answer(c, kSuccess);
}

void ModuleModel::acceptData(const Bytes& body) {
    // Data that arrives with no download open is dropped.
    if (downloadBuffer_ == 0)
        return;
    Bytes& buffer = buffers_[downloadBuffer_];
    Bytes data = ContentsOf(body);
    // Bytes beyond the template's 512 have nowhere to go and are dropped.
    for (size_t i = 0; i < data.size() && downloadOffset_ < buffer.size(); ++i) {
        buffer[downloadOffset_++] = data[i];
    }
    // After an end frame, further data frames are dropped until the next WriteFeatures.
    if (PacketIdOf(body) == PacketId::EndData)
        downloadBuffer_ = 0;
}

std::vector<Bytes> ModuleModel::uploadImage(const ParsedCommand& c) {
    // After a capture that found no finger, the upload is refused even though image_ still holds
    // the older image.
    if (imageFinger_ == 0)
        return Answer(c, kNoImage);
    std::vector<Bytes> bodies = Answer(c, kSuccess);
    for (Bytes& body : streamOf(image_))
        bodies.push_back(std::move(body));
    return bodies;
}

std::vector<Bytes> ModuleModel::deleteTemplates(const ParsedCommand& c) {
    size_t page = c.value(FIELD_PAGE);
    size_t count = c.value(FIELD_PAGE_COUNT);
    // The count is compared with the pages left rather than as page + count, so the sum cannot
    // wrap. With 1,000 pages, page 998 takes a count of 2 but not 3. A count of 0 succeeds and
    // deletes nothing.
    if (page >= library_.size() || count > library_.size() - page)
        return Answer(c, kPageOutOfRange);
    for (size_t i = page; i < page + count; ++i)
        library_[i].clear();
    return Answer(c, kSuccess);
}

std::vector<Bytes> ModuleModel::emptyTemplates(const ParsedCommand& c) {
    for (Bytes& page : library_)
        page.clear();
    return Answer(c, kSuccess);
}

std::vector<Bytes> ModuleModel::setSystemParameter(const ParsedCommand& c) {
    int value = static_cast<int>(c.value(FIELD_PARAMETER_VALUE));
    uint32_t parameter = c.value(FIELD_PARAMETER);
    // Parameter 4 takes codes 1 to 12 and parameter 5 levels 1 to 5. Any other parameter number or
    // value gets kBadParameter, and nothing changes.
    if (parameter == BAUD_PARAMETER && value >= 1 && value <= kHighestBaudCode) {
        baudCode_ = value;
        return Answer(c, kSuccess);
    }
    if (parameter == SECURITY_PARAMETER && value >= 1 && value <= kHighestSecurityLevel) {
        securityLevel_ = value;
        return Answer(c, kSuccess);
    }
    return Answer(c, kBadParameter);
}

std::vector<Bytes> ModuleModel::setPassword(const ParsedCommand& c) {
    Bytes password = c.bytes(FIELD_PASSWORD);
    std::copy(password.begin(), password.end(), password_.begin());
    return Answer(c, kSuccess);
}

std::vector<Bytes> ModuleModel::verifyPassword(const ParsedCommand& c) {
    Bytes password = c.bytes(FIELD_PASSWORD);
    bool same = std::equal(password_.begin(), password_.end(), password.begin());
    return Answer(c, same ? kSuccess : kWrongPassword);
}

std::vector<Bytes> ModuleModel::readSystemParameters(const ParsedCommand& c) {
    // The size field has 16 bits: a library of 65,536 pages cannot be told in it, and reads as 0.
    uint32_t size = library_.size() < kMaxLibraryPages ? static_cast<uint32_t>(library_.size()) : 0;
    // 32 maps to 0, 64 to 1, 128 to 2 and anything else to 3. setChunkSize allows only 256 as that
    // other size.
    uint32_t packetSize = chunkSize_ == 32 ? 0 : chunkSize_ == 64 ? 1 : chunkSize_ == 128 ? 2 : 3;
    // In the row's order: status register, system identifier, library size, security level,
    // device address, packet size code, baud multiple.
    return Answer(c, kSuccess,
                  {0, kSystemIdentifier, size, static_cast<uint32_t>(securityLevel_),
                   kDeviceAddress, packetSize, static_cast<uint32_t>(baudCode_)});
}

std::vector<Bytes> ModuleModel::readIndexTable(const ParsedCommand& c) {
    uint32_t tablePage = c.value(FIELD_TABLE_PAGE);
    // Four table pages cover library pages 0 to 1,023. Any higher table page gets a bare Ack with
    // no field.
    if (tablePage >= kIndexTablePages)
        return {Ack(kBadParameter)};
    // The row's one reply field, 32 bytes wide: a bit for each library page of the table page.
    Bytes contents(1 + kPagesPerIndexTable / 8, 0);
    contents[0] = kSuccess;
    // Table page 1 covers library pages 256 to 511, so page 260 (i = 4) sets bit 4 of contents[1].
    // Pages past the library's end stay 0.
    size_t first = tablePage * kPagesPerIndexTable;
    for (size_t i = 0; i < kPagesPerIndexTable && first + i < library_.size(); ++i) {
        if (!library_[first + i].empty())
            contents[1 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    return {BodyOf(PacketId::Ack, contents)};
}

}  // namespace sim
