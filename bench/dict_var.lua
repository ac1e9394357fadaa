-- Peer of dict_var.ps: a field of a table read and updated.
local n = tonumber(arg[1])
local d = { x = 0 }
for _ = 1, n do d.x = d.x + 1 end
