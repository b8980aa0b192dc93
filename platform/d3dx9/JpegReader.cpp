// JPEG files through libjpeg-turbo. Fatal library errors long-jump back to the setjmp in the
// function talking to the library (plain-data locals only); messages are not printed. A file
// that ends early ("premature end" warning, where the library would pad with grey) counts as
// an error. Grey files give L8; YCbCr and RGB files give XRGB8; CMYK files are refused.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <new>

#include "ImageDecoder.h"

namespace d3dximage {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  bool truncated;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
    reinterpret_cast<ErrorManager*>(cinfo->err)->truncated = true;
}

void DropMessage(j_common_ptr) {}

// A progressive file can hold any number of scans, each a pass over the whole image: stop at
// the limit libjpeg-turbo's own tools use against that slow-down.
constexpr int kMaxScans = 500;

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxScans) OnError(cinfo);
}

class JpegFile {
 public:
  JpegFile(const uint8_t* data, size_t size) {
    cinfo_.err = jpeg_std_error(&errors_.base);
    errors_.base.error_exit = OnError;
    errors_.base.emit_message = OnMessage;
    errors_.base.output_message = DropMessage;
    errors_.truncated = false;
    progress_.progress_monitor = OnProgress;
    if (setjmp(errors_.jump)) return;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    cinfo_.progress = &progress_;
    jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
  }
  ~JpegFile() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }
  JpegFile(const JpegFile&) = delete;
  JpegFile& operator=(const JpegFile&) = delete;

  bool ReadHeader(ImageInfo* info) {
    if (!created_) return false;
    if (setjmp(errors_.jump)) return false;
    if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return false;
    PixelLayout layout;
    if (cinfo_.jpeg_color_space == JCS_GRAYSCALE) {
      layout = PixelLayout::L8;
      cinfo_.out_color_space = JCS_GRAYSCALE;
    } else if (cinfo_.jpeg_color_space == JCS_YCbCr || cinfo_.jpeg_color_space == JCS_RGB) {
      layout = PixelLayout::XRGB8;
      cinfo_.out_color_space = JCS_EXT_BGRA;  // the fourth byte comes out as 0xFF
    } else {
      return false;
    }
    if (!ImageSizeAllowed(cinfo_.image_width, cinfo_.image_height, layout)) return false;
    info->width = cinfo_.image_width;
    info->height = cinfo_.image_height;
    info->layout = layout;
    info->kind = FileKind::Jpg;
    return true;
  }

  bool ReadRows(uint8_t* pixels, size_t pitch, const ImageInfo& info) {
    if (setjmp(errors_.jump)) return false;
    if (!jpeg_start_decompress(&cinfo_)) return false;
    if (cinfo_.output_width != info.width || cinfo_.output_height != info.height ||
        size_t(cinfo_.output_width) * cinfo_.output_components != pitch)
      return false;
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW row = pixels + pitch * cinfo_.output_scanline;
      if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) return false;
      if (errors_.truncated) return false;
    }
    jpeg_finish_decompress(&cinfo_);
    return !errors_.truncated;
  }

 private:
  jpeg_decompress_struct cinfo_{};
  ErrorManager errors_{};
  jpeg_progress_mgr progress_{};
  bool created_ = false;
};

bool IsJpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

}  // namespace

bool ReadJpegInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  if (!IsJpeg(data, size)) return false;
  JpegFile file(data, size);
  return file.ReadHeader(info);
}

bool DecodeJpeg(const uint8_t* data, size_t size, Image* image) {
  if (!IsJpeg(data, size)) return false;
  JpegFile file(data, size);
  ImageInfo info;
  if (!file.ReadHeader(&info)) return false;
  image->info = info;
  try {
    image->pixels.assign(image->Pitch() * info.height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return file.ReadRows(image->pixels.data(), image->Pitch(), info);
}

}  // namespace d3dximage
