// Owners of what the page pipeline makes on its way through a page: decoded
// images, description handles and JPEG buffers. Each owner releases what it
// holds when it goes out of scope (images with KrSvcDisposeKRIMG, handles
// unlocked and disposed, buffers with free), so every early return of a step
// releases everything still held. A step that hands its object over (a face
// operation takes over its image and description) calls release() first.
// Not copyable; not installed for callers.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "KrSvcImgFrmwk.h"

namespace kr::devctl {

class ImageHold {
 public:
  ImageHold() = default;
  explicit ImageHold(KRIMG* img) : img_(img) {}
  ImageHold(const ImageHold&) = delete;
  ImageHold& operator=(const ImageHold&) = delete;
  ~ImageHold() { reset(); }

  KRIMG* get() const { return img_; }
  // The address of the pointer, for a decoder's output or a hook that may
  // replace the image.
  KRIMG** out() { return &img_; }
  KRIMG* release() {
    KRIMG* img = img_;
    img_ = nullptr;
    return img;
  }
  void reset(KRIMG* img = nullptr) {
    KrSvcDisposeKRIMG(img_);
    img_ = img;
  }

 private:
  KRIMG* img_ = nullptr;
};

class DescHold {
 public:
  DescHold() = default;
  explicit DescHold(ImageDescriptionHandle desc) : desc_(desc) {}
  DescHold(const DescHold&) = delete;
  DescHold& operator=(const DescHold&) = delete;
  ~DescHold() { reset(); }

  ImageDescriptionHandle get() const { return desc_; }
  ImageDescriptionHandle* out() { return &desc_; }
  ImageDescriptionHandle release() {
    ImageDescriptionHandle desc = desc_;
    desc_ = nullptr;
    return desc;
  }
  void reset(ImageDescriptionHandle desc = nullptr) {
    if (desc_) {
      KrSvcHUnlock(desc_);
      KrSvcDisposeHandle(desc_);
    }
    desc_ = desc;
  }

 private:
  ImageDescriptionHandle desc_ = nullptr;
};

// A malloc'd JPEG buffer and its size.
class JpegHold {
 public:
  JpegHold() = default;
  JpegHold(char* data, uint32_t size) : data_(data), size_(size) {}
  JpegHold(const JpegHold&) = delete;
  JpegHold& operator=(const JpegHold&) = delete;
  ~JpegHold() { reset(); }

  char* get() const { return data_; }
  uint32_t size() const { return size_; }
  char** out() { return &data_; }
  uint32_t* outSize() { return &size_; }
  void reset() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  char* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace kr::devctl
