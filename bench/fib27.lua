-- Peer of fib27.ps: recursive fib(27) per iteration.
local n = tonumber(arg[1])
local function fib(k)
  if k < 2 then return k end
  return fib(k - 1) + fib(k - 2)
end
for _ = 1, n do fib(27) end
