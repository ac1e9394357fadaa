// Device management: image devices and their palettes, selection, copies,
// scan-line read-out and the PBM/PGM/PPM dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/device.h"
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"
#include "raster/mem_device.h"
#include "tests/graphics/gfx_fixture.h"

namespace {

using Devices = gfx_test::GraphicsTest;

constexpr float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};

// Each pointer must lead to three floats, as white and black do.
std::vector<float> palette_of(std::initializer_list<const float*> entries) {
  std::vector<float> out;
  for (const float* e : entries) out.insert(out.end(), e, e + 3);
  return out;
}

// 256 entries; entry i is gray (255 - i) / 255, or with colour: white,
// 254 colours (255 - i, i, 255 - i) / 255, black.
std::vector<float> palette256(bool color) {
  std::vector<float> out;
  for (int i = 0; i < 256; ++i) {
    float g = (255 - i) / 255.0f;
    // Entries 0 and 255 stay pure white and black even in the colour palette, since a palette
    // lacking either is refused.
    bool colored = color && i > 0 && i < 255;
    out.insert(out.end(), {g, colored ? i / 255.0f : g, g});
  }
  return out;
}

// A positive count is the number of palette entries; a negative one is the depth in bits with no
// palette, as in -24 and -32.
int make(yx_device** out, int w, int h, const std::vector<float>& palette, int count) {
  return yv_makeimagedevice(out, &yv_identity_matrix, w, h, palette.data(), count, alloc_get,
                            alloc_free);
}

// Writes the dump to a temporary file and reads it back. The rewind is required: a stdio stream
// may not turn from writing to reading without repositioning. Failures here use EXPECT because
// ASSERT cannot return from a function with a result.
std::string dump(yx_device* dev) {
  FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(yv_writeppmfile(dev, f), 0);
  std::string out;
  std::rewind(f);
  // c is an int so that the byte 0xFF, which white pixels produce, is not taken for EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

// Built byte by byte, so zero bytes are kept; a C string would end at the first.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

TEST_F(Devices, ImageDeviceRefusals) {
  yx_device* dev = nullptr;
  auto wb = palette_of({white, black});
  // Each row fails one check or sits just inside it. For size, 204 * 400 = 81600 bytes is refused
  // and 204 * 300 = 61200 accepted; for components, 1.002 is too far out and -0.0005 is tolerated.
  struct {
    int w, h, count;
    std::vector<float> palette;
    int code;
  } cases[] = {
      {0, 5, 2, wb, e_rangecheck},
      {5, 0, -24, {}, e_rangecheck},
      {5, 5, 3, palette_of({white, black, white}), e_rangecheck},  // no such depth
      {5, 5, 2, palette_of({white, white}), e_rangecheck},         // no black
      {5, 5, 2, {1.0f, 1.0f, 1.0f, 0, 0, 1.002f}, e_rangecheck},   // out of range
      {5, 5, 2, {1.0f, 1.0f, 1.0f, -0.0005f, 0, 0}, 0},            // within the tolerance
      {200, 400, 256, palette256(false), e_limitcheck},            // (200 + 4) x 400
      {200, 300, 256, palette256(false), 0},                       // (200 + 4) x 300
  };
  for (const auto& c : cases)
    EXPECT_EQ(make(&dev, c.w, c.h, c.palette, c.count), c.code)
        << c.w << "x" << c.h << " " << c.count;
}

TEST_F(Devices, PaletteDecidesInversionAndColour) {
  yx_device* dev;
  ASSERT_EQ(make(&dev, 8, 1, palette_of({white, black}), 2), 0);
  // Pixel value 0 paints black whichever way round the palette is; the mask makes up for a palette
  // with white first, and is 0 when black comes first.
  EXPECT_EQ(mem_device(dev)->invert_mask, 0xFFFF);
  EXPECT_EQ(dev->depth, 1);
  ASSERT_EQ(make(&dev, 8, 1, palette_of({black, white}), 2), 0);
  EXPECT_EQ(mem_device(dev)->invert_mask, 0);
  ASSERT_EQ(make(&dev, 8, 1, palette256(false), 256), 0);
  EXPECT_EQ(dev->color_capable, 0);
  // The palette is held as three bytes per entry, so this is the red of entry 10: 255 - 10 = 245.
  EXPECT_EQ(mem_device(dev)->palette[3 * 10], 245);
  ASSERT_EQ(make(&dev, 8, 1, palette256(true), 256), 0);
  EXPECT_EQ(dev->color_capable, 1);
  ASSERT_EQ(make(&dev, 8, 1, {}, -32), 0);
  EXPECT_EQ(dev->depth, 32);
  EXPECT_EQ(mem_device(dev)->palette_size, 0);
  EXPECT_TRUE(yv_is_image_device(dev));
  EXPECT_FALSE(yv_is_image_device(yv_devices.null_device));
}

TEST_F(Devices, SelectingOpensAndErasesOnce) {
  yx_device* dev;
  ASSERT_EQ(make(&dev, 10, 2, palette_of({black, white}), 2), 0);
  ASSERT_EQ(yv_setdevice(pgs, dev), 0);
  EXPECT_EQ(dev->opened, 1);
  EXPECT_EQ(yv_currentdevice(pgs), dev);
  EXPECT_EQ(pgs->device->white, 1u);
  EXPECT_EQ(pgs->device->black, 0u);
  uint8_t buf[4];
  unsigned lines, n;
  ASSERT_EQ(yv_copyscanlines(dev, 0, buf, sizeof buf, &lines, &n), 0);
  // lines counts whole rows and n the bytes copied. A row of 10 one-bit pixels is padded to 2
  // bytes, so 2 rows and 4 bytes give 2 * 10 + 4 = 24.
  EXPECT_EQ(lines * 10 + n, 24u);
  // Ten white pixels are ten set bits, 0xFFC0 with the six padding bits clear.
  EXPECT_EQ(bytes({buf[0], buf[1], buf[2], buf[3]}), bytes({0xFF, 0xC0, 0xFF, 0xC0}));

  // Blacken the page, so that a second erasure would show up as white in the copy below.
  dev->procs->fill_rect(dev, 0, 0, 10, 2, 0);
  ASSERT_EQ(yv_setdevice(pgs, dev), 0);  // already open: not erased again
  // Starting at row 1 there is one row left, and 3 bytes hold only one whole row anyway: 1 * 10 +
  // 2 = 12.
  ASSERT_EQ(yv_copyscanlines(dev, 1, buf, 3, &lines, &n), 0);
  EXPECT_EQ(lines * 10 + n, 12u);
  EXPECT_EQ(buf[0], 0);

  EXPECT_EQ(yv_copyscanlines(yv_devices.null_device, 0, buf, 4, &lines, &n), e_undefined);
  EXPECT_EQ(yv_closedevice(dev), 0);
  EXPECT_EQ(dev->opened, 0);
}

TEST_F(Devices, DeviceParamsAndCopies) {
  yx_device* dev;
  yv_matrix m = yv_identity_matrix;
  mset(m.xx, 2.0);
  mset(m.ty, 7.0);
  ASSERT_EQ(yv_makeimagedevice(&dev, &m, 30, 20, nullptr, -24, alloc_get, alloc_free), 0);
  yv_matrix out;
  int w, h;
  ASSERT_EQ(yv_deviceparams(dev, &out, &w, &h), 0);
  // One sum covers all four results, each in its own decimal place, so a wrong value shows in the
  // total.
  EXPECT_EQ(mv(out.xx) * 1000 + mv(out.ty) + w * 10 + h, 2000 + 7 + 300 + 20);

  yx_device* copy = nullptr;
  EXPECT_EQ(yv_makedevice(&copy, dev, 60, 20, alloc_get), e_typecheck) << "pixel memory is fixed";
  EXPECT_EQ(yv_makedevice(&copy, yv_devices.null_device, 0, 20, alloc_get), e_rangecheck);
  ASSERT_EQ(yv_makedevice(&copy, yv_devices.null_device, 100, 50, alloc_get), 0);
  EXPECT_NE(copy, yv_devices.null_device);
  EXPECT_EQ(copy->width * 1000 + copy->height, 100050);
  // The copy starts closed although the null device it was made from is open, so selecting it will
  // open it.
  EXPECT_EQ(copy->opened, 0);
  ASSERT_EQ(yv_deviceparams(copy, &out, &w, &h), 0);
  EXPECT_EQ(mv(out.ty), 50.0f) << "the default matrix follows the new height";
}

TEST_F(Devices, FailedAllocationLeavesNothing) {
  yx_device* dev;
  auto wb = palette_of({white, black});
  uint32_t used_before, obtained;
  alloc_status(&used_before, &obtained);
  // Static, so that the lambda can use it without a capture; only a captureless lambda converts to
  // the plain function pointer the allocator parameter takes.
  static int calls;
  // Reset apart from the declaration, since a static keeps its value if the test is repeated in
  // one process.
  calls = 0;
  // The first request succeeds and the second fails, so there is already a block to give back when
  // the error comes.
  auto second_fails = [](unsigned count, unsigned size, const char* client) -> void* {
    return ++calls == 2 ? nullptr : alloc_get(count, size, client);
  };
  EXPECT_EQ(
      yv_makeimagedevice(&dev, &yv_identity_matrix, 64, 64, wb.data(), 2, second_fails, alloc_free),
      e_VMerror);
  uint32_t used_after;
  alloc_status(&used_after, &obtained);
  // Equal use before and after shows the first block was freed; obtained is read only because the
  // call needs somewhere to put it.
  EXPECT_EQ(used_after, used_before);
}

// ---- the dump ----------------------------------------------------------------------

TEST_F(Devices, DumpHeadersAndBytes) {
  struct dump_case {
    const char* what;
    int count;
    std::vector<float> palette;
    std::string header;
    std::string body;  // 3 x 2 pixels on white, the left pixel of row 0 painted
  };
  // The painted pixel has index 1, gray 255 - 1 = 254; index 0 is white. Dump rows carry no
  // padding, so 3 pixels are 3 bytes.
  const std::string gray_row0 = bytes({254, 255, 255}), gray_row1 = bytes({255, 255, 255});
  // In P4 a set bit is black and the leftmost pixel is the top bit, hence 0x80. The 32-bit body
  // equals the 24-bit one, as the dump writes three bytes per pixel for both.
  dump_case cases[] = {
      {"1 bit", 2, palette_of({white, black}), "P4\n# Yarvel 1 bit mono image dump\n3 2\n",
       bytes({0x80, 0x00})},
      {"8 bit gray", 256, palette256(false), "P5\n# Yarvel 8 bit gray scale image dump\n3 2\n255\n",
       gray_row0 + gray_row1},
      {"8 bit colour", 256, palette256(true),
       "P6\n# Yarvel 8 bit mapped color image dump\n3 2\n255\n",
       bytes({254, 1, 254}) + std::string(15, '\xFF')},
      {"24 bit",
       -24,
       {},
       "P6\n# Yarvel 24 bit color image dump\n3 2\n255\n",
       bytes({1, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255})},
      {"32 bit",
       -32,
       {},
       "P6\n# Yarvel 32 bit color image dump\n3 2\n255\n",
       bytes({1, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255})},
  };
  for (const auto& c : cases) {
    yx_device* dev;
    ASSERT_EQ(make(&dev, 3, 2, c.palette, c.count), 0) << c.what;
    ASSERT_EQ(yv_setdevice(pgs, dev), 0) << c.what;  // erased to white
    // Black on 1 bit, index 1 on 8 bits, (1, 0, 0) on 24 and 32 bits.
    yx_color_value paint = dev->depth == 1   ? 0
                           : dev->depth == 8 ? 1
                                             : dev->procs->rgb_to_color(dev, 1, 0, 0);
    ASSERT_EQ(dev->procs->fill_rect(dev, 0, 0, 1, 1, paint), 0);
    EXPECT_EQ(dump(dev), c.header + c.body) << c.what;
  }
}

TEST_F(Devices, DumpOfAnUnknownDepthIsRefused) {
  yx_device* dev;
  ASSERT_EQ(make(&dev, 3, 2, {}, -24), 0);
  // Changed by hand after creation, to give the dump a depth it has no format for.
  dev->depth = 16;
  FILE* f = std::tmpfile();
  // Counted after the file is open, so that only blocks taken by the dump itself can make a
  // difference.
  unsigned live = yv_malloc_live_blocks();
  EXPECT_EQ(yv_writeppmfile(dev, f), e_undefinedresult);
  EXPECT_EQ(yv_malloc_live_blocks(), live) << "buffer released";
  std::fclose(f);
  EXPECT_EQ(yv_writeppmfile(yv_devices.null_device, stdout), e_undefined);
}

TEST_F(Devices, ShortWriteIsAnIoError) {
  yx_device* dev;
  // 64 * 64 * 3 = 12288 bytes of pixels exceed a common stdio buffer, so the write normally
  // reaches the device, and fails, before fclose.
  ASSERT_EQ(make(&dev, 64, 64, {}, -24), 0);
  // /dev/full opens normally but refuses each write for lack of space; systems without it skip the
  // test.
  FILE* f = std::fopen("/dev/full", "w");
  if (!f) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(yv_writeppmfile(dev, f), e_ioerror);
  std::fclose(f);
}

}  // namespace
