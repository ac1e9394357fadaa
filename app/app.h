// app/: the program: main, command-line handling and start-up (yv_main), the
// list of operator tables and of built-in devices handed to the core, and
// tracing.
//
// Layer: the top; it may include every other folder.
#pragma once
