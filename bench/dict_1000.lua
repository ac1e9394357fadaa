-- Peer of dict_1000.ps: get and put of string keys in a 1000-entry table.
local n = tonumber(arg[1])
local d, keys = {}, {}
for i = 0, 999 do keys[#keys + 1] = "k" .. i end
for _, k in ipairs(keys) do d[k] = 0 end
for _ = 1, n // 1000 do
  for _, k in ipairs(keys) do d[k] = d[k] + 1 end
end
