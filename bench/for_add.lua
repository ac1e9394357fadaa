-- Peer of for_add.ps: an integer for loop adding the control value.
local n = tonumber(arg[1])
local s = 0
for i = 1, n do s = s + i end
