// The main program.
#pragma once

int yv_main(int argc, char** argv);

// The single exit path: flushes output, closes every open device, releases
// the library heap and ends the process.
[[noreturn]] void yv_exit(int code);

// The built-in device table: handed to the graphics library at start-up,
// listed by the usage text (null-ended), and every open device closed at exit.
void yv_install_devices();
const char* const* yv_device_names();
void yv_close_devices();
