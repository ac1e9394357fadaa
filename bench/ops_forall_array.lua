-- Peer of ops_forall_array.ps: ipairs over a 1000-element array.
local n = tonumber(arg[1])
local a = {}
for i = 1, 1000 do a[i] = false end
for _ = 1, n // 1000 do
  for _, v in ipairs(a) do end
end
