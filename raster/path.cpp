// Building, releasing, sharing and whole-path operations on yx_path.
#include "raster/path.h"

#include "interp/errors.h"

namespace {

// Builds and edits a path as one linked list of segments, and answers questions about the whole
// list. A move only records a point; the first line or curve after it opens a subpath, and later
// segments go on at that subpath's last one. Copying and flattening replay the old segments
// through the same building calls, so counts and links are made afresh. Each call that changes a
// list makes a shared one private first, and must read current_subpath only after that, because
// the copy replaces it.
constexpr uint16_t count_limit = 0xFFFF;

// Gives the size a segment was allocated with, since the free procedure must get the same one. A
// new segment type with its own record needs a case here, or it falls to the line size.
unsigned segment_size(uint16_t type) {
  switch (type) {
    case s_start:
      return sizeof(yx_subpath);
    case s_close:
      return sizeof(yx_close_segment);
    case s_curve:
      return sizeof(yx_curve_segment);
    default:
      return sizeof(yx_line_segment);
  }
}

// The subpath must be the path's current one: its last segment is then the tail of the whole list,
// so ending the list at s loses nothing.
void link_segment(yx_subpath* sub, yx_segment* s) {
  s->prev = sub->last;
  s->next = nullptr;
  sub->last->next = s;
  sub->last = s;
}

// Opens a subpath when needed and makes the list private; the subpath that
// the next line or curve extends.
int prepare_append(yx_path* path, yx_subpath** sub) {
  // Opening a subpath unshares within yx_path_new_subpath, so only the branch that extends an open
  // one does it here.
  if (!path->subpath_open) {
    if (!path->position_valid) return e_nocurrentpoint;
    YV_TRY(yx_path_new_subpath(path));
  } else if (path->shares_segments && !yx_path_unshare(path)) {
    return e_limitcheck;
  }
  *sub = path->current_subpath;
  return 0;
}

// The box must start from a real point, so that p never exceeds q; a coordinate can then pass only
// one side, and one test per axis may skip the other.
void extend_box(fixed_rect* box, fixed_point p) {
  if (p.x < box->p.x) {
    box->p.x = p.x;
  } else if (p.x > box->q.x) {
    box->q.x = p.x;
  }
  if (p.y < box->p.y) {
    box->p.y = p.y;
  } else if (p.y > box->q.y) {
    box->q.y = p.y;
  }
}

// The difference is taken in 64 bits because two far-apart coordinates could overflow fixed. The
// offset is cut toward zero: from 0 to corner 4096 with factor 0.55 gives 2252.8, stored as 2252.
fixed corner_control(fixed from, fixed corner, double factor) {
  double offset = static_cast<double>(static_cast<int64_t>(corner) - from) * factor;
  return static_cast<fixed>(from + static_cast<int64_t>(offset));
}

// Replays one segment onto dest, whose current point must already be the end of the segment before
// it. A start segment becomes a mere move, and the line or curve after it opens the subpath.
// Flatness 0 keeps curves as curves.
int copy_segment(yx_path* dest, const yx_segment* s, fixed flatness, yx_flattening how) {
  switch (s->type) {
    case s_start:
      return yx_path_add_point(dest, s->pt.x, s->pt.y);
    case s_line:
      return yx_path_add_line(dest, s->pt.x, s->pt.y);
    case s_close:
      return yx_path_close_subpath(dest);
    default: {
      auto* c = static_cast<const yx_curve_segment*>(s);
      if (flatness && how == yx_flattening::even_steps)
        return yx_flatten_curve_evenly(dest, c->p1.x, c->p1.y, c->p2.x, c->p2.y, c->pt.x, c->pt.y,
                                       flatness);
      if (flatness)
        return yx_flatten_curve(dest, c->p1.x, c->p1.y, c->p2.x, c->p2.y, c->pt.x, c->pt.y,
                                flatness);
      return yx_path_add_curve(dest, c->p1.x, c->p1.y, c->p2.x, c->p2.y, c->pt.x, c->pt.y);
    }
  }
}

}  // namespace

// ---- building -----------------------------------------------------------------

int yx_path_init(yx_path* path, yx_alloc_proc alloc_proc, yx_free_proc free_proc) {
  path->alloc_proc = alloc_proc;
  path->free_proc = free_proc;
  path->bbox_through = nullptr;
  path->first = nullptr;
  path->current_subpath = nullptr;
  path->subpath_count = 0;
  path->segment_count = 0;
  path->curve_count = 0;
  path->position_valid = 0;
  path->subpath_open = 0;
  path->shares_segments = 0;
  return 0;
}

int yx_path_init(yx_path* path, const yx_path* source) {
  return yx_path_init(path, source->alloc_proc, source->free_proc);
}

// Of several moves in a row only the last counts. The point lives in the record and not in the
// list, so a shared list needs no copy here.
int yx_path_add_point(yx_path* path, fixed x, fixed y) {
  path->current_point = {x, y};
  path->position_valid = 1;
  path->subpath_open = 0;
  return 0;
}

// The sum is made in 64 bits and checked before anything is stored, so a refused move leaves the
// path as it was.
int yx_path_add_relative_point(yx_path* path, fixed dx, fixed dy) {
  if (!path->position_valid) return e_nocurrentpoint;
  int64_t x = int64_t{path->current_point.x} + dx, y = int64_t{path->current_point.y} + dy;
  if (!fixed_in_range(x) || !fixed_in_range(y)) return e_limitcheck;  // past what a point holds
  path->subpath_open = 0;
  path->current_point = {static_cast<fixed>(x), static_cast<fixed>(y)};
  return 0;
}

int yx_path_new_subpath(yx_path* path) {
  // This comes before linking, which writes into the old tail segment; a tail still shared would
  // change the other record's list.
  if (path->shares_segments && !yx_path_unshare(path)) return e_limitcheck;
  if (path->subpath_count == count_limit) return e_limitcheck;
  auto* s =
      static_cast<yx_subpath*>(path->alloc_proc(1, sizeof(yx_subpath), "yx_path_new_subpath"));
  if (!s) return e_limitcheck;
  s->type = s_start;
  s->pt = path->current_point;
  // An empty subpath is its own last segment, so link_segment needs no special case for the first
  // line.
  s->last = s;
  s->line_count = 0;
  s->curve_count = 0;
  s->is_closed = 0;
  s->next = nullptr;
  if (path->current_subpath) {
    s->prev = path->current_subpath->last;
    s->prev->next = s;
  } else {
    s->prev = nullptr;
    path->first = s;
  }
  path->current_subpath = s;
  ++path->subpath_count;
  path->subpath_open = 1;
  return 0;
}

int yx_path_add_line(yx_path* path, fixed x, fixed y) {
  yx_subpath* sub;
  YV_TRY(prepare_append(path, &sub));
  // Limits are tested before allocating, so a refused segment leaves no memory behind.
  if (path->segment_count == count_limit || sub->line_count == count_limit) return e_limitcheck;
  auto* s = static_cast<yx_line_segment*>(
      path->alloc_proc(1, sizeof(yx_line_segment), "yx_path_add_line"));
  if (!s) return e_limitcheck;
  s->type = s_line;
  s->pt = {x, y};
  link_segment(sub, s);
  path->current_point = {x, y};
  ++sub->line_count;
  ++path->segment_count;
  return 0;
}

int yx_path_add_curve(yx_path* path, fixed x1, fixed y1, fixed x2, fixed y2, fixed x3, fixed y3) {
  yx_subpath* sub;
  YV_TRY(prepare_append(path, &sub));
  if (path->segment_count == count_limit || path->curve_count == count_limit ||
      sub->curve_count == count_limit)
    return e_limitcheck;
  auto* s = static_cast<yx_curve_segment*>(
      path->alloc_proc(1, sizeof(yx_curve_segment), "yx_path_add_curve"));
  if (!s) return e_limitcheck;
  s->type = s_curve;
  s->p1 = {x1, y1};
  s->p2 = {x2, y2};
  s->pt = {x3, y3};
  link_segment(sub, s);
  path->current_point = {x3, y3};
  ++sub->curve_count;
  ++path->segment_count;
  ++path->curve_count;
  return 0;
}

int yx_path_close_subpath(yx_path* path) {
  // Nothing is open after a move or an earlier close, so closing again adds no second close
  // segment.
  if (!path->subpath_open) return 0;
  if (path->shares_segments && !yx_path_unshare(path)) return e_limitcheck;
  yx_subpath* sub = path->current_subpath;
  if (path->segment_count == count_limit || sub->line_count == count_limit) return e_limitcheck;
  auto* s = static_cast<yx_close_segment*>(
      path->alloc_proc(1, sizeof(yx_close_segment), "yx_path_close_subpath"));
  if (!s) return e_limitcheck;
  s->type = s_close;
  // The close segment ends at the subpath's first point, so code that walks the list sees the
  // closing side as an ordinary line.
  s->pt = sub->pt;
  s->subpath = sub;
  link_segment(sub, s);
  // A line added after the close starts a new subpath from this point, since subpath_open is
  // cleared below.
  path->current_point = sub->pt;
  ++sub->line_count;
  ++path->segment_count;
  sub->is_closed = 1;
  path->subpath_open = 0;
  return 0;
}

// The fourth corner is p0 + p2 - p1: (0, 0), (0, 2), (5, 2) gives (5, 0). The close draws the
// fourth side, so the path has three lines and a close.
int yx_path_add_parallelogram(yx_path* path, fixed x0, fixed y0, fixed x1, fixed y1, fixed x2,
                              fixed y2) {
  yx_path_add_point(path, x0, y0);
  YV_TRY(yx_path_add_line(path, x1, y1));
  YV_TRY(yx_path_add_line(path, x2, y2));
  YV_TRY(yx_path_add_line(path, x0 + x2 - x1, y0 + y2 - y1));
  return yx_path_close_subpath(path);
}

int yx_path_add_rectangle(yx_path* path, fixed x0, fixed y0, fixed x1, fixed y1) {
  return yx_path_add_parallelogram(path, x0, y0, x0, y1, x1, y1);
}

// Each control point moves from its own end toward the corner. From (0, 0) to (100, 100) with
// corner (100, 0) and factor 0.5 they are (50, 0) and (100, 50).
int yx_path_add_corner_arc(yx_path* path, fixed x0, fixed y0, fixed x1, fixed y1, fixed xc,
                           fixed yc, double factor) {
  return yx_path_add_curve(path, corner_control(x0, xc, factor), corner_control(y0, yc, factor),
                           corner_control(x1, xc, factor), corner_control(y1, yc, factor), x1, y1);
}

int yx_path_current_point(const yx_path* path, fixed_point* out) {
  if (!path->position_valid) return e_nocurrentpoint;
  *out = path->current_point;
  return 0;
}

int yx_path_share(yx_path* path) {
  // An empty path has no list to protect, so it stays unmarked.
  if (path->first) path->shares_segments = 1;
  return 0;
}

// Initializing the copy clears shares_segments, so the path then owns its new list, and the old
// one stays with the other record. If the copy fails, the path is unchanged and null is returned.
yx_subpath* yx_path_unshare(yx_path* path) {
  yx_path copy;
  // Neither initializing nor copying sets rect_box, so without this line the assignment below
  // would overwrite it with garbage.
  copy.rect_box = path->rect_box;
  if (yx_path_copy(path, &copy) < 0) return nullptr;
  *path = copy;
  return path->current_subpath;
}

void yx_path_release(yx_path* path) {
  if (!path->first || path->shares_segments) return;
  // Frees from the tail back, reading prev before each segment goes. Clearing first at the end
  // makes a second release do nothing.
  yx_segment* s = path->current_subpath->last;
  while (s) {
    yx_segment* prev = s->prev;
    path->free_proc(s, 1, segment_size(s->type), "yx_path_release");
    s = prev;
  }
  path->first = nullptr;
}

// ---- whole-path operations ------------------------------------------------------

int yx_path_bbox(yx_path* path, fixed_rect* out) {
  if (!path->first) {
    if (!path->position_valid) return e_nocurrentpoint;
    *out = {path->current_point, path->current_point};
    return 0;
  }
  yx_segment* last = path->current_subpath->last;
  // The box is computed only for segments added since the last call: if it covered three and two
  // were added, the walk visits just those two. This relies on segments being added only at the
  // tail.
  if (path->bbox_through != last) {
    fixed_rect box;
    const yx_segment* s;
    if (path->bbox_through) {
      box = path->bbox;
      s = path->bbox_through->next;
    } else {
      box = {path->first->pt, path->first->pt};
      s = path->first;
    }
    for (; s; s = s->next) {
      if (s->type == s_curve) {
        auto* c = static_cast<const yx_curve_segment*>(s);
        // A curve lies within the hull of its end and control points, so the box surely holds it
        // but may be larger than the curve.
        extend_box(&box, c->p1);
        extend_box(&box, c->p2);
      }
      extend_box(&box, s->pt);
    }
    path->bbox = box;
    path->bbox_through = last;
  }
  *out = path->bbox;
  return 0;
}

int yx_path_is_rectangle(const yx_path* path, fixed_rect* out) {
  // One subpath of four segments without curves, ending in a close, can only be three lines and a
  // close, so the next pointers followed below exist.
  if (path->subpath_count != 1 || path->segment_count != 4 || path->curve_count != 0) return 0;
  const yx_subpath* s0 = path->first;
  if (s0->last->type != s_close) return 0;
  const yx_segment* s1 = s0->next;
  const yx_segment* s2 = s1->next;
  const yx_segment* s3 = s2->next;
  fixed_point p0 = s0->pt, p1 = s1->pt, p2 = s2->pt, p3 = s3->pt;
  // The first side may run vertically (upright) or horizontally (turned). Points (1, 1), (1, 3),
  // (4, 3), (4, 1) are upright and give the box (1, 1) to (4, 3), whatever corner the path starts
  // from.
  bool upright = p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y;
  bool turned = p0.x == p3.x && p3.y == p2.y && p2.x == p1.x && p1.y == p0.y;
  if (!upright && !turned) return 0;
  out->p = {p0.x < p2.x ? p0.x : p2.x, p0.y < p2.y ? p0.y : p2.y};
  out->q = {p0.x < p2.x ? p2.x : p0.x, p0.y < p2.y ? p2.y : p0.y};
  return 1;
}

int yx_path_rect_box(const yx_path* path, fixed_rect* out) {
  *out = path->rect_box;
  return 0;
}

int yx_path_segment_in_rect_box(const yx_path* path, fixed x0, fixed y0, fixed x1, fixed y1) {
  const fixed_rect& r = path->rect_box;
  auto inside = [&r](fixed x, fixed y) {
    return x >= r.p.x && x <= r.q.x && y >= r.p.y && y <= r.q.y;
  };
  // The box is convex, so with both ends inside, edges included, the whole line is inside.
  return inside(x0, y0) && inside(x1, y1) ? 1 : 0;
}

int yx_path_copy(const yx_path* source, yx_path* dest) {
  return yx_path_copy_flat(source, dest, 0);
}

// Source and destination may be the same record: the source is read from a
// saved image. A copy into the source record itself does not free the old
// list, which the caller still holds elsewhere.
int yx_path_copy_flat(const yx_path* source, yx_path* dest, fixed flatness, yx_flattening how) {
  const yx_path old = *source;
  yx_path_init(dest, old.alloc_proc, old.free_proc);
  for (const yx_segment* s = old.first; s; s = s->next) {
    int code = copy_segment(dest, s, flatness, how);
    if (code < 0) {
      yx_path_release(dest);
      if (dest == source) *dest = old;
      return code;
    }
  }
  // The replay ends at the last segment, but the source may have moved since; restoring these
  // keeps that pending move and whether the next line opens a subpath.
  dest->current_point = old.current_point;
  dest->position_valid = old.position_valid;
  dest->subpath_open = old.subpath_open;
  return 0;
}

fixed yx_flatness_fixed(double flatness) {
  double f = flatness * fixed_scale;
  // Written as a negated test so that a NaN also gives the minimum instead of reaching the cast.
  // The result is never 0, which yx_path_copy_flat would take as keeping curves.
  return !(f > yx_min_flatness) ? yx_min_flatness
         : f > yx_max_flatness  ? yx_max_flatness
                                : static_cast<fixed>(f);
}

int yx_path_flatten(const yx_path* source, yx_path* dest, double flatness) {
  return yx_path_copy_flat(source, dest, yx_flatness_fixed(flatness));
}

int yx_path_assign(yx_path* source, yx_path* dest) {
  yx_segment* dest_last = yx_path_last_segment(dest);
  // Equal last segments mean both records hold the same list, which must not be freed as it is
  // about to be assigned.
  if (dest_last && dest_last != yx_path_last_segment(source)) yx_path_release(dest);
  *dest = *source;
  source->shares_segments = 1;
  return 0;
}

// A shared list is made private first: moving it in place would move the
// other record's path too.
int yx_path_translate(yx_path* path, fixed dx, fixed dy) {
  if (path->shares_segments && !yx_path_unshare(path)) return e_limitcheck;
  auto move = [dx, dy](fixed_point* p) {
    p->x += dx;
    p->y += dy;
  };
  for (yx_segment* s = path->first; s; s = s->next) {
    move(&s->pt);
    if (s->type == s_curve) {
      auto* c = static_cast<yx_curve_segment*>(s);
      move(&c->p1);
      move(&c->p2);
    }
  }
  // What is not set holds whatever it held: moving it could overflow.
  if (path->position_valid) move(&path->current_point);
  // The cached box moves with its segments, so yx_path_bbox need not walk the list again.
  if (path->bbox_through) {
    move(&path->bbox.p);
    move(&path->bbox.q);
  }
  return 0;
}
