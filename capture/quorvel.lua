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

local command_names = {
    [0x01] = "CaptureImage", [0x02] = "ExtractFeatures", [0x03] = "MatchFeatures",
    [0x04] = "SearchTemplates", [0x05] = "MergeFeatures", [0x06] = "StoreTemplate",
    [0x07] = "LoadTemplate", [0x08] = "ReadFeatures", [0x09] = "WriteFeatures",
    [0x0A] = "ReadImage", [0x0C] = "DeleteTemplates", [0x0D] = "EmptyTemplates",
    [0x0E] = "SetSystemParameter", [0x0F] = "ReadSystemParameters", [0x12] = "SetPassword",
    [0x13] = "VerifyPassword", [0x1F] = "ReadIndexTable",
}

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
f.buffer = ProtoField.uint8("quorvel.buffer", "Feature buffer", base.DEC)
f.page = ProtoField.uint16("quorvel.page", "Page", base.DEC)
f.page_count = ProtoField.uint16("quorvel.page_count", "Page count", base.DEC)
f.search_start = ProtoField.uint16("quorvel.search_start", "First page searched", base.DEC)
f.parameter = ProtoField.uint8("quorvel.parameter", "System parameter", base.DEC)
f.value = ProtoField.uint8("quorvel.value", "Parameter value", base.DEC)
f.baud = ProtoField.uint32("quorvel.baud", "Baud rate", base.DEC)
f.password = ProtoField.bytes("quorvel.password", "Password", base.SPACE)
f.parameters = ProtoField.bytes("quorvel.parameters", "Parameters", base.SPACE)
f.code = ProtoField.uint8("quorvel.code", "Confirmation code", base.HEX)
f.score = ProtoField.uint16("quorvel.score", "Score", base.DEC)
f.table_page = ProtoField.uint8("quorvel.table_page", "Index table page", base.DEC)
f.library_size = ProtoField.uint16("quorvel.library_size", "Library size", base.DEC)
f.index_table = ProtoField.bytes("quorvel.index_table", "Index table", base.SPACE)
f.reply_value = ProtoField.uint16("quorvel.reply_value", "Value", base.DEC)
f.extra = ProtoField.bytes("quorvel.extra", "Further contents", base.SPACE)
f.stream = ProtoField.string("quorvel.stream", "Stream")
f.offset = ProtoField.uint32("quorvel.offset", "Offset in the stream", base.DEC)
f.data = ProtoField.bytes("quorvel.data", "Data", base.SPACE)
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
            local opens = (running.command == 0x08 or running.command == 0x0A) and code_byte == 0
            running.streaming = opens
            local command = seen[running.command_frame]
            if command then command.reply_in = number end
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

local function add_parameters(tree, code, contents, n)
    local p = contents
    local function word(at) return p(at, 2):uint() end
    if (code == 0x02 or code == 0x08 or code == 0x09) and n == 2 then
        tree:add(f.buffer, p(1, 1))
        return string.format("buffer %d", p(1, 1):uint())
    elseif (code == 0x06 or code == 0x07) and n == 4 then
        tree:add(f.buffer, p(1, 1))
        tree:add(f.page, p(2, 2))
        return string.format("buffer %d, page %d", p(1, 1):uint(), word(2))
    elseif code == 0x04 and n == 6 then
        tree:add(f.buffer, p(1, 1))
        tree:add(f.search_start, p(2, 2))
        tree:add(f.page_count, p(4, 2))
        return string.format("buffer %d, from page %d, count %d", p(1, 1):uint(), word(2), word(4))
    elseif code == 0x0C and n == 5 then
        tree:add(f.page, p(1, 2))
        tree:add(f.page_count, p(3, 2))
        return string.format("page %d, count %d", word(1), word(3))
    elseif code == 0x0E and n == 3 then
        tree:add(f.parameter, p(1, 1))
        tree:add(f.value, p(2, 1))
        if p(1, 1):uint() == 4 then
            tree:add(f.baud, p(2, 1), p(2, 1):uint() * 9600)
            return string.format("parameter 4, value %d (%d baud)", p(2, 1):uint(),
                                 p(2, 1):uint() * 9600)
        end
        return string.format("parameter %d, value %d", p(1, 1):uint(), p(2, 1):uint())
    elseif code == 0x1F and n == 2 then
        tree:add(f.table_page, p(1, 1))
        return string.format("table page %d", p(1, 1):uint())
    elseif (code == 0x12 or code == 0x13) and n == 5 then
        tree:add(f.password, p(1, 4))
        return "password " .. tostring(p(1, 4):bytes()):gsub("(..)", "%1 "):gsub(" $", "")
    elseif n > 1 then
        tree:add(f.parameters, p(1, n - 1))
        return tostring(p(1, n - 1):bytes())
    end
    return nil
end

local function add_reply(tree, command, contents, n, pinfo)
    if n < 1 then
        return "no confirmation code"
    end
    local code = contents(0, 1):uint()
    local code_item = tree:add(f.code, contents(0, 1))
    local text = string.format("code 0x%02X (%s)", code, code == 0 and "ok" or "refused")
    if code ~= 0 then
        code_item:add_proto_expert_info(expert_refused)
    end
    if command == 0x0F and n >= 17 then
        tree:add(f.library_size, contents(5, 2))
        tree:add(f.baud, contents(15, 2), contents(15, 2):uint() * 9600)
        tree:add(f.extra, contents(1, n - 1))
        return text .. string.format(", library size %d, %d baud", contents(5, 2):uint(),
                                     contents(15, 2):uint() * 9600)
    elseif command == 0x1F and n >= 33 then
        tree:add(f.index_table, contents(1, 32))
        return text .. ", index table"
    end
    if command == 0x04 and n >= 5 then
        tree:add(f.page, contents(1, 2))
        tree:add(f.score, contents(3, 2))
        text = text .. string.format(", page %d, score %d", contents(1, 2):uint(), contents(3, 2):uint())
    elseif command == 0x03 and n >= 3 then
        tree:add(f.score, contents(1, 2))
        text = text .. string.format(", score %d", contents(1, 2):uint())
    elseif n >= 3 then
        tree:add(f.reply_value, contents(1, 2))
        text = text .. string.format(", value %d", contents(1, 2):uint())
    end
    local used = (command == 0x04 and n >= 5) and 5 or (n >= 3 and 3 or 1)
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
        tree:add(f.command, command_name(code_byte))
        tree:add(f.command_code, buffer(HEADER_LENGTH, 1))
        local parameters = add_parameters(tree, code_byte, contents, n)
        info = command_name(code_byte) .. (parameters and "(" .. parameters .. ")" or "")
        if note.reply_in then
            tree:add(f.reply_in, note.reply_in)
        end
    elseif packet_id == PACKET_ACK and note.reply then
        tree:add(f.command, command_name(note.command))
        tree:add(f.command_in, note.command_frame)
        info = command_name(note.command) .. " reply: " .. add_reply(tree, note.command, contents, n, pinfo)
    elseif note.stream then
        local stream = command_name(note.command)
        tree:add(f.stream, stream)
        tree:add(f.command, stream)
        tree:add(f.offset, note.offset)
        tree:add(f.command_in, note.command_frame)
        if packet_id == PACKET_ACK then
            info = stream .. " stream: an acknowledgement amid the data, " ..
                add_reply(tree, note.command, contents, n, pinfo)
        else
            if n > 0 then tree:add(f.data, contents) end
            info = string.format("%s %s, %d bytes at offset %d", stream,
                                 packet_id == PACKET_END and "end" or "data", n, note.offset)
        end
    elseif packet_id == PACKET_ACK then
        info = "Ack, not awaited: " .. add_reply(tree, -1, contents, n, pinfo)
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
