-- Peer of array_putget.ps: an element read, incremented and stored back.
local n = tonumber(arg[1])
local a = {}
for i = 1, 100 do a[i] = 0 end
for _ = 1, n do a[51] = a[51] + 1 end
