// The operator tables in registration order. Operator indices are given in
// this order, row by row, from 1; a family joins its place when it is built.
#include "app/op_tables.h"

extern const op_def arith_ops[];           // add ... truncate
extern const op_def array_ops[];           // aload array astore
extern const op_def control_ops[];         // countexecstack ... stopped
extern const op_def dict_ops[];            // begin ... where
extern const op_def file_ops[];            // closefile ... type1decryptfile
extern const op_def file_io_ops[];         // bytesavailable ... writestring
extern const op_def generic_ops[];         // copy forall get ... putinterval
extern const op_def math_ops[];            // arccos ... srand
extern const op_def misc_ops[];            // bind currenttime ... usertime
extern const op_def packed_ops[];          // currentpacking packedarray setpacking
extern const op_def relational_ops[];      // and bitshift eq ... xor
extern const op_def stack_ops[];           // clear ... roll
extern const op_def string_ops[];          // anchorsearch ... token
extern const op_def type_ops[];            // cvi cvlit cvn ... xcheck
extern const op_def vm_ops[];              // restore save vmstatus
extern const op_def show_ops[];            // ashow ... widthshow
extern const op_def color_ops[];           // .currentcolorspace ... settransfer
extern const op_def device_ops[];          // copypage ... setdevice
extern const op_def font_ops[];            // currentfont makefont ...
extern const op_def font_setup_ops[];      // (no operators)
extern const op_def buildfont_ops[];       // .buildfont
extern const op_def gstate_ops[];          // currentdash ... setmiterlimit
extern const op_def halftone_ops[];        // currenthalftonephase ... setscreen
extern const op_def matrix_ops[];          // concat ... translate
extern const op_def paint_ops[];           // eofill erasepage fill ... stroke
extern const op_def path_ops[];            // arc arcn arct ... rmoveto
extern const op_def clip_ops[];            // clip clippath ... strokepath
extern const op_def ft_font_ops[];         // .buildtype42 .ftbuildchar ... .systemfont
extern const op_def composite_font_ops[];  // .type0char
extern const op_def level2_ops[];          // >> currentglobal realtime setglobal ...
extern const op_def filter_ops[];          // filter
extern const op_def run_status_ops[];      // .runfailed

const op_def* const yv_op_tables[] = {
    arith_ops,   array_ops,      control_ops,   dict_ops,    file_ops,           file_io_ops,
    generic_ops, math_ops,       misc_ops,      packed_ops,  relational_ops,     stack_ops,
    string_ops,  type_ops,       vm_ops,        show_ops,    color_ops,          device_ops,
    font_ops,    font_setup_ops, buildfont_ops, gstate_ops,  halftone_ops,       matrix_ops,
    paint_ops,   path_ops,       clip_ops,      ft_font_ops, composite_font_ops, run_status_ops,
    nullptr,
};

// The Level 2 tables come after the specified ones, so that every specified
// operator keeps its index; without them (-dSTRICT) the list above stands.
const op_def* const* yv_select_op_tables(bool level2) {
  static const op_def* tables[sizeof yv_op_tables / sizeof yv_op_tables[0] + 2];
  if (!level2) return yv_op_tables;
  unsigned n = 0;
  while (yv_op_tables[n]) tables[n] = yv_op_tables[n], ++n;
  tables[n++] = level2_ops;
  tables[n++] = filter_ops;
  tables[n] = nullptr;
  return tables;
}
