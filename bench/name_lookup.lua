-- Peer of name_lookup.ps: a global variable read in a loop.
local n = tonumber(arg[1])
x = 1
local y
for _ = 1, n do y = x end
