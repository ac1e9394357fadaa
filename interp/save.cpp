#include "interp/save.h"

#include "interp/vm_arena.h"

namespace {

change_record* new_change_record() {
  return static_cast<change_record*>(alloc_get(1, sizeof(change_record), "alloc_save_change"));
}

void link_change(change_record* c) {
  c->next = vm_off(alloc_main.changes);
  alloc_main.changes = c;
}

}  // namespace

int alloc_save_change(ref* slot, const char*) {
  if (alloc_main.save_level == 0) return 0;
  change_record* c = new_change_record();
  if (!c) return -1;
  c->slot = vm_off(slot);
  c->old = *slot;
  link_change(c);
  slot->type_attrs |= a_recorded;
  return 0;
}

int alloc_log_new_array(ref* elements, unsigned count) {
  change_record* c = new_change_record();
  if (!c) return -1;
  c->slot = 0;
  make_tasv(&c->old, 0, static_cast<uint16_t>(count), vm_off(elements));
  link_change(c);
  return 0;
}
