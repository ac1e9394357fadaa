// The main program.
#pragma once

int yv_main(int argc, char** argv);

// The build-time image maker: yv_main with ARGS, reading the library in the
// pre-scanned forms given, with `before` called just before the
// initialization file runs and `after` when it has run (which ends the
// process).
struct scan_prescanned_file;
struct yv_image_hooks {
  void (*before)();
  void (*after)();
};
int yv_make_image(int argc, char** argv, const scan_prescanned_file* library,
                  const yv_image_hooks* hooks);

// The single exit path: flushes output, closes every open device, releases
// the library heap and ends the process.
[[noreturn]] void yv_exit(int code);

// The built-in device table: handed to the graphics library at start-up,
// listed by the usage text (null-ended), and every open device closed at exit.
void yv_install_devices();
const char* const* yv_device_names();
void yv_close_devices();
