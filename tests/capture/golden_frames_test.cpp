// The golden frames: one conversation of frames, each with what the frame decoder says of it and
// what the dissector shows of it. The rows go through the decoder, through the simulated module's
// reading of commands and its layout of replies, and (written into one capture) once through
// tshark with capture/quorvel.lua, run as an ordinary user. Every command of the command table
// goes the same three ways with frames built from its row, so a new command is checked without a
// row here. Any drift between the decoder, the simulator, the dissector and the table fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture/capture_writer.h"
#include "capture/frame_decoder.h"
#include "commands/command_set.h"
#include "link/frame_codec.h"
#include "sim/command_contents.h"
#include "sim/frames/frame_hunter.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tshark_fields.h"

namespace {

using sim::Bytes;

// One row of the conversation: a frame's bytes and side, the text the frame decoder gives for it,
// and the dissector fields tshark must show for it.
struct GoldenFrame {
    // Printed beside every failed expectation so a failure names its row.
    const char* name;
    // Picks both the decoder's sent/received flag and the record direction written into the
    // capture.
    LineDirection from;
    const char* frame;        // the whole frame in hex
    const char* description;  // the frame decoder's, after the rows before it
    TsharkRow dissector;      // the dissector's fields that are not empty, but for the defaults
};

// Short names for the two directions so each row stays brief.
constexpr LineDirection HOST = HOST_TO_MODULE;
constexpr LineDirection MODULE = MODULE_TO_HOST;

// Order matters: the decoder and the dissector name a reply by the command before it and count
// stream offsets across frames, so "the end frame" shows offset 4 only because the data frame
// before it carried 4 bytes. In "CaptureImage" byte 6 is the packet id (01), bytes 7 and 8 the
// Length (3: one content byte plus two checksum bytes), and the checksum 01+00+03+01 = 0x0005
// closes the frame.
const GoldenFrame GOLDEN[] = {
    {"CaptureImage",
     HOST,
     "EF 01 FF FF FF FF 01 00 03 01 00 05",
     "CaptureImage",
     {{"quorvel.command", "CaptureImage"},
      {"quorvel.command_code", "0x01"},
      {"_ws.col.Info", "> CaptureImage"}}},
    {"its acknowledgement",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.command", "CaptureImage"},
      {"quorvel.code", "0x00"},
      {"_ws.col.Info", "< CaptureImage reply: code 0x00 (ok)"}}},
    {"ExtractFeatures",
     HOST,
     "EF 01 FF FF FF FF 01 00 04 02 01 00 08",
     "ExtractFeatures(buffer 1)",
     {{"quorvel.command", "ExtractFeatures"},
      {"quorvel.command_code", "0x02"},
      {"quorvel.buffer", "1"},
      {"_ws.col.Info", "> ExtractFeatures(buffer 1)"}}},
    {"refused: no image",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 04 00 0E",
     "ack code 0x04 (refused: no image)",
     {{"quorvel.command", "ExtractFeatures"},
      {"quorvel.code", "0x04"},
      {"_ws.col.Info", "< ExtractFeatures reply: code 0x04 (refused: no image)"}}},
    {"MatchFeatures",
     HOST,
     "EF 01 FF FF FF FF 01 00 03 03 00 07",
     "MatchFeatures",
     {{"quorvel.command", "MatchFeatures"},
      {"quorvel.command_code", "0x03"},
      {"_ws.col.Info", "> MatchFeatures"}}},
    {"the score",
     MODULE,
     "EF 01 FF FF FF FF 07 00 05 00 00 64 00 70",
     "ack code 0x00 (ok), score 100",
     {{"quorvel.command", "MatchFeatures"},
      {"quorvel.code", "0x00"},
      {"quorvel.score", "100"},
      {"_ws.col.Info", "< MatchFeatures reply: code 0x00 (ok), score 100"}}},
    {"SearchTemplates of the dialog",
     HOST,
     "EF 01 FF FF FF FF 01 00 08 04 01 00 00 01 00 00 0F",
     "SearchTemplates(buffer 1, from page 0, count 256)",
     {{"quorvel.command", "SearchTemplates"},
      {"quorvel.command_code", "0x04"},
      {"quorvel.buffer", "1"},
      {"quorvel.search_start", "0"},
      {"quorvel.page_count", "256"},
      {"_ws.col.Info", "> SearchTemplates(buffer 1, from page 0, count 256)"}}},
    {"found: its page and score",
     MODULE,
     "EF 01 FF FF FF FF 07 00 07 00 00 05 00 78 00 8B",
     "ack code 0x00 (ok), page 5, score 120",
     {{"quorvel.command", "SearchTemplates"},
      {"quorvel.page", "5"},
      {"quorvel.code", "0x00"},
      {"quorvel.score", "120"},
      {"_ws.col.Info", "< SearchTemplates reply: code 0x00 (ok), page 5, score 120"}}},
    {"SearchTemplates of a range",
     HOST,
     "EF 01 FF FF FF FF 01 00 08 04 02 01 2C 02 BC 00 FA",
     "SearchTemplates(buffer 2, from page 300, count 700)",
     {{"quorvel.command", "SearchTemplates"},
      {"quorvel.command_code", "0x04"},
      {"quorvel.buffer", "2"},
      {"quorvel.search_start", "300"},
      {"quorvel.page_count", "700"},
      {"_ws.col.Info", "> SearchTemplates(buffer 2, from page 300, count 700)"}}},
    {"refused, with one value only",
     MODULE,
     "EF 01 FF FF FF FF 07 00 05 09 00 00 00 15",
     "ack code 0x09 (refused: page out of range), value 0",
     {{"quorvel.command", "SearchTemplates"},
      {"quorvel.code", "0x09"},
      {"quorvel.reply_value", "0"},
      {"_ws.col.Info",
       "< SearchTemplates reply: code 0x09 (refused: page out of range), value 0"}}},
    {"MergeFeatures",
     HOST,
     "EF 01 FF FF FF FF 01 00 03 05 00 09",
     "MergeFeatures",
     {{"quorvel.command", "MergeFeatures"},
      {"quorvel.command_code", "0x05"},
      {"_ws.col.Info", "> MergeFeatures"}}},
    {"refused: two fingers",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 07 00 11",
     "ack code 0x07 (refused: fingers differ)",
     {{"quorvel.command", "MergeFeatures"},
      {"quorvel.code", "0x07"},
      {"_ws.col.Info", "< MergeFeatures reply: code 0x07 (refused: fingers differ)"}}},
    {"StoreTemplate",
     HOST,
     "EF 01 FF FF FF FF 01 00 06 06 01 00 07 00 15",
     "StoreTemplate(buffer 1, page 7)",
     {{"quorvel.command", "StoreTemplate"},
      {"quorvel.command_code", "0x06"},
      {"quorvel.buffer", "1"},
      {"quorvel.page", "7"},
      {"_ws.col.Info", "> StoreTemplate(buffer 1, page 7)"}}},
    {"stored",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.command", "StoreTemplate"},
      {"quorvel.code", "0x00"},
      {"_ws.col.Info", "< StoreTemplate reply: code 0x00 (ok)"}}},
    {"LoadTemplate",
     HOST,
     "EF 01 FF FF FF FF 01 00 06 07 02 01 2C 00 3D",
     "LoadTemplate(buffer 2, page 300)",
     {{"quorvel.command", "LoadTemplate"},
      {"quorvel.command_code", "0x07"},
      {"quorvel.buffer", "2"},
      {"quorvel.page", "300"},
      {"_ws.col.Info", "> LoadTemplate(buffer 2, page 300)"}}},
    {"refused: an empty page",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 0A 00 14",
     "ack code 0x0A (refused: page empty)",
     {{"quorvel.command", "LoadTemplate"},
      {"quorvel.code", "0x0a"},
      {"_ws.col.Info", "< LoadTemplate reply: code 0x0A (refused: page empty)"}}},
    {"ReadFeatures",
     HOST,
     "EF 01 FF FF FF FF 01 00 04 08 01 00 0E",
     "ReadFeatures(buffer 1)",
     {{"quorvel.command", "ReadFeatures"},
      {"quorvel.command_code", "0x08"},
      {"quorvel.buffer", "1"},
      {"_ws.col.Info", "> ReadFeatures(buffer 1)"}}},
    {"the stream opens",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.command", "ReadFeatures"},
      {"quorvel.code", "0x00"},
      {"_ws.col.Info", "< ReadFeatures reply: code 0x00 (ok)"}}},
    {"a data frame",
     MODULE,
     "EF 01 FF FF FF FF 02 00 06 AA BB CC DD 03 16",
     "data 4 bytes, 4 in all",
     {{"quorvel.command", "ReadFeatures"},
      {"quorvel.stream", "ReadFeatures"},
      {"quorvel.offset", "0"},
      {"_ws.col.Info", "< ReadFeatures data, 4 bytes at offset 0"}}},
    {"the end frame",
     MODULE,
     "EF 01 FF FF FF FF 08 00 04 EE FF 01 F9",
     "end 2 bytes, 6 in all",
     {{"quorvel.command", "ReadFeatures"},
      {"quorvel.stream", "ReadFeatures"},
      {"quorvel.offset", "4"},
      {"_ws.col.Info", "< ReadFeatures end, 2 bytes at offset 4"}}},
    {"WriteFeatures",
     HOST,
     "EF 01 FF FF FF FF 01 00 04 09 02 00 10",
     "WriteFeatures(buffer 2)",
     {{"quorvel.command", "WriteFeatures"},
      {"quorvel.command_code", "0x09"},
      {"quorvel.buffer", "2"},
      {"_ws.col.Info", "> WriteFeatures(buffer 2)"}}},
    {"the host may send",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.command", "WriteFeatures"},
      {"quorvel.code", "0x00"},
      {"_ws.col.Info", "< WriteFeatures reply: code 0x00 (ok)"}}},
    {"the host's data frame",
     HOST,
     "EF 01 FF FF FF FF 02 00 05 01 02 03 00 0D",
     "data 3 bytes, 3 in all",
     {{"quorvel.command", "WriteFeatures"},
      {"quorvel.stream", "WriteFeatures"},
      {"quorvel.offset", "0"},
      {"_ws.col.Info", "> WriteFeatures data, 3 bytes at offset 0"}}},
    {"the host's end frame",
     HOST,
     "EF 01 FF FF FF FF 08 00 03 04 00 0F",
     "end 1 bytes, 4 in all",
     {{"quorvel.command", "WriteFeatures"},
      {"quorvel.stream", "WriteFeatures"},
      {"quorvel.offset", "3"},
      {"_ws.col.Info", "> WriteFeatures end, 1 bytes at offset 3"}}},
    {"ReadImage",
     HOST,
     "EF 01 FF FF FF FF 01 00 03 0A 00 0E",
     "ReadImage",
     {{"quorvel.command", "ReadImage"},
      {"quorvel.command_code", "0x0a"},
      {"_ws.col.Info", "> ReadImage"}}},
    {"the image stream opens",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.command", "ReadImage"},
      {"quorvel.code", "0x00"},
      {"_ws.col.Info", "< ReadImage reply: code 0x00 (ok)"}}},
    {"a data frame of the image",
     MODULE,
     "EF 01 FF FF FF FF 02 00 04 12 34 00 4C",
     "data 2 bytes, 2 in all",
     {{"quorvel.command", "ReadImage"},
      {"quorvel.stream", "ReadImage"},
      {"quorvel.offset", "0"},
      {"_ws.col.Info", "< ReadImage data, 2 bytes at offset 0"}}},
    {"an acknowledgement amid the image",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 01 00 0B",
     "ack code 0x01 (refused: malformed command)",
     {{"quorvel.command", "ReadImage"},
      {"quorvel.code", "0x01"},
      {"quorvel.stream", "ReadImage"},
      {"quorvel.offset", "2"},
      {"_ws.col.Info",
       "< ReadImage stream: an acknowledgement amid the data, code 0x01 (refused: malformed "
       "command)"}}},
    {"the image's end frame",
     MODULE,
     "EF 01 FF FF FF FF 08 00 03 56 00 61",
     "end 1 bytes, 3 in all",
     {{"quorvel.command", "ReadImage"},
      {"quorvel.stream", "ReadImage"},
      {"quorvel.offset", "3"},
      {"_ws.col.Info", "< ReadImage end, 1 bytes at offset 3"}}},
    {"DeleteTemplates",
     HOST,
     "EF 01 FF FF FF FF 01 00 07 0C 00 05 00 01 00 1A",
     "DeleteTemplates(page 5, count 1)",
     {{"quorvel.command", "DeleteTemplates"},
      {"quorvel.command_code", "0x0c"},
      {"quorvel.page", "5"},
      {"quorvel.page_count", "1"},
      {"_ws.col.Info", "> DeleteTemplates(page 5, count 1)"}}},
    {"deleted, with a value and a byte more",
     MODULE,
     "EF 01 FF FF FF FF 07 00 06 00 00 07 AA 00 BE",
     "ack code 0x00 (ok), value 7",
     {{"quorvel.command", "DeleteTemplates"},
      {"quorvel.code", "0x00"},
      {"quorvel.reply_value", "7"},
      {"quorvel.extra", "aa"},
      {"_ws.col.Info", "< DeleteTemplates reply: code 0x00 (ok), value 7"}}},
    {"EmptyTemplates",
     HOST,
     "EF 01 FF FF FF FF 01 00 03 0D 00 11",
     "EmptyTemplates",
     {{"quorvel.command", "EmptyTemplates"},
      {"quorvel.command_code", "0x0d"},
      {"_ws.col.Info", "> EmptyTemplates"}}},
    {"emptied",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.command", "EmptyTemplates"},
      {"quorvel.code", "0x00"},
      {"_ws.col.Info", "< EmptyTemplates reply: code 0x00 (ok)"}}},
    {"SetSystemParameter: 115200 baud",
     HOST,
     "EF 01 FF FF FF FF 01 00 05 0E 04 0C 00 24",
     "SetSystemParameter(parameter 4, value 12 (115200 baud))",
     {{"quorvel.command", "SetSystemParameter"},
      {"quorvel.command_code", "0x0e"},
      {"quorvel.parameter", "4"},
      {"quorvel.value", "12"},
      {"quorvel.baud", "115200"},
      {"_ws.col.Info", "> SetSystemParameter(parameter 4, value 12 (115200 baud))"}}},
    {"set",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.command", "SetSystemParameter"},
      {"quorvel.code", "0x00"},
      {"_ws.col.Info", "< SetSystemParameter reply: code 0x00 (ok)"}}},
    {"SetSystemParameter: another parameter",
     HOST,
     "EF 01 FF FF FF FF 01 00 05 0E 05 03 00 1C",
     "SetSystemParameter(parameter 5, value 3)",
     {{"quorvel.command", "SetSystemParameter"},
      {"quorvel.command_code", "0x0e"},
      {"quorvel.parameter", "5"},
      {"quorvel.value", "3"},
      {"_ws.col.Info", "> SetSystemParameter(parameter 5, value 3)"}}},
    {"refused: a bad parameter",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 0C 00 16",
     "ack code 0x0C (refused: bad parameter)",
     {{"quorvel.command", "SetSystemParameter"},
      {"quorvel.code", "0x0c"},
      {"_ws.col.Info", "< SetSystemParameter reply: code 0x0C (refused: bad parameter)"}}},
    {"ReadSystemParameters",
     HOST,
     "EF 01 FF FF FF FF 01 00 03 0F 00 13",
     "ReadSystemParameters",
     {{"quorvel.command", "ReadSystemParameters"},
      {"quorvel.command_code", "0x0f"},
      {"_ws.col.Info", "> ReadSystemParameters"}}},
    {"the system parameters",
     MODULE,
     "EF 01 FF FF FF FF 07 00 13 00 00 00 00 09 03 E8 00 03 FF FF FF FF 00 02 00 06 05 15",
     "ack code 0x00 (ok), status register 0, system identifier 9, library size 1000, security "
     "level 3, address FF FF FF FF, packet size code 2, baud multiple 6",
     {{"quorvel.command", "ReadSystemParameters"},
      {"quorvel.code", "0x00"},
      {"quorvel.status_register", "0"},
      {"quorvel.system_identifier", "9"},
      {"quorvel.library_size", "1000"},
      {"quorvel.security_level", "3"},
      {"quorvel.device_address", "ff ff ff ff"},
      {"quorvel.packet_size_code", "2"},
      {"quorvel.baud_multiple", "6"},
      {"_ws.col.Info",
       "< ReadSystemParameters reply: code 0x00 (ok), status register 0, system identifier 9, "
       "library size 1000, security level 3, address FF FF FF FF, packet size code 2, baud "
       "multiple 6"}}},
    {"ReadIndexTable",
     HOST,
     "EF 01 FF FF FF FF 01 00 04 1F 00 00 24",
     "ReadIndexTable(table page 0)",
     {{"quorvel.command", "ReadIndexTable"},
      {"quorvel.command_code", "0x1f"},
      {"quorvel.table_page", "0"},
      {"_ws.col.Info", "> ReadIndexTable(table page 0)"}}},
    {"pages 0 to 2 and 255 occupied",
     MODULE,
     "EF 01 FF FF FF FF 07 00 23 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 80 00 B1",
     "ack code 0x00 (ok), index table 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 80",
     {{"quorvel.command", "ReadIndexTable"},
      {"quorvel.code", "0x00"},
      {"quorvel.index_table",
       "07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 80"},
      {"_ws.col.Info",
       "< ReadIndexTable reply: code 0x00 (ok), index table 07 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80"}}},
    {"SetPassword",
     HOST,
     "EF 01 FF FF FF FF 01 00 07 12 00 00 00 00 00 1A",
     "SetPassword(password 00 00 00 00)",
     {{"quorvel.command", "SetPassword"},
      {"quorvel.command_code", "0x12"},
      {"quorvel.password", "00 00 00 00"},
      {"_ws.col.Info", "> SetPassword(password 00 00 00 00)"}}},
    {"set",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.command", "SetPassword"},
      {"quorvel.code", "0x00"},
      {"_ws.col.Info", "< SetPassword reply: code 0x00 (ok)"}}},
    {"VerifyPassword",
     HOST,
     "EF 01 FF FF FF FF 01 00 07 13 01 02 A0 FF 01 BD",
     "VerifyPassword(password 01 02 A0 FF)",
     {{"quorvel.command", "VerifyPassword"},
      {"quorvel.command_code", "0x13"},
      {"quorvel.password", "01 02 a0 ff"},
      {"_ws.col.Info", "> VerifyPassword(password 01 02 A0 FF)"}}},
    {"refused: a wrong password",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 0B 00 15",
     "ack code 0x0B (refused: wrong password)",
     {{"quorvel.command", "VerifyPassword"},
      {"quorvel.code", "0x0b"},
      {"_ws.col.Info", "< VerifyPassword reply: code 0x0B (refused: wrong password)"}}},
    {"an acknowledgement that nothing awaits",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 00 00 0A",
     "ack code 0x00 (ok)",
     {{"quorvel.code", "0x00"}, {"_ws.col.Info", "< A reply to no command: code 0x00 (ok)"}}},
    {"a code the set does not hold",
     HOST,
     "EF 01 FF FF FF FF 01 00 04 0B 01 00 11",
     "command 0x0B(01)",
     {{"quorvel.command", "command 0x0B"},
      {"quorvel.command_code", "0x0b"},
      {"quorvel.parameters", "01"},
      {"_ws.col.Info", "> command 0x0B(01)"}}},
    {"refused: unknown",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 02 00 0C",
     "ack code 0x02 (refused: unknown command)",
     {{"quorvel.command", "command 0x0B"},
      {"quorvel.code", "0x02"},
      {"_ws.col.Info", "< command 0x0B reply: code 0x02 (refused: unknown command)"}}},
    {"CaptureImage with a parameter",
     HOST,
     "EF 01 FF FF FF FF 01 00 04 01 00 00 06",
     "CaptureImage(00)",
     {{"quorvel.command", "CaptureImage"},
      {"quorvel.command_code", "0x01"},
      {"quorvel.parameters", "00"},
      {"_ws.col.Info", "> CaptureImage(00)"}}},
    {"refused: malformed",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 01 00 0B",
     "ack code 0x01 (refused: malformed command)",
     {{"quorvel.command", "CaptureImage"},
      {"quorvel.code", "0x01"},
      {"_ws.col.Info", "< CaptureImage reply: code 0x01 (refused: malformed command)"}}},
    {"StoreTemplate without its page's low byte",
     HOST,
     "EF 01 FF FF FF FF 01 00 05 06 01 00 00 0D",
     "StoreTemplate(01 00)",
     {{"quorvel.command", "StoreTemplate"},
      {"quorvel.command_code", "0x06"},
      {"quorvel.parameters", "01 00"},
      {"_ws.col.Info", "> StoreTemplate(01 00)"}}},
    {"refused: malformed too",
     MODULE,
     "EF 01 FF FF FF FF 07 00 03 01 00 0B",
     "ack code 0x01 (refused: malformed command)",
     {{"quorvel.command", "StoreTemplate"},
      {"quorvel.code", "0x01"},
      {"_ws.col.Info", "< StoreTemplate reply: code 0x01 (refused: malformed command)"}}},
    {"VerifyPassword with a bad checksum",
     HOST,
     "EF 01 FF FF FF FF 01 00 07 13 00 00 00 00 00 1C",
     "VerifyPassword(password 00 00 00 00)",
     {{"quorvel.command", "VerifyPassword"},
      {"quorvel.command_code", "0x13"},
      {"quorvel.password", "00 00 00 00"},
      {"quorvel.checksum_status", "bad"},
      {"_ws.col.Info",
       "> VerifyPassword(password 00 00 00 00) [bad checksum 001C, computed 001B]"}}},
    {"a packet id of no kind",
     MODULE,
     "EF 01 FF FF FF FF 05 00 04 01 02 00 0C",
     "packet id 5, 2 bytes",
     {{"_ws.col.Info", "< packet id 5, 2 bytes"}}},
};

// The dissector's fields that the rows are compared on, every one of them in every row.
const std::vector<std::string> FIELDS = {
    "quorvel.direction",
    "quorvel.command",
    "quorvel.command_code",
    "quorvel.buffer",
    "quorvel.page",
    "quorvel.search_start",
    "quorvel.page_count",
    "quorvel.parameter",
    "quorvel.value",
    "quorvel.baud",
    "quorvel.password",
    "quorvel.parameters",
    "quorvel.code",
    "quorvel.score",
    "quorvel.reply_value",
    "quorvel.extra",
    "quorvel.stream",
    "quorvel.offset",
    "quorvel.checksum_status",
    "_ws.col.Info",
    "quorvel.table_page",
    "quorvel.status_register",
    "quorvel.system_identifier",
    "quorvel.library_size",
    "quorvel.security_level",
    "quorvel.device_address",
    "quorvel.packet_size_code",
    "quorvel.baud_multiple",
    "quorvel.index_table",
};

// Reads whitespace-separated hex tokens until extraction fails, keeping the low byte of each, so
// "EF 01 FF" gives {0xEF, 0x01, 0xFF}; a token that is not hex ends the read early without any
// error.
Bytes FromHex(const char* hex) {
    Bytes bytes;
    std::istringstream in(hex);
    for (unsigned value; in >> std::hex >> value;)
        bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

// A frame row as the dissector shows it: the row's fields over the defaults (the direction of
// its record, a good checksum, nothing else).
TsharkRow ExpectedFields(const GoldenFrame& golden) {
    // Every compared field starts empty, so a field the row does not name must come out of tshark
    // empty, not merely be ignored.
    TsharkRow row;
    for (const std::string& field : FIELDS)
        row[field] = "";
    row["quorvel.direction"] = golden.from == HOST ? "host to module" : "module to host";
    // A default only; the bad-checksum row overrides it with "bad" because the row's own fields
    // are copied in after.
    row["quorvel.checksum_status"] = "good";
    for (const auto& [field, value] : golden.dissector)
        row[field] = value;
    return row;
}

// A field's value as the dissector shows it: a number in decimal, bytes in lower-case hex.
std::string Shown(const FieldRow& field, uint32_t value) {
    if (field.shown == SHOWN_AS_NUMBER)
        return std::to_string(value);
    std::string text;
    for (int b = field.width - 1; b >= 0; --b) {
        char hex[4];
        // A uint32_t holds only four bytes and shifting it by 32 or more is undefined, so the
        // higher bytes of a wider field are shown as 00.
        unsigned byte = b < 4 ? (value >> 8 * b) & 0xFF : 0;
        // The separator goes before every byte but the first, giving single spaces and none at the
        // ends.
        std::snprintf(hex, sizeof hex, text.empty() ? "%02x" : " %02x", byte);
        text += hex;
    }
    return text;
}

// The value that the dissector shows, read back.
uint32_t ValueShown(const FieldRow& field, const std::string& text) {
    if (field.shown == SHOWN_AS_NUMBER)
        return static_cast<uint32_t>(std::stoul(text));
    uint32_t value = 0;
    std::istringstream in(text);
    for (unsigned byte; in >> std::hex >> byte;)
        value = value << 8 | byte;
    return value;
}

// Maps a command field to its dissector key, e.g. a field whose key is "buffer" becomes
// "quorvel.buffer".
std::string Key(CommandField field) {
    return std::string("quorvel.") + FieldOf(field).key;
}

// The dissector shows a command's parameter fields exactly when the module reads the command,
// with the values the module reads; Contents it cannot read, in hex.
void ExpectParametersAsShown(const sim::ParsedCommand& parsed, const TsharkRow& shown,
                             const std::string& name) {
    bool read = parsed.reading == sim::CommandReading::Read;
    for (int f = NO_FIELD + 1; f < FIELD_KINDS; ++f) {
        CommandField field = static_cast<CommandField>(f);
        std::string expected =
            read && parsed.holds(field) ? Shown(FieldOf(field), parsed.value(field)) : "";
        EXPECT_EQ(shown.at(Key(field)), expected) << name;
    }
    // The raw "parameters" field must be empty exactly when the module read the command or the
    // contents are only the code byte; "CaptureImage with a parameter" has contents 01 00, is not
    // read, and so shows "00".
    EXPECT_EQ(shown.at("quorvel.parameters").empty(), read || parsed.contents.size() <= 1) << name;
}

// One frame on the line, from one side.
struct LineFrame {
    LineDirection from;
    Bytes bytes;
};

// Builds a frame with the simulator's own body and framing, so the command-set frames carry the
// same header and checksum rules as the module's.
Bytes FrameOf(uint8_t packetId, const Bytes& contents) {
    return sim::FrameOfBody(sim::BodyOf(packetId, contents));
}

// The bytes between the frame header and the two checksum bytes at the end, i.e. the command code
// and its parameters; the frame must hold at least the header and checksum or the range is
// invalid.
Bytes ContentsOfFrame(const Bytes& frame) {
    return Bytes(frame.begin() + FRAME_HEADER_LENGTH, frame.end() - 2);
}

// A value for each field of a row, told apart by the field's place and the row's.
std::vector<uint32_t> ValuesFor(const FieldAt* fields, int row) {
    std::vector<uint32_t> values;
    for (int i = 0; i < FieldCount(fields); ++i) {
        uint32_t value =
            0x01020304u * static_cast<uint32_t>(row + 1) + 0x0101u * static_cast<uint32_t>(i);
        int width = FieldOf(fields[i].field).width;
        // The mask is built only for widths under four bytes, because 1u << 32 is undefined for a
        // 32-bit unsigned.
        values.push_back(width >= 4 ? value : value & ((1u << 8 * width) - 1));
    }
    return values;
}

// Every command of the table with a value in each parameter, and its acknowledgement with a value
// in each reply field.
std::vector<LineFrame> CommandSetFrames() {
    std::vector<LineFrame> frames;
    for (int i = 0; i < COMMAND_SET_SIZE; ++i) {
        const CommandRow& command = COMMAND_SET[i];
        std::vector<uint32_t> parameters = ValuesFor(command.parameters, i);
        // PutCommand lays the command's code and parameters into this buffer and returns how many
        // bytes it wrote.
        unsigned char contents[MAX_COMMAND_CONTENTS];
        int length = PutCommand(command, parameters.data(), contents);
        frames.push_back({HOST, FrameOf(PacketId::Command, Bytes(contents, contents + length))});
        // The reply carries code 0 and values built from the same row index, so the test can
        // rebuild them to compare.
        Bytes body = sim::ReplyBody(command, 0, ValuesFor(command.reply, i));
        frames.push_back({MODULE, sim::FrameOfBody(body)});
    }
    return frames;
}

// The golden rows as line frames, in table order, so index i here is row i of GOLDEN.
std::vector<LineFrame> GoldenLine() {
    std::vector<LineFrame> frames;
    for (const GoldenFrame& golden : GOLDEN)
        frames.push_back({golden.from, FromHex(golden.frame)});
    return frames;
}

// One TraceContext runs through all frames, so each description sees the frames before it; a fresh
// context per frame would lose which command a reply answers and the stream offsets.
std::vector<std::string> Describe(const std::vector<LineFrame>& frames) {
    TraceContext context;
    std::vector<std::string> descriptions;
    for (const LineFrame& frame : frames) {
        descriptions.push_back(DescribeFrame(frame.from == HOST ? FRAME_SENT : FRAME_RECEIVED,
                                             frame.bytes.data(),
                                             static_cast<int>(frame.bytes.size()), &context));
    }
    return descriptions;
}

// The descriptions come back in the same order as GOLDEN, so index i pairs each description with
// its own row.
TEST(GoldenFrames, TheDecoderDescribesEachFrameAsItsRowSays) {
    std::vector<std::string> descriptions = Describe(GoldenLine());
    for (size_t i = 0; i < std::size(GOLDEN); ++i)
        EXPECT_EQ(descriptions[i], GOLDEN[i].description) << GOLDEN[i].name;
}

// A reply field wider than a number (the index table's 32 bytes) holds more than the values that
// ReplyBody lays out: its command's handler lays it out byte for byte, and the rows of the decoder
// and of the dissector check it.
bool WiderThanANumber(const FieldAt* fields) {
    for (int i = 0; i < FieldCount(fields); ++i) {
        if (FieldOf(fields[i].field).width > MAX_FIELD_WIDTH)
            return true;
    }
    return false;
}

// Host rows are checked for how the module hears and reads them; module rows, where possible, are
// rebuilt from the shown values and compared byte for byte.
TEST(GoldenFrames, TheSimulatorReadsEachCommandAndLaysOutEachReplyAsTheDissectorShowsIt) {
    // The row of the most recent host command, kept across rows so the following reply is rebuilt
    // for that command.
    const CommandRow* lastCommand = nullptr;
    for (const GoldenFrame& golden : GOLDEN) {
        Bytes frame = FromHex(golden.frame);
        TsharkRow shown = ExpectedFields(golden);
        // Taken from the expected fields, so only the row that overrides the default checksum
        // status counts as unverified.
        bool verified = shown.at("quorvel.checksum_status") == "good";
        if (golden.from == HOST) {
            // As the module hears it: a frame that fails its checksum is passed over.
            sim::FrameHunter hunter;
            // The hunter must hand back the frame only when its checksum verifies; the
            // bad-checksum VerifyPassword row must yield nothing.
            hunter.feed(frame.data(), frame.size());
            Bytes heard;
            EXPECT_EQ(hunter.next(&heard), verified) << golden.name;
            // Byte 6 is the packet id; host data and end frames of a stream carry no command to
            // parse.
            if (frame[6] != PacketId::Command)
                continue;
            sim::ParsedCommand parsed = sim::ParseCommand(ContentsOfFrame(frame));
            lastCommand = parsed.row;
            // The module finds a code unknown exactly when the dissector names the command by its
            // number, as "command 0x0B"; rfind at position 0 tests the prefix.
            EXPECT_EQ(parsed.reading == sim::CommandReading::UnknownCode,
                      shown.at("quorvel.command").rfind("command 0x", 0) == 0)
                << golden.name;
            ExpectParametersAsShown(parsed, shown, golden.name);
            continue;
        }
        // A reply as the module lays one out (its command's reply fields, nothing more) is the
        // module's reply with the values shown.
        if (frame[6] != PacketId::Ack || !lastCommand || !verified ||
            !shown.at("quorvel.reply_value").empty() || !shown.at("quorvel.extra").empty() ||
            WiderThanANumber(lastCommand->reply))
            continue;
        // Values are read back from the dissector's text in the order of the command's reply
        // fields, the order ReplyBody takes them.
        std::vector<uint32_t> values;
        for (int i = 0; i < FieldCount(lastCommand->reply); ++i) {
            CommandField field = lastCommand->reply[i].field;
            values.push_back(ValueShown(FieldOf(field), shown.at(Key(field))));
        }
        // std::stoul with base 16 accepts the "0x" prefix, so "0x0a" gives 10.
        auto code = static_cast<uint8_t>(std::stoul(shown.at("quorvel.code"), nullptr, 16));
        // For "the score", code 0 and score 100 lay out contents 00 00 64, and 07+00+05+00+00+64
        // gives checksum 0x0070, the row's exact bytes.
        EXPECT_EQ(sim::FrameOfBody(sim::ReplyBody(*lastCommand, code, values)), frame)
            << golden.name;
    }
}

// A folder of the test's own, removed at its end.
class TsharkFolder : public ::testing::Test {
  protected:
    // The scratch folder is made when the fixture is built; the assertion stops the test before
    // tshark runs if it could not be.
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        folder = scratch.path();
    }
    // The folder goes away with the fixture, taking the capture with it.
    ScratchFolder scratch{"golden"};
    std::string folder;
};

// The frames in a capture, one record each, as quorvel-cli writes them.
void WriteCapture(const std::string& path, const std::vector<LineFrame>& frames) {
    std::ofstream out(path, std::ios::binary);
    CaptureWriter writer(
        [&out](const std::vector<uint8_t>& block) {
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size()));
            return static_cast<bool>(out);
        },
        "golden frames", "golden", "the golden frames", 57600);
    // A fixed start keeps the capture the same on every run.
    uint64_t timeUs = 1700000000000000ull;
    for (const LineFrame& frame : frames) {
        CaptureRecord record;
        // Each record comes 1000 microseconds after the one before, the first 1000 after the
        // start, so the records keep the order of the frames.
        record.timeUs = timeUs += 1000;
        record.direction = frame.from;
        record.bytes = frame.bytes;
        writer.record(record);
    }
    ASSERT_TRUE(writer.intact());
}

// The golden rows come first and the command-set frames after them, all in one capture, so rows[i]
// lines up with frames[i].
TEST_F(TsharkFolder, TsharkShowsEachFrameAsItsRowSaysAndEveryCommandAsTheDecoderDoes) {
    std::vector<LineFrame> frames = GoldenLine();
    std::vector<LineFrame> commandSet = CommandSetFrames();
    frames.insert(frames.end(), commandSet.begin(), commandSet.end());
    std::string capture = folder + "/golden.pcapng";
    WriteCapture(capture, frames);
    std::vector<TsharkRow> rows = RunTshark(QUORVEL_DISSECTOR, folder, capture, FIELDS);
    // tshark must give one row per record; otherwise the indexes below would pair the wrong rows.
    ASSERT_EQ(rows.size(), frames.size());
    for (size_t i = 0; i < std::size(GOLDEN); ++i) {
        for (const auto& [field, value] : ExpectedFields(GOLDEN[i]))
            EXPECT_EQ(rows[i].at(field), value) << GOLDEN[i].name << ": " << field;
    }

    // Every command of the table as its row builds it, and its reply: the dissector shows what
    // the decoder describes, with the values the frames were built from, as the module reads them.
    std::vector<std::string> descriptions = Describe(frames);
    for (size_t i = std::size(GOLDEN); i < frames.size(); ++i) {
        // Two frames per table row, so frames past the golden rows map to table row (i minus the
        // golden count) / 2.
        int index = static_cast<int>(i - std::size(GOLDEN)) / 2;
        const CommandRow& command = COMMAND_SET[index];
        const TsharkRow& row = rows[i];
        EXPECT_EQ(row.at("quorvel.command"), command.name);
        if (frames[i].from == HOST) {
            // For a command frame, the Info column is the decoder's description behind the "> "
            // sign.
            EXPECT_EQ(row.at("_ws.col.Info"), "> " + descriptions[i]);
            sim::ParsedCommand parsed = sim::ParseCommand(ContentsOfFrame(frames[i].bytes));
            // Every command built from its own table row must read cleanly in the simulator, not
            // be refused as malformed or unknown.
            EXPECT_EQ(parsed.reading, sim::CommandReading::Read) << command.name;
            ExpectParametersAsShown(parsed, row, command.name);
            continue;
        }
        // The reply's description must start with "ack "; substr(4) drops it, so "ack code 0x00
        // (ok)" becomes the Info tail "code 0x00 (ok)".
        ASSERT_EQ(descriptions[i].rfind("ack ", 0), 0u) << descriptions[i];
        EXPECT_EQ(row.at("_ws.col.Info"),
                  "< " + std::string(command.name) + " reply: " + descriptions[i].substr(4));
        // The same values CommandSetFrames built this reply from, regenerated from the same row
        // index.
        std::vector<uint32_t> values = ValuesFor(command.reply, index);
        for (int f = 0; f < FieldCount(command.reply); ++f) {
            const FieldRow& field = FieldOf(command.reply[f].field);
            EXPECT_EQ(row.at(Key(field.field)), Shown(field, values[f])) << command.name;
        }
    }
}

}  // namespace
