-- Replays request targets from a file (one per line), each wrk thread from its own offset,
-- as POSTs with an empty body, the way the game sends them.
-- Usage: wrk ... -s paths.lua URL -- FILE [METHOD [EXPECT [THREADS]]]
-- With EXPECT, every reply body must contain that text; the rest are counted and reported as
-- "Unexpected replies: N" (a 200 that carries an error is a failure too).
local targets = {}
local index = 0
local method = "POST"
local expect = nil
bad = 0
first_bad = nil

function init(args)
    for line in io.lines(args[1]) do targets[#targets + 1] = line end
    -- An empty list would send every request to "/" and measure the 404 path.
    if #targets == 0 then
        io.stderr:write("paths.lua: no request targets in " .. args[1] .. "\n")
        os.exit(1)
    end
    if args[2] then method = args[2] end
    if args[3] and args[3] ~= "" then expect = args[3] end
    -- Each thread takes its own share of the list, so their writes never repeat one another
    -- (a signed score sent twice is a replay the server refuses).
    local threads = tonumber(args[4]) or 16
    index = math.floor((tonumber(wrk.thread:get("slot")) or 0) * #targets / threads)
end

local slot = 0
local threads = {}
function setup(thread)
    thread:set("slot", slot)
    slot = slot + 1
    threads[#threads + 1] = thread
end

function request()
    index = index % #targets + 1
    return wrk.format(method, targets[index], nil, "")
end

function response(status, headers, body)
    if expect and not string.find(body, expect, 1, true) then
        bad = bad + 1
        if not first_bad then first_bad = string.sub(body, 1, 200) end
    end
end

function done(summary, latency, requests)
    local total, sample = 0, nil
    for _, t in ipairs(threads) do
        total = total + (tonumber(t:get("bad")) or 0)
        sample = sample or t:get("first_bad")
    end
    if total > 0 then
        io.write(string.format("Unexpected replies: %d (first: %s)\n", total, sample or "?"))
    end
end
