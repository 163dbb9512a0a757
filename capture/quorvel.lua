-- quorvel.lua: Wireshark's view of the serial line between a host and a fingerprint module, as
-- Quorvel records it (quorvel-cli --pcap, quorvel-cli tap --pcap, quorvel-sim --pcap).
--
-- Each record of such a capture is one frame, or one run of bytes that is not a frame; its
-- direction is in the record's flags (outbound: from the host to the module). The link type is
-- USER0 (147), which this file claims. Put it in Wireshark's personal plugins folder
-- (~/.local/lib/wireshark/plugins on Linux, %APPDATA%\Wireshark\plugins on Windows), or name it
-- on the command line: tshark -X lua_script:quorvel.lua -r session.pcapng
--
-- A frame: Header EF 01, Address (4 bytes), packet id, Length (Contents + 2, big-endian),
-- Contents, Checksum (the low 16 bits of the byte sum from the packet id to the last Contents
-- byte). A command's Contents are its code and parameters; an acknowledgement's, its confirmation
-- code and, for some commands, a value; data and end frames carry the bytes of a stream.

local quorvel = Proto("quorvel", "Quorvel fingerprint module line")

local PACKET_COMMAND, PACKET_DATA, PACKET_ACK, PACKET_END = 0x01, 0x02, 0x07, 0x08
local HEADER_LENGTH, LARGEST_FRAME = 9, 350

local packet_names = {
    [PACKET_COMMAND] = "Command",
    [PACKET_DATA] = "Data",
    [PACKET_ACK] = "Ack",
    [PACKET_END] = "EndData",
}

-- The command set, written from the command table (commands/command_set.cpp). Change the table,
-- not the lines between the markers: capture_test then fails and writes this file with the new
-- block beside itself, to be copied here.
-- BEGIN COMMAND SET
local BAUD_PARAMETER, BAUD_CODE_UNIT = 4, 9600
local BAUD_PARAMETER_FIELD, BAUD_VALUE_FIELD = "parameter", "value"
local REPLY_VALUE = { "reply_value", 1 }

-- The fields of commands and replies: quorvel.<key>, the word that a frame's description
-- names it by, its label, its width in bytes, how it is shown.
local set_fields = {
    { key = "buffer", word = "buffer", label = "Feature buffer", width = 1, shown = "number",
      description = "a feature buffer of the module, 1 to 3" },
    { key = "page", word = "page", label = "Page", width = 2, shown = "number",
      description = "a slot of the module's template library, from 0" },
    { key = "search_start", word = "from page", label = "First page searched", width = 2, shown = "number",
      description = "the first slot of the library that a search reads" },
    { key = "page_count", word = "count", label = "Page count", width = 2, shown = "number",
      description = "how many slots, from the first one named" },
    { key = "parameter", word = "parameter", label = "System parameter", width = 1, shown = "number",
      description = "the number of a system parameter; 4 is the line rate" },
    { key = "value", word = "value", label = "Parameter value", width = 1, shown = "number",
      description = "the parameter's new value; for the line rate, the rate in units of 9600 bit/s" },
    { key = "password", word = "password", label = "Password", width = 4, shown = "bytes",
      description = "the module's four-byte password" },
    { key = "score", word = "score", label = "Score", width = 2, shown = "number",
      description = "how alike two sets of features are; 80 or more is a match" },
    { key = "reply_value", word = "value", label = "Value", width = 2, shown = "number",
      description = "the 16-bit value after a reply's code" },
    { key = "table_page", word = "table page", label = "Index table page", width = 1, shown = "number",
      description = "a page of the index table, 0 to 3, each of 256 library pages" },
    { key = "status_register", word = "status register", label = "Status register", width = 2, shown = "number",
      description = "the module's status register" },
    { key = "system_identifier", word = "system identifier", label = "System identifier", width = 2, shown = "number",
      description = "the module's system identifier" },
    { key = "library_size", word = "library size", label = "Library size", width = 2, shown = "number",
      description = "the pages of the module's template library" },
    { key = "security_level", word = "security level", label = "Security level", width = 2, shown = "number",
      description = "the module's security level" },
    { key = "device_address", word = "address", label = "Device address", width = 4, shown = "bytes",
      description = "the module's four-byte address" },
    { key = "packet_size_code", word = "packet size code", label = "Packet size code", width = 2, shown = "number",
      description = "the data bytes per frame of the module's streams: 0 for 32, 1 for 64, 2 for 128, 3 for 256" },
    { key = "baud_multiple", word = "baud multiple", label = "Baud multiple", width = 2, shown = "number",
      description = "the line rate in units of 9600 bit/s" },
    { key = "index_table", word = "index table", label = "Index table", width = 32, shown = "bytes",
      description = "a bit for each of 256 library pages, set where a template is stored; page 0 is bit 0 of the first byte" },
}

-- The commands by code: parameter and reply fields are { key, offset in the Contents },
-- the code or the confirmation code at offset 0.
local command_set = {
    [0x01] = {
        name = "CaptureImage",
        description = "captures a finger image from the sensor; code 0 when a finger was on it",
        parameters = {},
        reply = {},
        stream = "none",
    },
    [0x02] = {
        name = "ExtractFeatures",
        description = "extracts the features of the last image into a buffer",
        parameters = { { "buffer", 1 } },
        reply = {},
        stream = "none",
    },
    [0x03] = {
        name = "MatchFeatures",
        description = "scores the features in buffer 1 against those in buffer 2",
        parameters = {},
        reply = { { "score", 1 } },
        stream = "none",
    },
    [0x04] = {
        name = "SearchTemplates",
        description = "searches slots of the library for the features in a buffer: the best match and its score",
        parameters = { { "buffer", 1 }, { "search_start", 2 }, { "page_count", 4 } },
        reply = { { "page", 1 }, { "score", 3 } },
        stream = "none",
    },
    [0x05] = {
        name = "MergeFeatures",
        description = "merges the features in buffers 1 and 2 into one template, in buffer 1",
        parameters = {},
        reply = {},
        stream = "none",
    },
    [0x06] = {
        name = "StoreTemplate",
        description = "stores the template in a buffer at a slot of the library",
        parameters = { { "buffer", 1 }, { "page", 2 } },
        reply = {},
        stream = "none",
    },
    [0x07] = {
        name = "LoadTemplate",
        description = "loads the template at a slot of the library into a buffer",
        parameters = { { "buffer", 1 }, { "page", 2 } },
        reply = {},
        stream = "none",
    },
    [0x08] = {
        name = "ReadFeatures",
        description = "sends the template in a buffer to the host",
        parameters = { { "buffer", 1 } },
        reply = {},
        stream = "from module",
    },
    [0x09] = {
        name = "WriteFeatures",
        description = "takes a template from the host into a buffer",
        parameters = { { "buffer", 1 } },
        reply = {},
        stream = "to module",
    },
    [0x0A] = {
        name = "ReadImage",
        description = "sends the last finger image to the host, two pixels to a byte",
        parameters = {},
        reply = {},
        stream = "from module",
    },
    [0x0C] = {
        name = "DeleteTemplates",
        description = "empties slots of the library",
        parameters = { { "page", 1 }, { "page_count", 3 } },
        reply = {},
        stream = "none",
    },
    [0x0D] = {
        name = "EmptyTemplates",
        description = "empties the whole library",
        parameters = {},
        reply = {},
        stream = "none",
    },
    [0x0E] = {
        name = "SetSystemParameter",
        description = "sets a system parameter of the module",
        parameters = { { "parameter", 1 }, { "value", 2 } },
        reply = {},
        stream = "none",
    },
    [0x0F] = {
        name = "ReadSystemParameters",
        description = "tells the module's system parameters, the library's size among them",
        parameters = {},
        reply = { { "status_register", 1 }, { "system_identifier", 3 }, { "library_size", 5 }, { "security_level", 7 }, { "device_address", 9 }, { "packet_size_code", 13 }, { "baud_multiple", 15 } },
        stream = "none",
    },
    [0x12] = {
        name = "SetPassword",
        description = "sets the module's password",
        parameters = { { "password", 1 } },
        reply = {},
        stream = "none",
    },
    [0x13] = {
        name = "VerifyPassword",
        description = "logs in with a password; code 0 when it is the module's",
        parameters = { { "password", 1 } },
        reply = {},
        stream = "none",
    },
    [0x1F] = {
        name = "ReadIndexTable",
        description = "tells which pages of 256 of the library hold a template, a bit each",
        parameters = { { "table_page", 1 } },
        reply = { { "index_table", 1 } },
        stream = "none",
    },
}
-- END COMMAND SET

local set_field = {}
local command_names = {}
for _, field in ipairs(set_fields) do
    set_field[field.key] = field
end
for code, command in pairs(command_set) do
    command_names[code] = command.name
end

local function command_name(code)
    return command_names[code] or string.format("command 0x%02X", code)
end

local f = quorvel.fields
f.direction = ProtoField.string("quorvel.direction", "Direction")
f.header = ProtoField.uint16("quorvel.header", "Header", base.HEX)
f.address = ProtoField.uint32("quorvel.address", "Address", base.HEX)
f.pid = ProtoField.uint8("quorvel.pid", "Packet id", base.HEX, packet_names)
f.length = ProtoField.uint16("quorvel.length", "Length", base.DEC)
f.command = ProtoField.string("quorvel.command", "Command")
f.command_code = ProtoField.uint8("quorvel.command_code", "Command code", base.HEX, command_names)
f.baud = ProtoField.uint32("quorvel.baud", "Baud rate", base.DEC)
f.parameters = ProtoField.bytes("quorvel.parameters", "Parameters", base.SPACE)
f.code = ProtoField.uint8("quorvel.code", "Confirmation code", base.HEX)
f.extra = ProtoField.bytes("quorvel.extra", "Further contents", base.SPACE)
f.stream = ProtoField.string("quorvel.stream", "Stream")
f.offset = ProtoField.uint32("quorvel.offset", "Offset in the stream", base.DEC)
f.data = ProtoField.bytes("quorvel.data", "Data", base.SPACE)
-- The fields of commands and replies, from the set: a number of their width, or bytes.
local uint_of_width = { [1] = ProtoField.uint8, [2] = ProtoField.uint16, [4] = ProtoField.uint32 }
for _, field in ipairs(set_fields) do
    local abbr = "quorvel." .. field.key
    if field.shown == "bytes" then
        f[field.key] = ProtoField.bytes(abbr, field.label, base.SPACE, field.description)
    else
        f[field.key] = uint_of_width[field.width](abbr, field.label, base.DEC, nil, nil,
                                                  field.description)
    end
end
f.checksum = ProtoField.uint16("quorvel.checksum", "Checksum", base.HEX)
f.checksum_computed = ProtoField.uint16("quorvel.checksum_computed", "Computed checksum", base.HEX)
f.checksum_status = ProtoField.string("quorvel.checksum_status", "Checksum status")
f.command_in = ProtoField.framenum("quorvel.command_in", "Command in frame", base.NONE,
                                   frametype and frametype.REQUEST or nil)
f.reply_in = ProtoField.framenum("quorvel.reply_in", "Reply in frame", base.NONE,
                                 frametype and frametype.RESPONSE or nil)
f.not_a_frame = ProtoField.bytes("quorvel.not_a_frame", "Bytes that are not a frame", base.SPACE)

local expert_bad_checksum = ProtoExpert.new("quorvel.checksum_bad", "Bad checksum",
                                            expert.group.CHECKSUM, expert.severity.ERROR)
local expert_not_a_frame = ProtoExpert.new("quorvel.not_a_frame_expert",
                                           "Bytes that are not a frame",
                                           expert.group.MALFORMED, expert.severity.WARN)
local expert_incomplete = ProtoExpert.new("quorvel.incomplete", "Incomplete frame",
                                          expert.group.MALFORMED, expert.severity.WARN)
local expert_refused = ProtoExpert.new("quorvel.refused", "The module refused the command",
                                       expert.group.RESPONSE_CODE, expert.severity.NOTE)
quorvel.experts = { expert_bad_checksum, expert_not_a_frame, expert_incomplete, expert_refused }

local flags_direction = Field.new("frame.packet_flags_direction")

-- What the conversation has reached, on the first pass in order; and what each frame was found
-- to be then, so that a frame dissected again later shows the same.
local running = {}
local seen = {}

function quorvel.init()
    running = {}
    seen = {}
end

-- 1 from the host to the module, 2 from the module to the host, 0 when the record does not say.
local function direction_of(pinfo, packet_id)
    local flags = flags_direction()
    if flags then
        local value = flags.value
        if value == 2 then return 1 end
        if value == 1 then return 2 end
    end
    -- Without flags, only a command frame tells: the host sends commands.
    if packet_id == PACKET_COMMAND then return 1 end
    return 0
end

local direction_names = { [0] = "unknown", [1] = "host to module", [2] = "module to host" }

-- Follows the exchange: which command a reply answers, which stream a data frame belongs to.
local function follow(number, from, packet_id, contents_length, code_byte, good)
    local note = {}
    if packet_id == PACKET_COMMAND and from ~= 2 and contents_length > 0 then
        running.command = code_byte
        running.command_frame = number
        running.awaiting = true
        running.host_offset = 0
        running.module_offset = 0
        running.streaming = false
        return note
    end
    if running.command == nil then
        return note
    end
    note.command = running.command
    note.command_frame = running.command_frame
    if packet_id == PACKET_ACK and from ~= 1 and running.awaiting then
        note.reply = true
        if good then
            running.awaiting = false
            local command = command_set[running.command]
            local opens = command ~= nil and command.stream == "from module" and code_byte == 0
            running.streaming = opens
            local command_note = seen[running.command_frame]
            if command_note then command_note.reply_in = number end
        end
    elseif packet_id == PACKET_DATA or packet_id == PACKET_END or
        (packet_id == PACKET_ACK and running.streaming) then
        -- An acknowledgement amid a stream is counted with it, as the host counts it.
        note.stream = true
        if from == 1 then
            note.offset = running.host_offset
            running.host_offset = running.host_offset + contents_length
        else
            note.offset = running.module_offset
            running.module_offset = running.module_offset + contents_length
        end
        if packet_id == PACKET_END and from ~= 1 then
            running.streaming = false
        end
    end
    return note
end

-- Bytes in hex as the trace shows them: "00 01 FF".
local function hex(range)
    return (tostring(range:bytes()):gsub("(..)", "%1 "):gsub(" $", ""))
end

-- The Contents bytes that a row's fields span from offset 0.
local function fields_length(layout)
    local last = layout[#layout]
    if last == nil then return 1 end
    return last[2] + set_field[last[1]].width
end

-- Adds a row's fields to the tree; their texts as a frame's description gives them ("page 5"),
-- and their ranges by key.
local function add_fields(tree, layout, contents)
    local texts, ranges = {}, {}
    for _, at in ipairs(layout) do
        local field = set_field[at[1]]
        local range = contents(at[2], field.width)
        tree:add(f[field.key], range)
        ranges[field.key] = range
        if field.shown == "bytes" then
            texts[#texts + 1] = field.word .. " " .. hex(range)
        else
            texts[#texts + 1] = string.format("%s %d", field.word, range:uint())
        end
    end
    return texts, ranges
end

-- A command's parameters as its row names them; Contents of another length, in hex.
local function add_parameters(tree, code, contents, n)
    local command = command_set[code]
    if command and n == fields_length(command.parameters) then
        local texts, ranges = add_fields(tree, command.parameters, contents)
        if #texts == 0 then return nil end
        local text = table.concat(texts, ", ")
        local parameter, value = ranges[BAUD_PARAMETER_FIELD], ranges[BAUD_VALUE_FIELD]
        if parameter and value and parameter:uint() == BAUD_PARAMETER then
            local rate = value:uint() * BAUD_CODE_UNIT
            tree:add(f.baud, value, rate)
            text = text .. string.format(" (%d baud)", rate)
        end
        return text
    elseif n > 1 then
        tree:add(f.parameters, contents(1, n - 1))
        return hex(contents(1, n - 1))
    end
    return nil
end

-- A reply: its confirmation code, then its command's reply fields when it carries them all,
-- otherwise the value that any reply may carry; what follows them as further contents.
local function add_reply(tree, code, contents, n)
    if n < 1 then
        return "no confirmation code"
    end
    local confirmation = contents(0, 1):uint()
    local code_item = tree:add(f.code, contents(0, 1))
    local text = string.format("code 0x%02X (%s)", confirmation,
                               confirmation == 0 and "ok" or "refused")
    if confirmation ~= 0 then
        code_item:add_proto_expert_info(expert_refused)
    end
    local command = command_set[code]
    local layout = { REPLY_VALUE }
    if command and #command.reply > 0 and n >= fields_length(command.reply) then
        layout = command.reply
    end
    local used = 1
    if n >= fields_length(layout) then
        text = text .. ", " .. table.concat(add_fields(tree, layout, contents), ", ")
        used = fields_length(layout)
    end
    if n > used then
        tree:add(f.extra, contents(used, n - used))
    end
    return text
end

function quorvel.dissector(buffer, pinfo, root)
    local size = buffer:len()
    pinfo.cols.protocol = "QUORVEL"
    local tree = root:add(quorvel, buffer(), "Quorvel fingerprint module line")

    -- Not a frame: no Header, too short for one, or a Length no frame can have.
    local length = size >= HEADER_LENGTH and buffer(7, 2):uint() or 0
    local total = length + HEADER_LENGTH
    if size < HEADER_LENGTH or buffer(0, 2):uint() ~= 0xEF01 or length < 2 or total > LARGEST_FRAME then
        local from = direction_of(pinfo, nil)
        tree:add(f.direction, direction_names[from])
        local item = tree:add(f.not_a_frame, buffer())
        item:add_proto_expert_info(expert_not_a_frame)
        pinfo.cols.src = from == 1 and "host" or (from == 2 and "module" or "?")
        pinfo.cols.dst = from == 1 and "module" or (from == 2 and "host" or "?")
        pinfo.cols.info = string.format("%s %d bytes that are not a frame",
                                        from == 1 and ">" or (from == 2 and "<" or "?"), size)
        return size
    end

    local packet_id = buffer(6, 1):uint()
    local from = direction_of(pinfo, packet_id)
    local arrow = from == 1 and ">" or (from == 2 and "<" or "?")
    pinfo.cols.src = from == 1 and "host" or (from == 2 and "module" or "?")
    pinfo.cols.dst = from == 1 and "module" or (from == 2 and "host" or "?")
    tree:add(f.direction, direction_names[from])
    tree:add(f.header, buffer(0, 2))
    tree:add(f.address, buffer(2, 4))
    tree:add(f.pid, buffer(6, 1))
    tree:add(f.length, buffer(7, 2))

    if size < total then
        local item = tree:add(f.data, buffer(HEADER_LENGTH))
        item:add_proto_expert_info(expert_incomplete,
            string.format("Incomplete frame: %d of the %d bytes that its Length announces", size, total))
        pinfo.cols.info = string.format("%s %s frame, incomplete: %d of %d bytes", arrow,
                                        packet_names[packet_id] or "unknown", size, total)
        return size
    end

    local n = length - 2
    local contents = buffer(HEADER_LENGTH, n > 0 and n or 0)
    local stored = buffer(total - 2, 2):uint()
    local sum = 0
    for i = 6, total - 3 do
        sum = sum + buffer(i, 1):uint()
    end
    sum = sum % 65536
    local good = stored == sum

    local code_byte = n > 0 and buffer(HEADER_LENGTH, 1):uint() or -1
    local note = seen[pinfo.number]
    if not pinfo.visited or note == nil then
        note = follow(pinfo.number, from, packet_id, n > 0 and n or 0, code_byte, good)
        seen[pinfo.number] = note
    end

    local info
    if packet_id == PACKET_COMMAND and n > 0 then
        local name_item = tree:add(f.command, command_name(code_byte))
        if command_set[code_byte] then
            name_item:append_text(" (" .. command_set[code_byte].description .. ")")
        end
        tree:add(f.command_code, buffer(HEADER_LENGTH, 1))
        local parameters = add_parameters(tree, code_byte, contents, n)
        info = command_name(code_byte) .. (parameters and "(" .. parameters .. ")" or "")
        if note.reply_in then
            tree:add(f.reply_in, note.reply_in)
        end
    elseif packet_id == PACKET_ACK and note.reply then
        tree:add(f.command, command_name(note.command))
        tree:add(f.command_in, note.command_frame)
        info = command_name(note.command) .. " reply: " .. add_reply(tree, note.command, contents, n)
    elseif note.stream then
        local stream = command_name(note.command)
        tree:add(f.stream, stream)
        tree:add(f.command, stream)
        tree:add(f.offset, note.offset)
        tree:add(f.command_in, note.command_frame)
        if packet_id == PACKET_ACK then
            info = stream .. " stream: an acknowledgement amid the data, " ..
                add_reply(tree, note.command, contents, n)
        else
            if n > 0 then tree:add(f.data, contents) end
            info = string.format("%s %s, %d bytes at offset %d", stream,
                                 packet_id == PACKET_END and "end" or "data", n, note.offset)
        end
    elseif packet_id == PACKET_ACK then
        info = "Ack, not awaited: " .. add_reply(tree, -1, contents, n)
    else
        if n > 0 then tree:add(f.data, contents) end
        info = string.format("%s, %d bytes", packet_names[packet_id] or
                             string.format("packet id %d", packet_id), n)
    end

    tree:add(f.checksum, buffer(total - 2, 2))
    tree:add(f.checksum_computed, buffer(total - 2, 2), sum)
    local status = tree:add(f.checksum_status, good and "good" or "bad")
    if not good then
        status:add_proto_expert_info(expert_bad_checksum,
            string.format("Bad checksum: %04X, computed %04X", stored, sum))
        info = info .. string.format(" [bad checksum %04X, computed %04X]", stored, sum)
    end
    if size > total then
        local item = tree:add(f.not_a_frame, buffer(total))
        item:add_proto_expert_info(expert_not_a_frame)
        info = info .. string.format(" [and %d bytes that are not a frame]", size - total)
    end
    pinfo.cols.info = arrow .. " " .. info
    return size
end

local encapsulations = DissectorTable.get("wtap_encap")
encapsulations:add((wtap_encaps or wtap).USER0, quorvel)
