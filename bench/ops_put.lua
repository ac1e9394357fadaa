-- Peer of ops_put.ps: an array element stored in a loop.
local n = tonumber(arg[1])
local a = {}
for i = 1, 100 do a[i] = false end
for _ = 1, n do a[51] = 0 end
