-- sarnel.lua: Wireshark dissector for the Sarnel three-axis acquisition card, over UDP and RS485.
--
-- UDP: datagrams to and from card port 4000 (a preference), byte 0 the command code, the rest
-- little-endian fields and zero padding. RS485 (LINKTYPE_USER0): 8-byte requests AA, code, five
-- parameter bytes, check byte; 16-byte replies AA, code, twelve payload bytes, check byte, EE; the
-- check byte is the exclusive or of the bytes after the head. Requests are paired with replies by
-- code, per conversation, as the card's library pairs them.

local sarnel = Proto("sarnel", "Sarnel acquisition card")

local AXES = { [0] = "X", [1] = "Y", [2] = "Z" }
local SELECTORS = { [0] = "X", [1] = "Y", [2] = "Z", [3] = "all axes", [4] = "cancel all searches" }
local CANCEL_SELECTORS = { [0] = "X", [1] = "Y", [2] = "Z", [3] = "all axes" }
local TYPES = { [0] = "Request", [1] = "Reply" }
local LEVELS = { [0] = "off", [1] = "on" }
local PROBE_LOGIC = { [0] = "normally open", [1] = "normally closed" }
local EZ_LOGIC = { [0] = "active low", [1] = "active high" }
local LED_MODES = { [0] = "lit while the probe is active", [1] = "lit while the probe is inactive" }
local CHECK_STATUS = { [0] = "Bad", [1] = "Good" }

local f = {}
local function field(key, proto_field)
    f[key] = proto_field
end

field("type", ProtoField.uint8("sarnel.type", "Type", base.DEC, TYPES))
field("command", ProtoField.uint8("sarnel.command", "Command", base.HEX))
field("command_name", ProtoField.string("sarnel.command.name", "Command name"))
field("axis", ProtoField.uint8("sarnel.axis", "Axis", base.DEC, AXES))
field("selector", ProtoField.uint8("sarnel.selector", "Axes", base.DEC))
field("count", ProtoField.int32("sarnel.count", "Count"))
for _, a in ipairs({ "x", "y", "z" }) do
    field("counts_" .. a, ProtoField.int32("sarnel.counts." .. a, "Count " .. a:upper()))
    field("latch_" .. a, ProtoField.int32("sarnel.latch." .. a, "Latched count " .. a:upper()))
end
for i = 1, 3 do
    field("latch_further" .. i, ProtoField.int32("sarnel.latch.further" .. i, "Further value " .. i))
end
field("status", ProtoField.uint32("sarnel.status", "Status", base.HEX))
local STATUS_BITS = {
    { "latched_x", "X latched", 0x00000001 },
    { "latched_y", "Y latched", 0x00000002 },
    { "latched_z", "Z latched", 0x00000004 },
    { "probe", "Probe active", 0x00000010 },
    { "searching_x", "Reference search on X", 0x00000100 },
    { "searching_y", "Reference search on Y", 0x00000200 },
    { "searching_z", "Reference search on Z", 0x00000400 },
    { "found_x", "Reference mark of X found", 0x00001000 },
    { "found_y", "Reference mark of Y found", 0x00002000 },
    { "found_z", "Reference mark of Z found", 0x00004000 },
}
for _, b in ipairs(STATUS_BITS) do
    field("status_" .. b[1], ProtoField.bool("sarnel.status." .. b[1], b[2], 32, nil, b[3]))
end
field("inputs", ProtoField.uint16("sarnel.inputs", "Inputs", base.HEX))
for i = 1, 16 do
    field("input" .. i, ProtoField.bool("sarnel.inputs.in" .. i, "Input " .. i, 16, nil, bit32.lshift(1, i - 1)))
end
field("outputs", ProtoField.uint8("sarnel.outputs", "Outputs", base.HEX))
for i = 1, 8 do
    field("output" .. i, ProtoField.bool("sarnel.outputs.out" .. i, "Output " .. i, 8, nil, bit32.lshift(1, i - 1)))
end
field("output", ProtoField.uint8("sarnel.output", "Output number"))
field("level", ProtoField.uint8("sarnel.level", "Level", base.DEC, LEVELS))
for i = 1, 5 do
    field("light" .. i, ProtoField.uint8("sarnel.light.ch" .. i, "Light channel " .. i))
end
field("probe_logic", ProtoField.uint8("sarnel.probe_logic", "Probe logic", base.DEC, PROBE_LOGIC))
field("ez_logic", ProtoField.uint8("sarnel.ez_logic", "EZ logic", base.DEC, EZ_LOGIC))
field("ez_first", ProtoField.uint8("sarnel.ez.first", "EZ first setting"))
field("ez_second", ProtoField.uint8("sarnel.ez.second", "EZ second setting"))
field("debounce", ProtoField.uint16("sarnel.debounce", "Probe debounce (ms)"))
field("led_mode", ProtoField.uint8("sarnel.led_mode", "LED mode", base.DEC, LED_MODES))
field("trigger_mode", ProtoField.uint8("sarnel.trigger_mode", "Trigger mode"))
field("count_first", ProtoField.uint8("sarnel.count_config.first", "Count configuration, first"))
field("count_second", ProtoField.uint8("sarnel.count_config.second", "Count configuration, second"))
field("fw_arm", ProtoField.uint8("sarnel.firmware.arm", "ARM firmware", base.HEX))
field("fw_fpga", ProtoField.uint8("sarnel.firmware.fpga", "FPGA firmware", base.HEX))
field("net_ip", ProtoField.ipv4("sarnel.network.ip", "IP address"))
field("net_mask", ProtoField.ipv4("sarnel.network.mask", "Subnet mask"))
field("net_gateway", ProtoField.ipv4("sarnel.network.gateway", "Gateway"))
field("baud_code", ProtoField.uint8("sarnel.baud_code", "Rate code"))
field("padding", ProtoField.bytes("sarnel.padding", "Padding"))
field("head", ProtoField.uint8("sarnel.head", "Head", base.HEX))
field("tail", ProtoField.uint8("sarnel.tail", "Tail", base.HEX))
field("check", ProtoField.uint8("sarnel.check", "Check byte", base.HEX))
field("check_status", ProtoField.uint8("sarnel.check.status", "Check byte status", base.DEC, CHECK_STATUS))
field("check_expected", ProtoField.uint8("sarnel.check.expected", "Expected check byte", base.HEX))
field("stray", ProtoField.bytes("sarnel.stray", "Bytes outside a frame"))
field("reply_in", ProtoField.framenum("sarnel.reply_in", "Reply in", base.NONE, frametype.RESPONSE))
field("request_in", ProtoField.framenum("sarnel.request_in", "Request in", base.NONE, frametype.REQUEST))
field("response_time", ProtoField.relative_time("sarnel.response_time", "Response time"))
for _, v in pairs(f) do
    table.insert(sarnel.fields, v)
end

local e = {
    bad_check = ProtoExpert.new("sarnel.bad_check", "bad check byte", expert.group.CHECKSUM, expert.severity.ERROR),
    bad_tail = ProtoExpert.new("sarnel.bad_tail", "bad tail byte", expert.group.MALFORMED, expert.severity.ERROR),
    malformed = ProtoExpert.new("sarnel.malformed", "malformed frame", expert.group.MALFORMED, expert.severity.ERROR),
    padding = ProtoExpert.new("sarnel.padding_not_zero", "padding not zero", expert.group.PROTOCOL,
        expert.severity.WARN),
    unknown = ProtoExpert.new("sarnel.unknown_command", "unknown command code", expert.group.UNDECODED,
        expert.severity.WARN),
    refused = ProtoExpert.new("sarnel.refused", "the card refused the command", expert.group.RESPONSE_CODE,
        expert.severity.WARN),
    notice = ProtoExpert.new("sarnel.error_notice", "error notice from the card", expert.group.RESPONSE_CODE,
        expert.severity.ERROR),
    no_reply = ProtoExpert.new("sarnel.no_reply", "request without reply", expert.group.SEQUENCE,
        expert.severity.WARN),
    no_request = ProtoExpert.new("sarnel.no_request", "reply without request", expert.group.SEQUENCE,
        expert.severity.WARN),
    discarded = ProtoExpert.new("sarnel.discarded", "not taken as a reply by the library", expert.group.SEQUENCE,
        expert.severity.NOTE),
    stray = ProtoExpert.new("sarnel.stray_bytes", "bytes outside a frame", expert.group.PROTOCOL,
        expert.severity.WARN),
}
sarnel.experts = { e.bad_check, e.bad_tail, e.malformed, e.padding, e.unknown, e.refused, e.notice, e.no_reply,
    e.no_request, e.discarded, e.stray }

sarnel.prefs.udp_port = Pref.uint("UDP port", 4000, "The card's UDP port")

local frame_time = Field.new("frame.time_epoch")
local frame_comment = Field.new("frame.comment")
local frame_interface = Field.new("frame.interface_id")

-- ---- Field decoders: each adds its fields at `at` and returns a summary for the Info column.

local function counts(prefix)
    return function(tree, buf, at)
        local text = {}
        for i, a in ipairs({ "x", "y", "z" }) do
            local r = buf(at + 4 * (i - 1), 4)
            tree:add_le(f[prefix .. a], r)
            text[#text + 1] = a:upper() .. "=" .. r:le_int()
        end
        return table.concat(text, " "), 12
    end
end

local function further_values(tree, buf, at)
    local text = {}
    for i = 1, 3 do
        local r = buf(at + 4 * (i - 1), 4)
        tree:add_le(f["latch_further" .. i], r)
        text[#text + 1] = "further" .. i .. "=" .. r:le_int()
    end
    return table.concat(text, " "), 12
end

local function latch_six(tree, buf, at)
    local a = counts("latch_")(tree, buf, at)
    local b = further_values(tree, buf, at + 12)
    return a .. " " .. b, 24
end

local function status_word(tree, buf, at)
    local r = buf(at, 4)
    local sub = tree:add_le(f.status, r)
    local set = {}
    for _, b in ipairs(STATUS_BITS) do
        sub:add_le(f["status_" .. b[1]], r)
        if bit32.band(r:le_uint(), b[3]) ~= 0 then
            set[#set + 1] = b[1]
        end
    end
    local text = string.format("status=0x%08X", r:le_uint())
    if #set > 0 then
        text = text .. " (" .. table.concat(set, ",") .. ")"
    end
    return text, 4
end

local function inputs(tree, buf, at)
    local r = buf(at, 2)
    local sub = tree:add_le(f.inputs, r)
    for i = 1, 16 do
        sub:add_le(f["input" .. i], r)
    end
    return string.format("inputs=0x%04X", r:le_uint()), 2
end

local function outputs(tree, buf, at)
    local r = buf(at, 1)
    local sub = tree:add(f.outputs, r)
    for i = 1, 8 do
        sub:add(f["output" .. i], r)
    end
    return string.format("outputs=0x%02X", r:uint()), 1
end

local function lights(tree, buf, at)
    local text = {}
    for i = 1, 5 do
        local r = buf(at + i - 1, 1)
        tree:add(f["light" .. i], r)
        text[#text + 1] = tostring(r:uint())
    end
    return "lights=" .. table.concat(text, ","), 5
end

-- A version byte as the library's sarnel_version_text writes it: each nibble in decimal (0x1A is 1.10).
local function version(tree, key, label, r)
    local v = r:uint()
    local text = string.format("V%d.%d", bit32.rshift(v, 4), bit32.band(v, 0x0F))
    tree:add(f[key], r):set_text(string.format("%s: %s (0x%02X)", label, text, v))
    return text
end

local function firmware(tree, buf, at)
    local arm = version(tree, "fw_arm", "ARM firmware", buf(at, 1))
    local fpga = version(tree, "fw_fpga", "FPGA firmware", buf(at + 1, 1))
    return "ARM " .. arm .. " FPGA " .. fpga, 2
end

local function multi(tree, buf, at)
    local a = status_word(tree, buf, at)
    local b = inputs(tree, buf, at + 4)
    local c = outputs(tree, buf, at + 6)
    local d = lights(tree, buf, at + 7)
    return table.concat({ a, b, c, d }, " "), 12
end

-- A one-byte field with a value string shown in the Info column.
local function byte(key, label, names)
    return function(tree, buf, at)
        local r = buf(at, 1)
        tree:add(f[key], r)
        local v = r:uint()
        local text = label .. "=" .. v
        if names and names[v] then
            text = text .. " (" .. names[v] .. ")"
        end
        return text, 1
    end
end

-- Several decoders one after the other.
local function seq(...)
    local parts = { ... }
    return function(tree, buf, at)
        local text, used = {}, 0
        for _, p in ipairs(parts) do
            local t, n = p(tree, buf, at + used)
            text[#text + 1] = t
            used = used + n
        end
        return table.concat(text, " "), used
    end
end

local function skip(n)
    return function()
        return nil, n
    end
end

local function preset_le(tree, buf, at)
    local r = buf(at, 4)
    tree:add_le(f.count, r)
    return "count=" .. r:le_int(), 4
end

local function debounce_le(tree, buf, at)
    local r = buf(at, 2)
    tree:add_le(f.debounce, r)
    return "debounce=" .. r:le_uint() .. " ms", 2
end

local function debounce_be(tree, buf, at)
    local r = buf(at, 2)
    tree:add(f.debounce, r)
    return "debounce=" .. r:uint() .. " ms", 2
end

local function network(tree, buf, at)
    tree:add(f.net_ip, buf(at, 4))
    tree:add(f.net_mask, buf(at + 4, 4))
    tree:add(f.net_gateway, buf(at + 8, 4))
    return "ip=" .. tostring(buf(at, 4):ipv4()) .. " mask=" .. tostring(buf(at + 4, 4):ipv4()) .. " gateway=" ..
        tostring(buf(at + 8, 4):ipv4()), 12
end

local axis = byte("axis", "axis", AXES)

-- ---- Command tables: name, whether the card replies, request and reply decoders.

local UDP = {
    [0x01] = { "Read positions", true, nil, counts("counts_") },
    [0x02] = { "Preset", false, seq(axis, skip(2), preset_le) },
    [0x03] = { "Read latch", true, nil, latch_six },
    [0x05] = { "Set probe logic", false, byte("probe_logic", "logic", PROBE_LOGIC) },
    [0x06] = { "Set EZ logic", false, seq(axis, byte("ez_logic", "logic", EZ_LOGIC)) },
    [0x07] = { "Read status", true, nil, status_word },
    [0x08] = { "Reset latch", false },
    [0x0B] = { "Search reference", false, byte("selector", "axes", SELECTORS) },
    [0x0C] = { "Set debounce", false, debounce_le },
    [0x0D] = { "Set lights", false, lights },
    [0x0E] = { "Set LED", false, byte("led_mode", "mode", LED_MODES) },
    [0x0F] = { "Read lights", true, nil, lights },
    [0x10] = { "Write output", false, seq(byte("output", "output"), byte("level", "level", LEVELS)) },
    [0x11] = { "Write outputs", false, outputs },
    [0x12] = { "Read outputs", true, nil, outputs },
    [0x13] = { "Read inputs", true, nil, inputs },
    [0x14] = { "Count configuration", false, seq(byte("count_first", "first"), byte("count_second", "second")) },
    [0x15] = { "Set EZ second value", false, seq(axis, byte("ez_second", "second")) },
    [0x16] = { "Reset cls flag", false },
    [0x17] = { "Cancel search", false, byte("selector", "axes", CANCEL_SELECTORS) },
    [0x1F] = { "Read firmware", true, nil, firmware },
    [0x20] = { "Set network", false, network },
    [0x21] = { "Set trigger mode", false, byte("trigger_mode", "mode") },
    [0xF0] = { "Init", true },
    [0xFF] = { "Reset card", false },
}

local RS485 = {
    [0xA0] = { "Read positions", true, nil, counts("counts_") },
    [0xA1] = { "Preset", true, seq(axis, preset_le) },
    [0xA2] = { "Search reference", true, axis },
    [0xA3] = { "Set EZ settings", true, seq(axis, byte("ez_first", "first"), byte("ez_second", "second")) },
    [0xB0] = { "Read status", true, nil, status_word },
    [0xB1] = { "Reset latch", true },
    [0xB2] = { "Read latch", true, nil, counts("latch_") },
    [0xB3] = { "Set probe logic", true, byte("probe_logic", "logic", PROBE_LOGIC) },
    [0xB4] = { "Set debounce", true, debounce_be },
    [0xB5] = { "Set LED", true, byte("led_mode", "mode", LED_MODES) },
    [0xB6] = { "Set trigger mode", true, byte("trigger_mode", "mode") },
    [0xB7] = { "Read latch further values", true, nil, further_values },
    [0xC0] = { "Write output", true, seq(byte("output", "output"), byte("level", "level", LEVELS)) },
    [0xC1] = { "Write outputs", true, outputs },
    [0xC2] = { "Read outputs", true, nil, outputs },
    [0xC3] = { "Read inputs", true, nil, inputs },
    [0xD0] = { "Set lights", true, lights },
    [0xD1] = { "Read lights", true, nil, lights },
    [0xE0] = { "Read multi", true, nil, multi },
    [0xF0] = { "Init", true },
    [0xF1] = { "Set rate code", true, byte("baud_code", "code") },
}
local RS485_REFUSAL = 0xFE
local RS485_NOTICE = 0xFF
local RS485_REPLY_NAMES = { [RS485_REFUSAL] = "Refusal", [RS485_NOTICE] = "Error notice" }
local OPENING = "0102030405060708"

-- ---- Request and reply pairing, built on the first pass, shown on every pass.

local conversations = {} -- key -> { pending = {code -> record}, last = record }
local frames = {}        -- frame number -> record

function sarnel.init()
    conversations = {}
    frames = {}
end

local function conversation(key)
    local c = conversations[key]
    if not c then
        c = { pending = {} }
        conversations[key] = c
    end
    return c
end

-- A request that waits for its reply.
-- A frame met for the first time on a later pass (tshark -2 skips the first pass when nothing needs
-- it) is paired then; such a request is not flagged for a reply it could not have seen yet.
local function note_request(pinfo, key, code, name)
    if frames[pinfo.number] then
        return frames[pinfo.number]
    end
    local c = conversation(key)
    local r = { number = pinfo.number, time = frame_time().value, code = code, name = name, late = pinfo.visited }
    c.pending[code] = r
    c.last = r
    frames[pinfo.number] = r
    return r
end

-- A reply: `code` its code, or nil for a refusal or error notice, which answers the last request.
local function note_reply(pinfo, key, code)
    if frames[pinfo.number] then
        return frames[pinfo.number]
    end
    local c = conversation(key)
    local request
    if code then
        request = c.pending[code]
    else
        request = c.last
    end
    local r = { number = pinfo.number, reply = true }
    if request and not request.reply_number then
        request.reply_number = pinfo.number
        r.request_number = request.number
        r.request_name = request.name
        r.response_time = frame_time().value - request.time
        c.pending[request.code] = nil
        if c.last == request then
            c.last = nil
        end
    end
    frames[pinfo.number] = r
    return r
end

local function show_pairing(tree, pinfo, record, is_reply)
    if not record then
        return
    end
    if is_reply then
        if record.request_number then
            tree:add(f.request_in, record.request_number):set_generated()
            tree:add(f.response_time, record.response_time):set_generated()
        else
            tree:add_proto_expert_info(e.no_request)
        end
    elseif record.reply_number then
        tree:add(f.reply_in, record.reply_number):set_generated()
    elseif pinfo.visited and not record.late then
        tree:add_proto_expert_info(e.no_reply)
    end
end

local function discarded()
    for _, c in ipairs({ frame_comment() }) do
        if tostring(c.value):find("discarded", 1, true) then
            return true
        end
    end
    return false
end

-- Adds the command code and name; returns the name.
local function add_command(tree, r, name)
    tree:add(f.command, r):append_text(" (" .. name .. ")")
    tree:add(f.command_name, name):set_generated()
    return name
end

-- Decodes `decoder` at `at`, then checks that the bytes up to `limit` are zero.
local function fields_and_padding(tree, buf, at, limit, decoder, kind)
    local text, used = nil, 0
    if decoder then
        if at + 0 > limit then
            return nil
        end
        local ok, t, n = pcall(decoder, tree, buf, at)
        if not ok then
            tree:add_proto_expert_info(e.malformed, "malformed frame: " .. kind .. " fields cut short")
            return nil
        end
        text, used = t, n
    end
    local from = at + used
    if from < limit then
        local r = buf(from, limit - from)
        local item = tree:add(f.padding, r)
        local nonzero = false
        for i = 0, r:len() - 1 do
            if r(i, 1):uint() ~= 0 then
                nonzero = true
                break
            end
        end
        if nonzero then
            item:add_proto_expert_info(e.padding)
        else
            item:append_text(" (" .. (limit - from) .. " zero bytes)")
        end
    end
    return text
end

local function info(pinfo, name, is_reply, text)
    local s = name .. (is_reply and " reply" or " request")
    if text and text ~= "" then
        s = s .. ": " .. text
    end
    pinfo.cols.info:set(s)
end

-- ---- UDP

local function dissect_udp(buf, pinfo, root)
    local length = buf:len()
    if length == 0 then
        return 0
    end
    pinfo.cols.protocol:set("SARNEL")
    local tree = root:add(sarnel, buf())
    local is_reply = pinfo.src_port == sarnel.prefs.udp_port and pinfo.dst_port ~= sarnel.prefs.udp_port
    tree:add(f.type, is_reply and 1 or 0):set_generated()
    local code = buf(0, 1):uint()
    local row = UDP[code]
    local name = row and row[1] or string.format("Unknown 0x%02X", code)
    add_command(tree, buf(0, 1), name)
    if not row then
        tree:add_proto_expert_info(e.unknown)
        info(pinfo, name, is_reply)
        return length
    end
    if length > 32 then
        tree:add_proto_expert_info(e.malformed, "malformed frame: a datagram longer than 32 bytes")
    end
    local key = tostring(is_reply and pinfo.dst or pinfo.src) .. ":" .. (is_reply and pinfo.dst_port or pinfo.src_port) ..
        "-" .. tostring(is_reply and pinfo.src or pinfo.dst)
    local text
    if is_reply then
        text = fields_and_padding(tree, buf, 1, length, row[4], "reply")
        if not row[2] then
            tree:add_proto_expert_info(e.no_request, "reply without request: the card does not answer this command")
        else
            local record = note_reply(pinfo, key, code)
            show_pairing(tree, pinfo, record, true)
        end
        if discarded() then
            tree:add_proto_expert_info(e.discarded)
        end
    else
        text = fields_and_padding(tree, buf, 1, length, row[3], "request")
        if row[2] then
            local record = note_request(pinfo, key, code, name)
            show_pairing(tree, pinfo, record, false)
        end
    end
    info(pinfo, name, is_reply, text)
    return length
end

-- ---- RS485

local function xor(buf, from, to)
    local x = 0
    for i = from, to - 1 do
        x = bit32.bxor(x, buf(i, 1):uint())
    end
    return x
end

local function check_byte(tree, buf, at)
    local expected = xor(buf, 1, at)
    local actual = buf(at, 1):uint()
    local item = tree:add(f.check, buf(at, 1))
    if actual == expected then
        item:append_text(" [correct]")
        tree:add(f.check_status, 1):set_generated()
        return true
    end
    item:append_text(string.format(" [incorrect, should be 0x%02x]", expected))
    tree:add(f.check_status, 0):set_generated()
    tree:add(f.check_expected, expected):set_generated()
    item:add_proto_expert_info(e.bad_check, string.format("bad check byte 0x%02x, expected 0x%02x", actual, expected))
    return false
end

local function dissect_rs485(buf, pinfo, root)
    local length = buf:len()
    if length == 0 then
        return 0
    end
    pinfo.cols.protocol:set("SARNEL")
    local tree = root:add(sarnel, buf())
    local interface = frame_interface()
    local key = "rs485:" .. (interface and tostring(interface.value) or "0")
    if buf(0, 1):uint() ~= 0xAA then
        local r = buf()
        tree:add(f.stray, r)
        if length == 8 and tostring(r:bytes()) == OPENING then
            pinfo.cols.info:set("Opening sequence")
            tree:append_text(", opening sequence")
        else
            pinfo.cols.info:set(string.format("%d bytes outside a frame", length))
            tree:add_proto_expert_info(e.stray)
        end
        return length
    end
    -- The direction from the packet's flags where there are any, else from the frame's size.
    local is_reply
    if pinfo.p2p_dir == P2P_DIR_SENT then
        is_reply = false
    elseif pinfo.p2p_dir == P2P_DIR_RECV then
        is_reply = true
    else
        is_reply = length >= 16
    end
    local expected_length = is_reply and 16 or 8
    pinfo.cols.src:set(is_reply and "card" or "host")
    pinfo.cols.dst:set(is_reply and "host" or "card")
    tree:add(f.type, is_reply and 1 or 0):set_generated()
    tree:add(f.head, buf(0, 1))
    if length < 2 then
        tree:add_proto_expert_info(e.malformed, "malformed frame: no command code")
        return length
    end
    local code = buf(1, 1):uint()
    local row = RS485[code]
    local name = row and row[1] or (is_reply and RS485_REPLY_NAMES[code]) or string.format("Unknown 0x%02X", code)
    add_command(tree, buf(1, 1), name)
    if length ~= expected_length then
        tree:add_proto_expert_info(e.malformed, string.format("malformed frame: %d bytes, a %s has %d", length,
            is_reply and "reply" or "request", expected_length))
        info(pinfo, name, is_reply)
        return length
    end
    local check_at = is_reply and 14 or 7
    local text
    if not row and not RS485_REPLY_NAMES[code] then
        tree:add_proto_expert_info(e.unknown)
    elseif is_reply then
        text = fields_and_padding(tree, buf, 2, check_at, row and row[4], "reply")
    else
        text = fields_and_padding(tree, buf, 2, check_at, row and row[3], "request")
    end
    check_byte(tree, buf, check_at)
    if is_reply then
        local tail = tree:add(f.tail, buf(15, 1))
        if buf(15, 1):uint() ~= 0xEE then
            tail:add_proto_expert_info(e.bad_tail)
        end
        if code == RS485_REFUSAL then
            tree:add_proto_expert_info(e.refused)
        elseif code == RS485_NOTICE then
            tree:add_proto_expert_info(e.notice)
        end
        if row or RS485_REPLY_NAMES[code] then
            local record = note_reply(pinfo, key, row and code or nil)
            show_pairing(tree, pinfo, record, true)
        end
        if discarded() then
            tree:add_proto_expert_info(e.discarded)
        end
    elseif row then
        local record = note_request(pinfo, key, code, name)
        show_pairing(tree, pinfo, record, false)
    end
    if is_reply and RS485_REPLY_NAMES[code] then
        local record = frames[pinfo.number]
        pinfo.cols.info:set(name .. (record and record.request_name and (" to " .. record.request_name) or ""))
    else
        info(pinfo, name, is_reply, text)
    end
    return length
end

-- ---- Registration

-- One dissector for both: UDP hands over with the port type set, the RS485 link type without.
local PT_UDP = 3
function sarnel.dissector(buf, pinfo, root)
    if pinfo.port_type == PT_UDP then
        return dissect_udp(buf, pinfo, root)
    end
    return dissect_rs485(buf, pinfo, root)
end

local registered_port
local function register_port()
    local udp = DissectorTable.get("udp.port")
    if registered_port then
        udp:remove(registered_port, sarnel)
    end
    registered_port = sarnel.prefs.udp_port
    udp:add(registered_port, sarnel)
end

function sarnel.prefs_changed()
    if registered_port ~= sarnel.prefs.udp_port then
        register_port()
    end
end

register_port()
DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, sarnel)
