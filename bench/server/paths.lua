-- Replays request targets from a file (one per line), each wrk thread from its own offset,
-- as POSTs with an empty body, the way the game sends them.
-- Usage: wrk ... -s paths.lua URL -- FILE [METHOD]
local targets = {}
local index = 0
local method = "POST"

function init(args)
    for line in io.lines(args[1]) do targets[#targets + 1] = line end
    if args[2] then method = args[2] end
    -- Spread the threads over the list so their writes do not repeat one another.
    index = math.floor((tonumber(wrk.thread:get("slot")) or 0) * #targets / 16)
end

local slot = 0
function setup(thread)
    thread:set("slot", slot)
    slot = slot + 1
end

function request()
    index = index % #targets + 1
    return wrk.format(method, targets[index], nil, "")
end
