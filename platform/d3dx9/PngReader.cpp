// PNG files through libpng. libpng reports errors by calling back; the callback long-jumps to
// the setjmp in the one function that is talking to libpng, whose locals are all plain data,
// so no C++ destructor is skipped. Warnings are dropped.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "ImageDecoder.h"

namespace d3dximage {
namespace {

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (count > src->size - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->data + src->pos, count);
  src->pos += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

class PngFile {
 public:
  PngFile(const uint8_t* data, size_t size) : source_{data, size, 0} {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngFile() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  // Reads every chunk up to the image data and, when decoding follows, sets the transforms
  // that turn any colour type into the layout reported.
  bool ReadHeader(ImageInfo* info, bool forDecoding) {
    if (!info_) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, &source_, ReadFromMemory);
    png_set_user_limits(png_, kMaxImageSide, kMaxImageSide);
    png_read_info(png_, info_);
    const png_uint_32 width = png_get_image_width(png_, info_);
    const png_uint_32 height = png_get_image_height(png_, info_);
    const int colorType = png_get_color_type(png_, info_);
    const int depth = png_get_bit_depth(png_, info_);
    const bool transparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    PixelLayout layout;
    if ((colorType & PNG_COLOR_MASK_ALPHA) || transparency)
      layout = PixelLayout::ARGB8;
    else if (colorType == PNG_COLOR_TYPE_GRAY)
      layout = PixelLayout::L8;
    else
      layout = PixelLayout::XRGB8;
    if (!ImageSizeAllowed(width, height, layout)) return false;
    info->width = width;
    info->height = height;
    info->layout = layout;
    info->kind = FileKind::Png;
    if (!forDecoding) return true;

    if (depth == 16) png_set_scale_16(png_);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (transparency) png_set_tRNS_to_alpha(png_);
    if (layout != PixelLayout::L8) {
      if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png_);
      png_set_bgr(png_);
      if (layout == PixelLayout::XRGB8) png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
    }
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    return png_get_rowbytes(png_, info_) == size_t(width) * BytesPerPixel(layout);
  }

  // Reads the image data into rows of pitch bytes, then the chunks after it, up to IEND.
  bool ReadRows(uint8_t* pixels, size_t pitch, uint32_t height) {
    if (setjmp(png_jmpbuf(png_))) return false;
    for (int pass = 0; pass < passes_; ++pass)
      for (uint32_t y = 0; y < height; ++y) png_read_row(png_, pixels + pitch * y, nullptr);
    png_read_end(png_, nullptr);
    return true;
  }

 private:
  MemorySource source_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int passes_ = 1;
};

bool IsPng(const uint8_t* data, size_t size) { return size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

}  // namespace

bool ReadPngInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  if (!IsPng(data, size)) return false;
  PngFile file(data, size);
  return file.ReadHeader(info, false);
}

bool DecodePng(const uint8_t* data, size_t size, Image* image) {
  if (!IsPng(data, size)) return false;
  PngFile file(data, size);
  ImageInfo info;
  if (!file.ReadHeader(&info, true)) return false;
  image->info = info;
  try {
    image->pixels.assign(image->Pitch() * info.height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return file.ReadRows(image->pixels.data(), image->Pitch(), info.height);
}

}  // namespace d3dximage
