/*
 * Holds the module's command table and the field kinds its commands use, and encodes and decodes
 * command Contents from them. FIELD_SET is indexed by field kind; each COMMAND_SET row gives where
 * each field sits in the command's Contents and in its reply, which stream follows and the reply
 * limit. A static_assert runs RowsHold at compile time, so a row with a gap, out of code order or
 * with a field too wide does not build. Callers find a row with FindCommand, then the field
 * helpers turn its positions into lengths and big-endian values, and PutCommand writes Contents
 * from values in the row's parameter order.
 */
#include "commands/command_set.h"

namespace {

// The stream a row opens: its direction, the data bytes it carries and how its whole-stream limit
// is found; only the image uses the line-time limit, which StreamLimitMs scales with the rate.
constexpr CommandStream NONE = {NO_STREAM, 0, STREAM_WITHIN_REPLY_LIMIT};
constexpr CommandStream TEMPLATE_FROM_MODULE = {STREAM_FROM_MODULE, TEMPLATE_SIZE,
                                                STREAM_WITHIN_REPLY_LIMIT};
constexpr CommandStream TEMPLATE_TO_MODULE = {STREAM_TO_MODULE, TEMPLATE_SIZE,
                                              STREAM_WITHIN_REPLY_LIMIT};
constexpr CommandStream IMAGE_FROM_MODULE = {STREAM_FROM_MODULE, PACKED_IMAGE_SIZE,
                                             STREAM_WITHIN_LINE_TIME};

}  // namespace

// Indexed by CommandField: RowsHold requires row i to be of kind i, so NO_FIELD is kind 0 and its
// row has width 0.
constexpr FieldRow FIELD_SET[FIELD_KINDS] = {
    {NO_FIELD, "", "", "", 0, SHOWN_AS_NUMBER, ""},
    {FIELD_BUFFER, "buffer", "buffer", "Feature buffer", 1, SHOWN_AS_NUMBER,
     "a feature buffer of the module, 1 to 3"},
    {FIELD_PAGE, "page", "page", "Page", 2, SHOWN_AS_NUMBER,
     "a slot of the module's template library, from 0"},
    {FIELD_SEARCH_START, "search_start", "from page", "First page searched", 2, SHOWN_AS_NUMBER,
     "the first slot of the library that a search reads"},
    {FIELD_PAGE_COUNT, "page_count", "count", "Page count", 2, SHOWN_AS_NUMBER,
     "how many slots, from the first one named"},
    {FIELD_PARAMETER, "parameter", "parameter", "System parameter", 1, SHOWN_AS_NUMBER,
     "the number of a system parameter; 4 is the line rate"},
    {FIELD_PARAMETER_VALUE, "value", "value", "Parameter value", 1, SHOWN_AS_NUMBER,
     "the parameter's new value; for the line rate, the rate in units of 9600 bit/s"},
    {FIELD_PASSWORD, "password", "password", "Password", 4, SHOWN_AS_BYTES,
     "the module's four-byte password"},
    {FIELD_SCORE, "score", "score", "Score", 2, SHOWN_AS_NUMBER,
     "how alike two sets of features are; 80 or more is a match"},
    {FIELD_REPLY_VALUE, "reply_value", "value", "Value", 2, SHOWN_AS_NUMBER,
     "the 16-bit value after a reply's code"},
    {FIELD_TABLE_PAGE, "table_page", "table page", "Index table page", 1, SHOWN_AS_NUMBER,
     "a page of the index table, 0 to 3, each of 256 library pages"},
    {FIELD_STATUS_REGISTER, "status_register", "status register", "Status register", 2,
     SHOWN_AS_NUMBER, "the module's status register"},
    {FIELD_SYSTEM_IDENTIFIER, "system_identifier", "system identifier", "System identifier", 2,
     SHOWN_AS_NUMBER, "the module's system identifier"},
    {FIELD_LIBRARY_SIZE, "library_size", "library size", "Library size", 2, SHOWN_AS_NUMBER,
     "the pages of the module's template library"},
    {FIELD_SECURITY_LEVEL, "security_level", "security level", "Security level", 2, SHOWN_AS_NUMBER,
     "the module's security level"},
    {FIELD_DEVICE_ADDRESS, "device_address", "address", "Device address", 4, SHOWN_AS_BYTES,
     "the module's four-byte address"},
    {FIELD_PACKET_SIZE_CODE, "packet_size_code", "packet size code", "Packet size code", 2,
     SHOWN_AS_NUMBER,
     "the data bytes per frame of the module's streams: 0 for 32, 1 for 64, 2 for "
     "128, 3 for 256"},
    {FIELD_BAUD_MULTIPLE, "baud_multiple", "baud multiple", "Baud multiple", 2, SHOWN_AS_NUMBER,
     "the line rate in units of 9600 bit/s"},
    {FIELD_INDEX_TABLE, "index_table", "index table", "Index table", 32, SHOWN_AS_BYTES,
     "a bit for each of 256 library pages, set where a template is stored; page 0 is bit 0 of the "
     "first byte"},
};

// Each row: code, name, what it does, parameter fields, reply fields, stream, reply limit.
constexpr CommandRow COMMAND_SET[] = {
    {CommandCode::CaptureImage,
     "CaptureImage",
     "captures a finger image from the sensor; code 0 when a finger was on it",
     {},
     {},
     NONE,
     CAPTURE_REPLY_LIMIT_MS},
    {CommandCode::ExtractFeatures,
     "ExtractFeatures",
     "extracts the features of the last image into a buffer",
     {{FIELD_BUFFER, 1}},
     {},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::MatchFeatures,
     "MatchFeatures",
     "scores the features in buffer 1 against those in buffer 2",
     {},
     {{FIELD_SCORE, 1}},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::SearchTemplates,
     "SearchTemplates",
     "searches slots of the library for the features in a buffer: the best match and its score",
     {{FIELD_BUFFER, 1}, {FIELD_SEARCH_START, 2}, {FIELD_PAGE_COUNT, 4}},
     {{FIELD_PAGE, 1}, {FIELD_SCORE, 3}},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::MergeFeatures,
     "MergeFeatures",
     "merges the features in buffers 1 and 2 into one template, in buffer 1",
     {},
     {},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::StoreTemplate,
     "StoreTemplate",
     "stores the template in a buffer at a slot of the library",
     {{FIELD_BUFFER, 1}, {FIELD_PAGE, 2}},
     {},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::LoadTemplate,
     "LoadTemplate",
     "loads the template at a slot of the library into a buffer",
     {{FIELD_BUFFER, 1}, {FIELD_PAGE, 2}},
     {},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::ReadFeatures,
     "ReadFeatures",
     "sends the template in a buffer to the host",
     {{FIELD_BUFFER, 1}},
     {},
     TEMPLATE_FROM_MODULE,
     REPLY_LIMIT_MS},
    {CommandCode::WriteFeatures,
     "WriteFeatures",
     "takes a template from the host into a buffer",
     {{FIELD_BUFFER, 1}},
     {},
     TEMPLATE_TO_MODULE,
     REPLY_LIMIT_MS},
    {CommandCode::ReadImage,
     "ReadImage",
     "sends the last finger image to the host, two pixels to a byte",
     {},
     {},
     IMAGE_FROM_MODULE,
     REPLY_LIMIT_MS},
    {CommandCode::DeleteTemplates,
     "DeleteTemplates",
     "empties slots of the library",
     {{FIELD_PAGE, 1}, {FIELD_PAGE_COUNT, 3}},
     {},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::EmptyTemplates,
     "EmptyTemplates",
     "empties the whole library",
     {},
     {},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::SetSystemParameter,
     "SetSystemParameter",
     "sets a system parameter of the module",
     {{FIELD_PARAMETER, 1}, {FIELD_PARAMETER_VALUE, 2}},
     {},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::ReadSystemParameters,
     "ReadSystemParameters",
     "tells the module's system parameters, the library's size among them",
     {},
     {{FIELD_STATUS_REGISTER, 1},
      {FIELD_SYSTEM_IDENTIFIER, 3},
      {FIELD_LIBRARY_SIZE, 5},
      {FIELD_SECURITY_LEVEL, 7},
      {FIELD_DEVICE_ADDRESS, 9},
      {FIELD_PACKET_SIZE_CODE, 13},
      {FIELD_BAUD_MULTIPLE, 15}},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::SetPassword,
     "SetPassword",
     "sets the module's password",
     {{FIELD_PASSWORD, 1}},
     {},
     NONE,
     REPLY_LIMIT_MS},
    {CommandCode::VerifyPassword,
     "VerifyPassword",
     "logs in with a password; code 0 when it is the module's",
     {{FIELD_PASSWORD, 1}},
     {},
     NONE,
     PASSWORD_REPLY_LIMIT_MS},
    {CommandCode::ReadIndexTable,
     "ReadIndexTable",
     "tells which pages of 256 of the library hold a template, a bit each",
     {{FIELD_TABLE_PAGE, 1}},
     {{FIELD_INDEX_TABLE, 1}},
     NONE,
     REPLY_LIMIT_MS},
};

// Rows counted from the array, so adding a row needs no other change here.
constexpr int COMMAND_SET_SIZE = sizeof COMMAND_SET / sizeof COMMAND_SET[0];

namespace {

// A field list ends at its first NO_FIELD or after MAX_COMMAND_FIELDS entries; an empty list {} is
// all NO_FIELD, since that kind is 0, and counts 0.
constexpr int FieldCountOf(const FieldAt* fields) {
    int count = 0;
    while (count < MAX_COMMAND_FIELDS && fields[count].field != NO_FIELD)
        ++count;
    return count;
}

// Fields follow each other without a gap from offset 1, the code before them.
constexpr bool FieldsTile(const FieldAt* fields) {
    // Offset 0 is the code byte. For SearchTemplates: buffer at 1, width 1, makes next 2;
    // search_start at 2, width 2, makes 4; page_count at 4 passes.
    int next = 1;
    for (int i = 0; i < FieldCountOf(fields); ++i) {
        if (fields[i].offset != next)
            return false;
        next += FIELD_SET[fields[i].field].width;
    }
    return true;
}

constexpr bool RowsHold() {
    // Field rows first: each at its own index and no wider than MAX_BYTES_WIDTH when shown as
    // bytes, MAX_FIELD_WIDTH when shown as a number.
    for (int i = 0; i < FIELD_KINDS; ++i) {
        int widest = FIELD_SET[i].shown == SHOWN_AS_BYTES ? MAX_BYTES_WIDTH : MAX_FIELD_WIDTH;
        if (FIELD_SET[i].field != i || FIELD_SET[i].width > widest)
            return false;
    }
    for (int i = 0; i < COMMAND_SET_SIZE; ++i) {
        // Strictly rising codes rule out a repeated code, so FindCommand's first match is the only
        // one.
        if (i > 0 && COMMAND_SET[i - 1].code >= COMMAND_SET[i].code)
            return false;
        if (!FieldsTile(COMMAND_SET[i].parameters) || !FieldsTile(COMMAND_SET[i].reply))
            return false;
        // A parameter fits the longest Contents of a command.
        for (int j = 0; j < FieldCountOf(COMMAND_SET[i].parameters); ++j) {
            // Each parameter is written from one uint32_t value by PutCommand, so the parameter
            // kind must fit a number's width, whatever its shown form.
            if (FIELD_SET[COMMAND_SET[i].parameters[j].field].width > MAX_FIELD_WIDTH)
                return false;
        }
    }
    return true;
}
// Each field row in its place and no wider than its kind allows, the rows in code order (so no
// code twice), fields without a gap, parameters no wider than a number.
static_assert(RowsHold(), "the command set does not hold together");

}  // namespace

const CommandRow* FindCommand(int code) {
    // A linear scan over the rows; nullptr for a code with no row, which callers that dereference
    // the result must not pass.
    for (int i = 0; i < COMMAND_SET_SIZE; ++i) {
        if (COMMAND_SET[i].code == code)
            return &COMMAND_SET[i];
    }
    return nullptr;
}

const FieldRow& FieldOf(CommandField field) {
    // A kind past the table falls back to the NO_FIELD row, whose width 0 makes FieldEnd give the
    // bare offset and FieldValue read nothing.
    return FIELD_SET[field < FIELD_KINDS ? field : NO_FIELD];
}

int FieldCount(const FieldAt* fields) {
    return FieldCountOf(fields);
}

int FieldEnd(const FieldAt& at) {
    return at.offset + FieldOf(at.field).width;
}

int FieldsLength(const FieldAt* fields) {
    int count = FieldCount(fields);
    // With no fields the Contents is just the code byte, length 1; otherwise it ends where the
    // last field ends, as the fields tile from 1. StoreTemplate: page at 2, width 2, gives 4.
    return count == 0 ? 1 : FieldEnd(fields[count - 1]);
}

int ContentsLength(const CommandRow& command) {
    return FieldsLength(command.parameters);
}

uint32_t FieldValue(const unsigned char* contents, const FieldAt& at) {
    uint32_t value = 0;
    // Big-endian: a score field holding 0x01 then 0x90 reads as 400.
    for (int i = 0; i < FieldOf(at.field).width; ++i)
        value = value << 8 | contents[at.offset + i];
    return value;
}

uint32_t ParameterValue(const CommandRow& command, const unsigned char* contents,
                        CommandField field) {
    // Returns 0 when the row has no such field, the same as a field holding 0.
    for (int i = 0; i < FieldCount(command.parameters); ++i) {
        if (command.parameters[i].field == field)
            return FieldValue(contents, command.parameters[i]);
    }
    return 0;
}

int PutCommand(const CommandRow& command, const uint32_t* values, unsigned char* contents) {
    // values is read only for the row's parameters, so a row with none may be given nullptr, as
    // ReadImage is.
    contents[0] = command.code;
    for (int i = 0; i < FieldCount(command.parameters); ++i) {
        const FieldAt& at = command.parameters[i];
        int width = FieldOf(at.field).width;
        for (int b = 0; b < width; ++b)
            contents[at.offset + b] = static_cast<unsigned char>(values[i] >> 8 * (width - 1 - b));
    }
    return ContentsLength(command);
}

int BaudRateSet(const CommandRow& command, const unsigned char* contents) {
    // Only a parameter number equal to BAUD_PARAMETER sets the line rate; any other number gives
    // 0.
    if (ParameterValue(command, contents, FIELD_PARAMETER) != BAUD_PARAMETER)
        return 0;
    // The value is a multiple of BAUD_CODE_UNIT, so the rate is that value times the unit.
    return static_cast<int>(ParameterValue(command, contents, FIELD_PARAMETER_VALUE)) *
           BAUD_CODE_UNIT;
}
