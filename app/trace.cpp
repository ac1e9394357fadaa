// Call tracing finds functions by name through the program's linker map and
// relocates them by the map's _MAIN entry. This build produces no such map,
// so every -T switch takes the path of an unreadable map: it is reported and
// the switch is skipped.
#include "app/trace.h"

#include <cstdio>

namespace {
const char* const map_file_name = "YV.MAP";
}

bool trace_switch(const char* arg) {
  if (arg[1] == 'T') {
    std::printf("Map file %s is apparently missing or malformed\n", map_file_name);
    return true;
  }
  if (arg[1] == 'Z') {
    std::printf("Not a debugging configuration, -Z switch ignored\n");
    return true;
  }
  return false;
}
