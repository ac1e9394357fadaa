// The file family: file, closefile, deletefile, renamefile, filenameforall,
// findlibfile and type1decryptfile.
//
// filenameforall keeps its state on the execution stack: the loop mark, the
// template, the scratch string, a handle and the procedure. The handle is an
// executable empty string whose value names a slot of `enumerations`, with a
// serial number so that a stale handle (one copied out by execstack, say) is
// recognised. An enumeration closes itself when it runs out; one abandoned
// by exit, stop or an error holds no directory handle (the platform reads
// the directory when the loop starts), only its names, and keeps its slot
// until a new enumeration finds the table full and reclaims every slot that
// no handle on the execution stack names; the library heap goes at exit.
// Each name is handed to the procedure with the template's directory part in
// front, the way a program would give it to `file`, and matched against the
// whole template.
#include <cstdio>
#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/file_open.h"
#include "interp/interp.h"
#include "interp/lib_heap.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "ops/file_access.h"
#include "ops/op_stack.h"
#include "platform/platform.h"

namespace {

int readable_string(const ref* r) {
  if (!r_has_type(r, t_string)) return e_typecheck;
  return r_readable(r) ? 0 : e_invalidaccess;
}

const char* chars(const ref* s) { return reinterpret_cast<const char*>(str_bytes(s)); }

// ---- file, closefile ------------------------------------------------------------------

int zfile(ref* op) {
  if (!r_has_type(op - 1, t_string) || !r_has_type(op, t_string)) return e_typecheck;
  if (op->size != 1 || (str_bytes(op)[0] != 'r' && str_bytes(op)[0] != 'w'))
    return e_invalidfileaccess;
  char access = static_cast<char>(str_bytes(op)[0]);
  ref result;
  int code = special_file_open(chars(op - 1), op[-1].size, access, &result);
  if (code < 0) return code;
  if (code == 1) YV_TRY(file_open(chars(op - 1), op[-1].size, access == 'w' ? "w" : "r", &result));
  op[-1] = result;
  stk.osp = op - 1;
  return 0;
}

int zclosefile(ref* op) {
  if (!r_has_type(op, t_file)) return e_typecheck;
  stream* s = file_stream(op);
  if (!s || s->open_state == file_kind_standard) return e_invalidaccess;
  YV_TRY(file_close(s));
  // The loop must not go on reading the file it is executing.
  ref* current = find_current_file();
  if (current && current->value == op->value)
    make_tasv(current, ta(t_array, a_executable | a_execute), 0, 0);
  stk.osp = op - 1;
  return 0;
}

// ---- deletefile, renamefile -----------------------------------------------------------

// A C text of a file name. A name past the file-name limit is refused; one
// holding a NUL names no file (its C text would name another one).
int file_name_text(const ref* s, const char* client, char** out) {
  YV_TRY(readable_string(s));
  if (s->size > file_name_max) return e_limitcheck;
  if (s->size && std::memchr(str_bytes(s), 0, s->size)) {
    *out = nullptr;
    return 0;
  }
  *out = text_from_string(s, client);
  return *out ? 1 : e_VMerror;
}

void free_name_text(char* text, const ref* s, const char* client) {
  if (text) alloc_free(text, s->size + 1u, 1, client);
}

int zdeletefile(ref* op) {
  char* name;
  int code = file_name_text(op, "deletefile", &name);
  if (code < 0) return code;
  code = name ? platform_remove(name) : -1;
  free_name_text(name, op, "deletefile");
  if (code == platform_refused) return e_invalidfileaccess;
  if (code < 0) return e_ioerror;
  stk.osp = op - 1;
  return 0;
}

int zrenamefile(ref* op) {
  YV_TRY(readable_string(op));
  YV_TRY(readable_string(op - 1));
  char *from, *to;
  YV_TRY(file_name_text(op - 1, "renamefile(from)", &from));
  int code = file_name_text(op, "renamefile(to)", &to);
  if (code < 0) {
    free_name_text(from, op - 1, "renamefile(from)");
    return code;
  }
  code = from && to ? platform_rename(from, to) : -1;
  free_name_text(to, op, "renamefile(to)");
  free_name_text(from, op - 1, "renamefile(from)");
  if (code == platform_refused) return e_invalidfileaccess;
  if (code < 0) return e_ioerror;
  stk.osp = op - 2;
  return 0;
}

// ---- findlibfile, type1decryptfile ------------------------------------------------------

int zfindlibfile(ref* op) {
  if (!r_has_type(op, t_string)) return e_typecheck;
  // Room first, so that a file is never opened and then dropped.
  if (!os_room(op, 1)) return e_stackoverflow;
  ref result;
  int code = special_file_open(chars(op), op->size, 'r', &result);
  if (code < 0) return code;
  if (code == 1) code = lib_file_open(chars(op), op->size, &result);
  if (code == e_VMerror || code == e_invalidfileaccess) return code;
  bool found = code == 0;
  if (found) *op = result;
  make_bool(op + 1, found);
  stk.osp = op + 1;
  return 0;
}

int ztype1decryptfile(ref* op) {
  if (!r_has_type(op - 1, t_integer)) return e_typecheck;
  if (op[-1].value > 0xFFFF) return e_rangecheck;
  if (!r_has_type(op, t_file)) return e_typecheck;
  stream* source = file_stream(op);
  if (!stream_is_open(source) || source->mode != stream_mode_read) return e_invalidaccess;
  ref result;
  YV_TRY(file_open_decrypt(source, static_cast<uint16_t>(op[-1].value), &result));
  op[-1] = result;
  stk.osp = op - 1;
  return 0;
}

// ---- filenameforall --------------------------------------------------------------------

constexpr unsigned enumeration_slots = 32;
constexpr uint16_t ta_handle = ta(t_string, a_executable | a_execute | a_read);  // 0x670

struct enumeration_slot {
  yp_file_enum* e;
  uint32_t serial;
};

struct file_ops_state {
  enumeration_slot enumerations[enumeration_slots];
  uint32_t next_serial;
  ref step;  // the continuation operator
};
file_ops_state fops;

void* heap_allocate(unsigned count, unsigned size, const char* client) {
  return yv_malloc(count, size, client);
}
void heap_release(void* p, unsigned count, unsigned size, const char* client) {
  yv_free(p, count, size, client);
}

uint32_t handle_value(unsigned slot) {
  return fops.enumerations[slot].serial * enumeration_slots + slot;
}

// The slot a handle names, or null when it is stale or not a handle.
enumeration_slot* slot_of(const ref* handle) {
  if (handle->type_attrs != ta_handle || handle->size != 0) return nullptr;
  enumeration_slot* slot = &fops.enumerations[handle->value % enumeration_slots];
  if (!slot->e || slot->serial != handle->value / enumeration_slots) return nullptr;
  return slot;
}

void release_slot(enumeration_slot* slot, bool close) {
  if (close) yp_enumerate_files_close(slot->e);
  slot->e = nullptr;
}

bool handle_on_exec_stack(unsigned k) {
  for (const ref* r = stk.esbot; r <= stk.esp; ++r)
    if (r->type_attrs == ta_handle && r->size == 0 && r->value == handle_value(k)) return true;
  return false;
}

// Closes the enumerations whose loops were left without finishing.
void reclaim_abandoned() {
  for (unsigned k = 0; k < enumeration_slots; ++k)
    if (fops.enumerations[k].e && !handle_on_exec_stack(k))
      release_slot(&fops.enumerations[k], true);
}

int free_slot() {
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned k = 0; k < enumeration_slots; ++k)
      if (!fops.enumerations[k].e) return static_cast<int>(k);
    reclaim_abandoned();
  }
  return -1;
}

// Length of the directory part of a template: up to its last "/".
unsigned directory_part(const ref* tmpl) {
  unsigned n = tmpl->size;
  const uint8_t* b = str_bytes(tmpl);
  while (n > 0 && b[n - 1] != '/') --n;
  return n;
}

// Execution stack while running: mark, template, scratch, handle, proc
// (the top). Hands the next matching name to the procedure.
int filenameforall_step(ref* op) {
  ref* proc = stk.esp;
  ref* handle = proc - 1;
  ref* scratch = proc - 2;
  ref* tmpl = proc - 3;
  enumeration_slot* slot = slot_of(handle);
  if (!slot) {
    stk.esp = proc - 5;
    return 1;
  }
  unsigned dir = directory_part(tmpl);
  if (dir > scratch->size) {
    release_slot(slot, true);
    return e_rangecheck;
  }
  uint8_t* out = str_bytes(scratch);
  unsigned room = scratch->size - dir;
  for (;;) {
    int n = yp_enumerate_files_next(slot->e, reinterpret_cast<char*>(out + dir), room);
    if (n < 0) {
      release_slot(slot, false);  // the enumeration closed itself
      stk.esp = proc - 5;
      return 1;
    }
    if (static_cast<unsigned>(n) > room) {
      release_slot(slot, true);
      return e_rangecheck;
    }
    if (dir) std::memmove(out, str_bytes(tmpl), dir);
    unsigned length = dir + static_cast<unsigned>(n);
    if (!string_match(out, length, str_bytes(tmpl), tmpl->size)) continue;
    if (!os_room(op, 1)) return e_stackoverflow;
    op[1] = *scratch;
    op[1].size = static_cast<uint16_t>(length);
    op[1].type_attrs |= a_marker;
    stk.osp = op + 1;
    proc[1] = fops.step;
    proc[2] = *proc;
    stk.esp = proc + 2;
    return 1;
  }
}

int zfilenameforall(ref* op) {
  ref* tmpl = op - 2;
  ref* proc = op - 1;
  if (!r_has_type(op, t_string)) return e_typecheck;
  if (!r_writable(op)) return e_invalidaccess;
  if (!r_is_array_like(proc)) return e_typecheck;
  if (!r_has_attr(proc, a_executable | a_execute)) return e_invalidaccess;
  YV_TRY(readable_string(tmpl));
  if (!es_room(7)) return e_execstackoverflow;
  if (!platform_may_list(chars(tmpl), directory_part(tmpl))) return e_invalidfileaccess;
  int k = free_slot();
  if (k < 0) return e_VMerror;
  yp_file_enum* e = yp_enumerate_files(chars(tmpl), tmpl->size, heap_allocate, heap_release);
  if (!e) return e_VMerror;
  enumeration_slot* slot = &fops.enumerations[k];
  slot->e = e;
  slot->serial = ++fops.next_serial & 0x7FFFFFF;
  ref* ep = stk.esp;
  make_es_mark(&ep[1], es_mark_loop);
  ep[2] = *tmpl;
  ep[3] = *op;
  make_tasv(&ep[4], ta_handle, 0, handle_value(static_cast<unsigned>(k)));
  ep[5] = *proc;
  stk.esp = ep + 5;
  stk.osp = op - 3;
  return filenameforall_step(op - 3);
}

void file_ops_init() {
  file_stream_init();
  // A fresh interpreter: whatever the slots held belongs to a heap that may
  // have been released already.
  for (enumeration_slot& slot : fops.enumerations) slot.e = nullptr;
  fops.step = op_register_internal(filenameforall_step, "filenameforall_step");
}

}  // namespace

extern const op_def file_ops[] = {
    {"1closefile", zclosefile},
    {"1deletefile", zdeletefile},
    {"2file", zfile},
    {"3filenameforall", zfilenameforall},
    {"1findlibfile", zfindlibfile},
    {"2renamefile", zrenamefile},
    {"2type1decryptfile", ztype1decryptfile},
    op_table_end(file_ops_init),
};
