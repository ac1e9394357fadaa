// Page-image devices (see page_image.h). A page is painted by the memory
// device of its depth into a bitmap the job owns, or recorded in the job's
// command list; emit_page hands the rows to the format's writer through the
// output stream, and a page that cannot be written ends the program with a
// one-line message, since every later page would fail the same way.
#include "devices/page_image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/png_write.h"
#include "devices/pnm_write.h"
#include "devices/scratch_file.h"
#include "interp/errors.h"
#include "raster/mem_device_impl.h"

struct page_image_format {
  const char* extension;
  const yx_device_mem* memory;  // the memory device whose procedures paint the page
  int (*write_page)(FILE* file, const page_rows* rows);
  const yx_device_proc_table* memory_procs;  // painting the page bitmap
  const yx_device_proc_table* banded_procs;  // recording into the command list
  // Anti-aliased, in memory and banded (null: 1-bit pages keep the pixel rule).
  const yx_device_proc_table* coverage_procs;
  const yx_device_proc_table* banded_coverage_procs;
};

namespace {

struct page_settings {
  float dpi = 72;
  uint32_t max_bitmap = page_image_memory_budget;
  bool quiet = false;
  int antialias = 0;  // sub-samples per pixel side; 0 for the pixel rule
  bool antialias_warned = false;
  std::string document = "page";  // base name of the default output files
};
page_settings settings;

page_image_job* open_jobs;

// Where the pages of every page-image device go, and how many went.
struct document_output {
  output_stream out;
  int pages_written;
};
document_output output;

page_image_device* page_device(yx_device* dev) { return reinterpret_cast<page_image_device*>(dev); }

// ---- gray pages ------------------------------------------------------------------

// The luminance, rounded: gray pages keep the brightness of colours.
yx_color_value gray_rgb_to_color(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  return (30u * r + 59u * g + 11u * b + 50) / 100;
}

int gray_color_to_rgb(yx_device*, yx_color_value color, uint16_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(color & 0xFF);
  return 0;
}

// ---- the painting target and the rows of the finished page ----------------------

int memory_get_lines(page_image_device* dev, int y, uint8_t* buffer, unsigned size) {
  return static_cast<int>(mem_get_bits(&dev->page, y, buffer, size));
}

int banded_get_lines(page_image_device* dev, int y, uint8_t* buffer, unsigned size) {
  return yx_clist_get_lines(&dev->job->clist, y, buffer, size);
}

// Banded mode: the command list paints nothing until the page is read
// out; 1-bit bands store black as 1, as the page bitmap does. limitcheck
// when a row does not fit the buffer.
int open_banded(page_image_device* dev, page_image_job* job, bool antialias) {
  job->clist_buffer = static_cast<uint8_t*>(std::malloc(page_image_band_buffer));
  if (!job->clist_buffer) return e_VMerror;
  char name[256];
  if (prn_open_scratch(name, sizeof name, &job->scratch) < 0) return e_ioerror;
  job->clist = yx_clist_prototype;
  yx_clist_init(&job->clist, &dev->page.common, job->clist_buffer, page_image_band_buffer,
                job->scratch);
  job->clist.band_invert_mask = dev->page.common.depth == 1 ? 0xFFFF : 0;
  if (yx_clist_open(&job->clist.common) < 0) return e_limitcheck;
  job->get_lines = banded_get_lines;
  dev->page.bits = nullptr;
  dev->page.common.procs =
      antialias ? dev->format->banded_coverage_procs : dev->format->banded_procs;
  return 0;
}

// A 1-bit page has no levels to blend coverage into: said once per run.
void warn_unused_antialias(const page_image_device* dev) {
  if (settings.antialias == 0 || settings.antialias_warned || dev->format->coverage_procs) return;
  settings.antialias_warned = true;
  std::fprintf(stderr, "yv: -dANTIALIAS ignored: 1-bit pages keep the pixel rule\n");
}

// Memory mode: the bitmap with its row table, opened by the memory device
// of the page's depth. 1-bit pages store black as 1, as PBM does. Rows
// are addressed with 16-bit lengths in both modes: limitcheck for a wider
// row.
int page_target_open(page_image_device* dev, page_image_job* job) {
  yx_device_mem* mdev = &dev->page;
  const yx_device& d = mdev->common;
  uint64_t raster = (static_cast<uint64_t>(d.width) * d.depth + 31) / 32 * 4;
  if (raster > 0xFFFF) {
    std::fprintf(stderr, "yv: a page of %u pixels is too wide for %u bits per pixel (%u at most)\n",
                 d.width, d.depth, 16383u * 32 / d.depth);
    return e_limitcheck;
  }
  warn_unused_antialias(dev);
  const bool antialias = settings.antialias > 0 && dev->format->coverage_procs;
  mdev->coverage_samples = antialias ? static_cast<uint16_t>(settings.antialias) : 0;
  if ((raster + sizeof(uint32_t)) * d.height > settings.max_bitmap)
    return open_banded(dev, job, antialias);
  mdev->common.procs = antialias ? dev->format->coverage_procs : dev->format->memory_procs;
  uint32_t size = mem_bitmap_size(mdev);
  // From the system, not the library heap, whose blocks are small: the job
  // that owns it is finished on every way out, the program's end included.
  // Cleared, since painting never touches the padding at the end of a row,
  // which a 1-bit row's last byte carries into the file.
  auto* bits = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!bits) return e_VMerror;
  job->bits = bits;
  job->get_lines = memory_get_lines;
  mdev->bits = bits;
  mdev->line_ptrs = nullptr;
  mdev->invert_mask = d.depth == 1 ? 0xFFFF : 0;
  mdev->palette_size = 0;
  mdev->palette = nullptr;
  return dev->format->memory->common.procs->open(&mdev->common);
}

int job_get_lines(void* source, int y, uint8_t* buffer, unsigned size) {
  auto* dev = static_cast<page_image_device*>(source);
  return dev->job->get_lines(dev, y, buffer, size);
}

// ---- jobs ------------------------------------------------------------------------

void unregister(page_image_job* job) {
  for (page_image_job** p = &open_jobs; *p; p = &(*p)->next) {
    if (*p == job) {
      *p = job->next;
      return;
    }
  }
}

void release(page_image_job* job) {
  std::free(job->bits);
  job->bits = nullptr;
  if (job->scratch) std::fclose(job->scratch);
  job->scratch = nullptr;
  std::free(job->clist_buffer);
  job->clist_buffer = nullptr;
}

// The stream is closed with the last job, so that a single file or a pipe
// is finished when the devices are.
int finish_job(page_image_job* job) {
  release(job);
  unregister(job);
  std::free(job);
  return open_jobs ? 0 : output_stream_close(&output.out);
}

// ---- device procedures -----------------------------------------------------------

uint16_t letter_pixels(double inches, float dpi) {
  long n = std::lround(inches * dpi);
  return static_cast<uint16_t>(n < 1 ? 1 : n > 0xFFFF ? 0xFFFF : n);
}

int page_open(yx_device* d) {
  page_image_device* dev = page_device(d);
  d->x_dpi = d->y_dpi = settings.dpi;
  if (d->width == 0 || d->height == 0) {
    d->width = letter_pixels(8.5, settings.dpi);
    d->height = letter_pixels(11, settings.dpi);
  }
  // Jobs come from the system and are released by their own list, so that
  // a release of the whole library heap never leaves the list pointing into
  // freed blocks.
  auto* job = static_cast<page_image_job*>(std::calloc(1, sizeof(page_image_job)));
  if (!job) return e_VMerror;
  int code = page_target_open(dev, job);
  if (code < 0) {
    dev->page.bits = nullptr;
    release(job);
    std::free(job);
    return code;
  }
  job->next = open_jobs;
  open_jobs = job;
  dev->job = job;
  return 0;
}

// NAME-%d.EXT; a % in the document's name would be taken for the page field.
std::string default_output_name(const page_image_device* dev) {
  std::string name = settings.document;
  for (char& c : name)
    if (c == '%') c = '_';
  return name + "-%d." + dev->format->extension;
}

const char* shown_name(const output_stream* out) {
  if (out->is_stdout) return "standard output";
  if (out->is_pipe) return output_stream_name();
  return out->path;
}

int page_emit(yx_device* d) {
  page_image_device* dev = page_device(d);
  page_image_job* job = dev->job;
  int page = output.pages_written + 1;
  std::string fallback = default_output_name(dev);
  if (output_stream_begin_page(&output.out, page, fallback.c_str()) < 0) fatal_exit(1);
  page_rows rows{d->width, d->height, d->depth, job_get_lines, dev};
  int code = dev->format->write_page(output.out.file, &rows);
  if (code < 0) {
    // A file that could not be written is named by the stream; a page that
    // could not be read back (its band replay failed) is said here.
    output.out.failed = true;
    if (!std::ferror(output.out.file))
      std::fprintf(stderr, "yv: page %d could not be rendered\n", page);
  }
  if (output_stream_end_page(&output.out) < 0) fatal_exit(1);
  output.pages_written = page;
  if (!settings.quiet) std::fprintf(stderr, "page %d: %s\n", page, shown_name(&output.out));
  // The list starts again for the next page; the scratch file keeps this
  // page's commands, under the next page until its erasing fill.
  if (job->scratch && yx_clist_open(&job->clist.common) < 0) return e_limitcheck;
  return 0;
}

int page_close(yx_device* d) {
  page_image_device* dev = page_device(d);
  int code = dev->job ? finish_job(dev->job) : 0;
  dev->job = nullptr;
  dev->page.bits = nullptr;
  return code < 0 ? e_ioerror : 0;
}

// ---- prototypes ------------------------------------------------------------------

yx_device_proc_table page_procs(const yx_device_mem& memory,
                                decltype(yx_device_proc_table::rgb_to_color) to_color,
                                decltype(yx_device_proc_table::color_to_rgb) to_rgb) {
  yx_device_proc_table t = *memory.common.procs;
  t.open = page_open;
  t.initial_matrix = yx_default_initial_matrix;
  t.flush = yx_default_flush;
  t.emit_page = page_emit;
  t.close = page_close;
  if (to_color) {
    t.rgb_to_color = to_color;
    t.color_to_rgb = to_rgb;
  }
  return t;
}

const yx_device_proc_table color_procs = page_procs(yx_mem_true24_device, nullptr, nullptr);
const yx_device_proc_table gray_procs =
    page_procs(yx_mem_mapped8_device, gray_rgb_to_color, gray_color_to_rgb);
const yx_device_proc_table mono_procs = page_procs(yx_mem_mono_device, nullptr, nullptr);

// Banded: the four rectangle procedures record into the job's list.
yx_device* list_of(yx_device* d) { return &page_device(d)->job->clist.common; }

int banded_fill_rect(yx_device* d, int x, int y, int w, int h, yx_color_value color) {
  return yx_clist_fill_rect(list_of(d), x, y, w, h, color);
}

int banded_tile_rect(yx_device* d, const yx_tile* tile, int x, int y, int w, int h,
                     yx_color_value color0, yx_color_value color1, int phase_x, int phase_y) {
  return yx_clist_tile_rect(list_of(d), tile, x, y, w, h, color0, color1, phase_x, phase_y);
}

int banded_copy_mono(yx_device* d, const uint8_t* data, int data_x, int raster, int x, int y, int w,
                     int h, yx_color_value color0, yx_color_value color1) {
  return yx_clist_copy_mono(list_of(d), data, data_x, raster, x, y, w, h, color0, color1);
}

int banded_copy_color(yx_device* d, const uint8_t* data, int data_x, int raster, int x, int y,
                      int w, int h) {
  return yx_clist_copy_color(list_of(d), data, data_x, raster, x, y, w, h);
}

int banded_fill_coverage(yx_device* d, int x, int y, int w, const uint8_t* alpha,
                         yx_color_value color) {
  return yx_clist_fill_coverage(list_of(d), x, y, w, alpha, color);
}

yx_device_proc_table banded(yx_device_proc_table t) {
  t.fill_rect = banded_fill_rect;
  t.tile_rect = banded_tile_rect;
  t.copy_mono_bits = banded_copy_mono;
  t.copy_color_bits = banded_copy_color;
  return t;
}

const yx_device_proc_table color_banded_procs = banded(color_procs);
const yx_device_proc_table gray_banded_procs = banded(gray_procs);
const yx_device_proc_table mono_banded_procs = banded(mono_procs);

yx_device_proc_table with_coverage(yx_device_proc_table t,
                                   decltype(yx_device_proc_table::fill_coverage) fill_coverage) {
  t.fill_coverage = fill_coverage;
  return t;
}

const yx_device_proc_table color_coverage_procs =
    with_coverage(color_procs, mem_true24_fill_coverage);
const yx_device_proc_table gray_coverage_procs = with_coverage(gray_procs, mem_gray8_fill_coverage);
const yx_device_proc_table color_banded_coverage_procs =
    with_coverage(color_banded_procs, banded_fill_coverage);
const yx_device_proc_table gray_banded_coverage_procs =
    with_coverage(gray_banded_procs, banded_fill_coverage);

const page_image_format formats[page_image_device_count] = {
    {"png", &yx_mem_true24_device, png_write_page, &color_procs, &color_banded_procs,
     &color_coverage_procs, &color_banded_coverage_procs},
    {"png", &yx_mem_mapped8_device, png_write_page, &gray_procs, &gray_banded_procs,
     &gray_coverage_procs, &gray_banded_coverage_procs},
    {"png", &yx_mem_mono_device, png_write_page, &mono_procs, &mono_banded_procs, nullptr, nullptr},
    {"ppm", &yx_mem_true24_device, pnm_write_page, &color_procs, &color_banded_procs,
     &color_coverage_procs, &color_banded_coverage_procs},
    {"pgm", &yx_mem_mapped8_device, pnm_write_page, &gray_procs, &gray_banded_procs,
     &gray_coverage_procs, &gray_banded_coverage_procs},
    {"pbm", &yx_mem_mono_device, pnm_write_page, &mono_procs, &mono_banded_procs, nullptr, nullptr},
};

// No size until opened; 72 dpi until then.
constexpr page_image_device prototype(const yx_device_proc_table* procs, const char* name,
                                      uint16_t depth, const page_image_format* format) {
  yx_device_mem page = mem_prototype(procs, name, depth, depth == 24 ? 1 : 0);
  page.common.record_size = sizeof(page_image_device);
  page.common.x_dpi = page.common.y_dpi = 72;
  return {page, format, nullptr};
}

}  // namespace

const page_image_device page_image_devices[page_image_device_count] = {
    prototype(&color_procs, "png", 24, &formats[0]),
    prototype(&gray_procs, "png-gray", 8, &formats[1]),
    prototype(&mono_procs, "png-mono", 1, &formats[2]),
    prototype(&color_procs, "ppm", 24, &formats[3]),
    prototype(&gray_procs, "pgm", 8, &formats[4]),
    prototype(&mono_procs, "pbm", 1, &formats[5]),
};

// ---- settings --------------------------------------------------------------------

void page_image_set_resolution(float dpi) { settings.dpi = dpi; }

void page_image_set_document_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string base = slash ? slash + 1 : path;
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  settings.document = base.empty() ? "page" : base;
}

void page_image_set_quiet(bool quiet) { settings.quiet = quiet; }

void page_image_set_max_bitmap(uint32_t bytes) { settings.max_bitmap = bytes; }

void page_image_set_antialias(int samples) { settings.antialias = samples; }

int page_image_close_all() {
  int code = 0;
  while (open_jobs) {
    page_image_job* job = open_jobs;
    if (finish_job(job) < 0) code = -1;
  }
  return output_stream_close(&output.out) < 0 ? -1 : code;
}
