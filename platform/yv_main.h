// The main program.
#pragma once

int yv_main(int argc, char** argv);

// The single exit path: flushes output, closes every open device, releases
// the library heap and ends the process.
[[noreturn]] void yv_exit(int code);

// The built-in device table as the usage text lists it (null-ended), and the
// closing of every open device at exit.
const char* const* yv_device_names();
void yv_close_devices();
