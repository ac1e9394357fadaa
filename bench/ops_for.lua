-- Peer of ops_for.ps: an integer for loop with an empty body.
local n = tonumber(arg[1])
for _ = 1, n do end
