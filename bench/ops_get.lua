-- Peer of ops_get.ps: an array element read in a loop.
local n = tonumber(arg[1])
local a = {}
for i = 1, 100 do a[i] = false end
local x
for _ = 1, n do x = a[51] end
