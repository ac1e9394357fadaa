// Pieces go round a ring of slots: the caller fills the slot of the next
// piece (delivering older pieces first while that slot is taken), workers
// take ready slots in order and deflate them, and the caller delivers done
// slots in order. The slot states and counters are guarded by one mutex;
// a slot's buffers belong to whoever moved it to its current state.
#include "devices/parallel_deflate.h"

#include <pthread.h>
#include <sched.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "interp/errors.h"

namespace {

constexpr unsigned max_workers = 8;
constexpr unsigned header_size = 2, trailer_size = 4;
// Deflate's fastest level, and a 32 KiB window: what zlib writes for it.
constexpr uint8_t zlib_header[header_size] = {0x78, 0x01};

enum slot_state { slot_free, slot_ready, slot_working, slot_done };

struct slot {
  slot_state state;
  uint64_t number;  // of the piece it holds
  bool last;
  uint8_t* in;
  size_t in_capacity, in_size;
  uint8_t* out;  // header room, compressed data, trailer room
  size_t out_capacity, out_size;
  uLong adler;  // of this piece alone
  int error;
};

// A deflater of raw pieces, reset for each.
struct piece_compressor {
  z_stream z;
  bool ready;
};

bool grow(uint8_t** buffer, size_t* capacity, size_t needed) {
  if (needed == 0) needed = 1;  // an empty piece still has a buffer
  if (*capacity >= needed) return true;
  auto* p = static_cast<uint8_t*>(std::realloc(*buffer, needed));
  if (!p) return false;
  *buffer = p;
  *capacity = needed;
  return true;
}

}  // namespace

struct parallel_deflate {
  pthread_mutex_t lock;
  pthread_cond_t work_ready;  // a slot was made ready, or stopping
  pthread_cond_t work_done;   // a slot is done
  slot* slots;
  unsigned slot_count;
  uint64_t submitted, taken, delivered;
  bool stopping;
  pthread_t threads[max_workers];
  unsigned thread_count;
  piece_compressor inline_compressor;  // without workers
  int level, strategy;
  deflate_sink sink;
  void* context;
  uLong adler;
  int error;
};

namespace {

bool compressor_begin(piece_compressor* c, const parallel_deflate* z) {
  if (c->ready) return deflateReset(&c->z) == Z_OK;
  std::memset(&c->z, 0, sizeof c->z);
  c->ready = deflateInit2(&c->z, z->level, Z_DEFLATED, -MAX_WBITS, 8, z->strategy) == Z_OK;
  return c->ready;
}

void compressor_end(piece_compressor* c) {
  if (c->ready) deflateEnd(&c->z);
  c->ready = false;
}

// Deflater runs of at most this many bytes, each started afresh: one
// never fills the 64 KiB window buffer, so zlib never slides it (copying
// the window and rewriting its hash chains cost as much as the matching).
// Restarting costs about 3% in size on pages of text, clearing the hash
// heads far less than the sliding did.
constexpr size_t run_bytes = 65000;

// Deflates the slot's input into its output, leaving room for the header
// before the first piece and the checksum after the last.
int compress_slot(piece_compressor* c, const parallel_deflate* z, slot* s) {
  s->adler = adler32_z(adler32_z(0, nullptr, 0), s->in, s->in_size);
  if (!compressor_begin(c, z)) return e_VMerror;
  const size_t front = s->number == 0 ? header_size : 0;
  // A sync flush adds an empty stored block to the bound for a whole stream.
  const size_t runs = s->in_size / run_bytes + 1;
  const size_t capacity = front + deflateBound(&c->z, s->in_size) + runs * 32 + trailer_size;
  if (!grow(&s->out, &s->out_capacity, capacity)) return e_VMerror;
  uint8_t* out = s->out + front;
  uint8_t* const out_end = s->out + s->out_capacity - trailer_size;
  size_t at = 0;
  do {
    const size_t n = s->in_size - at < run_bytes ? s->in_size - at : run_bytes;
    const bool end = s->last && at + n == s->in_size;
    if (at > 0 && deflateReset(&c->z) != Z_OK) return e_VMerror;
    c->z.next_in = s->in + at;
    c->z.avail_in = static_cast<uInt>(n);
    c->z.next_out = out;
    c->z.avail_out = static_cast<uInt>(out_end - out);
    // Output space left over shows the flush complete; the bound leaves some.
    if (deflate(&c->z, end ? Z_FINISH : Z_SYNC_FLUSH) != (end ? Z_STREAM_END : Z_OK) ||
        c->z.avail_in != 0 || c->z.avail_out == 0)
      return e_VMerror;
    out = c->z.next_out;
    at += n;
  } while (at < s->in_size);
  s->out_size = static_cast<size_t>(out - s->out);
  return 0;
}

void* worker(void* arg) {
  auto* z = static_cast<parallel_deflate*>(arg);
  piece_compressor c{};
  pthread_mutex_lock(&z->lock);
  for (;;) {
    while (!z->stopping && z->taken == z->submitted) pthread_cond_wait(&z->work_ready, &z->lock);
    if (z->taken == z->submitted) break;
    slot* s = &z->slots[z->taken++ % z->slot_count];
    s->state = slot_working;
    pthread_mutex_unlock(&z->lock);
    int code = compress_slot(&c, z, s);
    pthread_mutex_lock(&z->lock);
    s->error = code;
    s->state = slot_done;
    pthread_cond_broadcast(&z->work_done);
  }
  pthread_mutex_unlock(&z->lock);
  compressor_end(&c);
  return nullptr;
}

void put_be32(uint8_t* p, uLong v) {
  p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
}

// Delivers the oldest piece not yet delivered; with `wait`, waits for it
// to be done. False when there is none, or it is not done and `wait` is
// false.
bool deliver_next(parallel_deflate* z, bool wait) {
  pthread_mutex_lock(&z->lock);
  slot* s = &z->slots[z->delivered % z->slot_count];
  bool available = z->delivered < z->submitted;
  while (available && wait && s->state != slot_done) pthread_cond_wait(&z->work_done, &z->lock);
  available = available && s->state == slot_done;
  pthread_mutex_unlock(&z->lock);
  if (!available) return false;
  if (s->error && !z->error) z->error = s->error;
  if (!z->error) {
    if (s->number == 0) std::memcpy(s->out, zlib_header, header_size);
    z->adler = adler32_combine(z->adler, s->adler, static_cast<z_off_t>(s->in_size));
    if (s->last) {
      put_be32(s->out + s->out_size, z->adler);
      s->out_size += trailer_size;
    }
    if (!z->sink(z->context, s->out, s->out_size)) z->error = e_ioerror;
  }
  pthread_mutex_lock(&z->lock);
  s->state = slot_free;
  ++z->delivered;
  pthread_mutex_unlock(&z->lock);
  return true;
}

}  // namespace

unsigned parallel_deflate_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

parallel_deflate* parallel_deflate_open(unsigned workers, int level, int strategy,
                                        deflate_sink sink, void* context) {
  auto* z = static_cast<parallel_deflate*>(std::calloc(1, sizeof(parallel_deflate)));
  if (!z) return nullptr;
  if (workers > max_workers) workers = max_workers;
  z->level = level, z->strategy = strategy;
  z->sink = sink, z->context = context;
  z->adler = adler32_z(0, nullptr, 0);
  // Two pieces for each worker: one being compressed while the next waits.
  z->slot_count = workers ? 2 * workers : 1;
  z->slots = static_cast<slot*>(std::calloc(z->slot_count, sizeof(slot)));
  if (!z->slots) {
    std::free(z);
    return nullptr;
  }
  pthread_mutex_init(&z->lock, nullptr);
  pthread_cond_init(&z->work_ready, nullptr);
  pthread_cond_init(&z->work_done, nullptr);
  // Fewer threads than asked for, even none, still compress everything.
  while (z->thread_count < workers &&
         pthread_create(&z->threads[z->thread_count], nullptr, worker, z) == 0)
    ++z->thread_count;
  return z;
}

uint8_t* parallel_deflate_buffer(parallel_deflate* z, size_t size) {
  if (size > (size_t{1} << 30)) return nullptr;
  slot* s = &z->slots[z->submitted % z->slot_count];
  // The slot holds the oldest piece still out until that is delivered.
  while (z->delivered + z->slot_count <= z->submitted) deliver_next(z, true);
  if (!grow(&s->in, &s->in_capacity, size)) return nullptr;
  return s->in;
}

void parallel_deflate_submit(parallel_deflate* z, size_t size, bool last) {
  slot* s = &z->slots[z->submitted % z->slot_count];
  s->number = z->submitted;
  s->in_size = size;
  s->last = last;
  s->error = 0;
  if (z->thread_count == 0) {
    s->error = compress_slot(&z->inline_compressor, z, s);
    s->state = slot_done;
    ++z->submitted;
  } else {
    pthread_mutex_lock(&z->lock);
    s->state = slot_ready;
    ++z->submitted;
    pthread_cond_signal(&z->work_ready);
    pthread_mutex_unlock(&z->lock);
  }
  while (deliver_next(z, false)) {
  }
}

int parallel_deflate_close(parallel_deflate* z) {
  while (deliver_next(z, true)) {
  }
  pthread_mutex_lock(&z->lock);
  z->stopping = true;
  pthread_cond_broadcast(&z->work_ready);
  pthread_mutex_unlock(&z->lock);
  for (unsigned i = 0; i < z->thread_count; ++i) pthread_join(z->threads[i], nullptr);
  compressor_end(&z->inline_compressor);
  for (unsigned i = 0; i < z->slot_count; ++i) {
    std::free(z->slots[i].in);
    std::free(z->slots[i].out);
  }
  std::free(z->slots);
  pthread_mutex_destroy(&z->lock);
  pthread_cond_destroy(&z->work_ready);
  pthread_cond_destroy(&z->work_done);
  int error = z->error;
  std::free(z);
  return error;
}
