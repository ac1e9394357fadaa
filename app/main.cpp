/*
 * Hands the arguments to yv_main and returns its result as exit status.
 */
#include "app/yv_main.h"

int main(int argc, char** argv) { return yv_main(argc, argv); }
