#pragma once
// The module's command set, written once: one row per command with its code and name, its
// parameter fields and reply fields, the stream it opens and its reply limit. The host's commands
// build their frames from it; the frame decoder, the dissector (capture/quorvel.lua, held to it by
// a test) and the simulated module read frames by it. A new command is one row here.
#include <cstdint>

// The codes of the commands that the set holds, by the names the host's functions carry.
namespace CommandCode {
enum : unsigned char {
    CaptureImage = 0x01,
    ExtractFeatures = 0x02,
    MatchFeatures = 0x03,
    SearchTemplates = 0x04,
    MergeFeatures = 0x05,
    StoreTemplate = 0x06,
    LoadTemplate = 0x07,
    ReadFeatures = 0x08,
    WriteFeatures = 0x09,
    ReadImage = 0x0A,
    DeleteTemplates = 0x0C,
    EmptyTemplates = 0x0D,
    SetSystemParameter = 0x0E,
    ReadSystemParameters = 0x0F,
    SetPassword = 0x12,
    VerifyPassword = 0x13,
    ReadIndexTable = 0x1F,
};
}  // namespace CommandCode

// Reply limits: CaptureImage waits for a finger, VerifyPassword is the quick probe of a login.
enum : uint32_t {
    CAPTURE_REPLY_LIMIT_MS = 160000,
    PASSWORD_REPLY_LIMIT_MS = 1000,
    REPLY_LIMIT_MS = 16000,
};

// What the streams carry: a template of 512 bytes, and a finger image of 256 x 288 pixels that
// the module sends packed, two 4-bit pixels to a byte.
enum { TEMPLATE_SIZE = 512 };
enum { IMAGE_WIDTH = 256, IMAGE_HEIGHT = 288, IMAGE_PIXELS = IMAGE_WIDTH * IMAGE_HEIGHT };
enum { PACKED_IMAGE_SIZE = IMAGE_PIXELS / 2 };

// System parameter 4 is the line rate: its value is a baud code, the rate in units of 9,600 bit/s.
enum { BAUD_PARAMETER = 4, BAUD_CODE_UNIT = 9600 };
// System parameter 5 is the security level, 1 (the most lenient) to 5 (the strictest), which moves
// the module's match threshold.
enum { SECURITY_PARAMETER = 5 };

// The fields that commands and replies carry. Each is named and sized once, wherever it stands.
enum CommandField : unsigned char {
    NO_FIELD,  // ends a row's list of fields
    FIELD_BUFFER,
    FIELD_PAGE,
    FIELD_SEARCH_START,
    FIELD_PAGE_COUNT,
    FIELD_PARAMETER,
    FIELD_PARAMETER_VALUE,
    FIELD_PASSWORD,
    FIELD_SCORE,
    FIELD_REPLY_VALUE,
    FIELD_TABLE_PAGE,
    FIELD_STATUS_REGISTER,
    FIELD_SYSTEM_IDENTIFIER,
    FIELD_LIBRARY_SIZE,
    FIELD_SECURITY_LEVEL,
    FIELD_DEVICE_ADDRESS,
    FIELD_PACKET_SIZE_CODE,
    FIELD_BAUD_MULTIPLE,
    FIELD_INDEX_TABLE,
    FIELD_KINDS
};

// A number is big-endian; bytes are shown as they are, in hex.
enum FieldShown { SHOWN_AS_NUMBER, SHOWN_AS_BYTES };

struct FieldRow {
    CommandField field;
    const char* key;    // the dissector's field quorvel.<key>
    const char* word;   // how a frame's description names it: "from page 0"
    const char* label;  // how Wireshark names it
    int width;          // bytes on the line
    FieldShown shown;
    const char* description;
};

// A field at its offset in the Contents: a command's code, and a reply's confirmation code, are
// at offset 0.
struct FieldAt {
    CommandField field;
    int offset;
};

// A number is at most 4 bytes wide, and so is every parameter; a reply's bytes (the index table)
// may be wider. Only a field's last 4 bytes make its value as a number.
enum { MAX_COMMAND_FIELDS = 7, MAX_FIELD_WIDTH = 4, MAX_BYTES_WIDTH = 32 };
// The longest Contents a command of the set can have: its code and its fields.
enum { MAX_COMMAND_CONTENTS = 1 + MAX_COMMAND_FIELDS * MAX_FIELD_WIDTH };

enum StreamDirection { NO_STREAM, STREAM_FROM_MODULE, STREAM_TO_MODULE };
// How long a stream as a whole may take: one reply limit, or what the line's rate needs for its
// bytes (see StreamLimitMs in commands/bulk_transfers.h).
enum StreamLimit { STREAM_WITHIN_REPLY_LIMIT, STREAM_WITHIN_LINE_TIME };

// The data frames that follow a command's acknowledgement with code 0.
struct CommandStream {
    StreamDirection direction;
    int bytes;  // the most data the stream carries
    StreamLimit limit;
};

struct CommandRow {
    unsigned char code;
    const char* name;
    const char* description;
    FieldAt parameters[MAX_COMMAND_FIELDS];  // in order after the code; NO_FIELD ends them
    FieldAt reply[MAX_COMMAND_FIELDS];       // in order after the confirmation code
    CommandStream stream;
    uint32_t replyLimitMs;
};

// Every reply may carry a 16-bit value after its code; the host reads it as the reply's value
// (RunCommand), and the decoders show it for a reply that carries none of its command's fields.
constexpr FieldAt REPLY_VALUE_AT = {FIELD_REPLY_VALUE, 1};

// The rows, in code order.
extern const CommandRow COMMAND_SET[];
extern const int COMMAND_SET_SIZE;
extern const FieldRow FIELD_SET[FIELD_KINDS];

// The row of a code, or null when the set has none.
const CommandRow* FindCommand(int code);
const FieldRow& FieldOf(CommandField field);

// The offset just past a field.
int FieldEnd(const FieldAt& at);
// The fields in a row's list before NO_FIELD.
int FieldCount(const FieldAt* fields);
// The Contents bytes that the fields span, from offset 0: a command's whole Contents, or the
// shortest reply that carries every reply field.
int FieldsLength(const FieldAt* fields);
// A command's Contents length: its code and every parameter.
int ContentsLength(const CommandRow& command);

// A field's value in Contents: a number read big-endian (bytes too, as one number).
uint32_t FieldValue(const unsigned char* contents, const FieldAt& at);
// The value of a command's parameter field in its Contents; 0 when the command has no such field.
uint32_t ParameterValue(const CommandRow& command, const unsigned char* contents,
                        CommandField field);
// Writes a command's Contents: its code, then values[i] into parameter i, big-endian and cut to
// the field's width. Returns the Contents length.
int PutCommand(const CommandRow& command, const uint32_t* values, unsigned char* contents);

// The line rate that a command's Contents set, in bit/s: the baud parameter's value times
// BAUD_CODE_UNIT; 0 when the command sets no rate.
int BaudRateSet(const CommandRow& command, const unsigned char* contents);
