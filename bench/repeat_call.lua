-- Peer of repeat_call.ps: a loop calling a one-line function.
local n = tonumber(arg[1])
local function inc(x) return x + 1 end
local s = 0
for _ = 1, n do s = inc(s) end
