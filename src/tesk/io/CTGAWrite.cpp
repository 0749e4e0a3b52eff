// The TGA writer: 32-bit true-colour files, raw or run-length encoded, saved whole.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CTGA.h"
#include "SaveTarget.h"
#include "TgaLayout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copies `count` pixels to a destination that the packet's header byte leaves unaligned, in
// 16-byte moves where SSE2 is there: the compiler's string move for such a copy is several times
// slower.
inline void CopyPixels(uint8_t* destination, const CColor* pixels, int count) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i * sizeof(CColor)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i)));
  }
#endif
  std::memcpy(destination + i * sizeof(CColor), pixels + i, (count - i) * sizeof(CColor));
}

// Packets gathered into a block on the stack that goes to the file in one block write when full
// and at the end: one call per few kilobytes instead of one per byte.
class PacketBlock {
 public:
  explicit PacketBlock(FileHandle* handle) : handle_(handle) {}

  // A raw packet of `count` pixels, 1 to 128.
  void Raw(const CColor* pixels, int count) {
    Reserve(1 + kPixelBytes * count);
    bytes_[used_++] = static_cast<uint8_t>(count - 1);
    // A pixel's memory is its file bytes: blue, green, red, alpha.
    CopyPixels(bytes_ + used_, pixels, count);
    used_ += kPixelBytes * count;
  }
  // A run packet of `count` equal pixels, 3 to 128.
  void Run(CColor pixel, int count) {
    Reserve(1 + kPixelBytes);
    bytes_[used_++] = static_cast<uint8_t>(0x80 | (count - 1));
    std::memcpy(bytes_ + used_, &pixel, kPixelBytes);
    used_ += kPixelBytes;
  }
  // Writes what is gathered.
  void Flush() {
    if (used_ > 0) {
      CFile.Write(handle_, bytes_, used_);
      used_ = 0;
    }
  }

 private:
  static const size_t kPixelBytes = sizeof(CColor);
  void Reserve(size_t size) {
    if (used_ + size > sizeof bytes_) {
      Flush();
    }
  }

  FileHandle* handle_;
  size_t used_ = 0;
  uint8_t bytes_[16 * 1024];
};

// Whether pixels k, k + 1 and k + 2 are equal: where a run packet starts.
inline bool StartsRun(const CColor* p, int k) {
  return p[k] == p[k + 1] && p[k + 1] == p[k + 2];
}

// The first k from `from` on where three equal pixels start, or `count` where none does: eight
// candidates at a time with SSE2 compares where the compiler has them (every x86-64 processor),
// the scalar loop for the rest and for the one within the block.
int NextRun(const CColor* p, int from, int count) {
  int k = from;
#if defined(__SSE2__)
  for (; k + 8 + 2 <= count; k += 8) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p + k);
    const __m128i* q1 = reinterpret_cast<const __m128i*>(p + k + 1);
    const __m128i* q2 = reinterpret_cast<const __m128i*>(p + k + 2);
    __m128i b0 = _mm_loadu_si128(q1);
    __m128i b1 = _mm_loadu_si128(q1 + 1);
    __m128i low = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(q), b0),
                                _mm_cmpeq_epi32(b0, _mm_loadu_si128(q2)));
    __m128i high = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(q + 1), b1),
                                 _mm_cmpeq_epi32(b1, _mm_loadu_si128(q2 + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
      break;
    }
  }
#endif
  for (; k + 2 < count; ++k) {
    if (StartsRun(p, k)) {
      return k;
    }
  }
  return count;
}

}  // namespace

void CTGA::Save(const char* path, int width, int height, const CColor* pixels, bool compress) {
  TGAImage image = {path, width, height, pixels, compress};
  SaveAll(&image, 1);
}

void CTGA::SaveAll(const TGAImage* images, int count) {
  // The header holds 16 bits of each; a larger size would describe other pixels than it holds.
  for (int i = 0; i < count; ++i) {
    const TGAImage& image = images[i];
    if (image.width < 0 || image.width > kLargestSize || image.height < 0 ||
        image.height > kLargestSize) {
      char message[96];
      std::snprintf(message, sizeof message, "Image size %d x %d is outside 0 to %d", image.width,
                    image.height, kLargestSize);
      Fatal(message, image.path);
    }
  }
  std::unique_ptr<SaveTarget[]> targets(new SaveTarget[count]);
  for (int i = 0; i < count; ++i) {
    const TGAImage& image = images[i];
    SaveTo(targets[i].Open(image.path), image.width, image.height, image.pixels, image.compress);
  }
  for (int i = 0; i < count; ++i) {
    targets[i].Commit();
  }
}

void CTGA::SaveTo(FileHandle* handle, int width, int height, const CColor* pixels, bool compress) {
  WriteHeader(handle, width, height, compress);
  WritePixels(handle, width, height, pixels, compress);
  CFile.Close(handle);
}

void CTGA::WriteHeader(FileHandle* handle, int width, int height, bool compress) {
  CFile.WriteUInt8(handle, 0);                           // ID length
  CFile.WriteUInt8(handle, 0);                           // colour-map type
  CFile.WriteUInt8(handle, compress ? 10 : kTrueColor);  // image type
  CFile.WriteUInt16(handle, 0);                          // first entry index
  CFile.WriteUInt16(handle, 0);                          // colour-map length
  CFile.WriteUInt8(handle, 0);                           // colour-map entry size
  CFile.WriteUInt16(handle, 0);                          // X origin
  CFile.WriteUInt16(handle, 0);                          // Y origin
  CFile.WriteUInt16(handle, static_cast<uint16_t>(width));
  CFile.WriteUInt16(handle, static_cast<uint16_t>(height));
  CFile.WriteUInt8(handle, 32);  // pixel depth
  CFile.WriteUInt8(handle, 8);   // descriptor: 8 alpha bits, left to right, bottom to top
}

void CTGA::WritePixels(FileHandle* handle, int width, int height, const CColor* pixels,
                       bool compress) {
  if (width <= 0) {
    return;
  }
  for (int y = height - 1; y >= 0; --y) {
    const CColor* row = pixels + static_cast<size_t>(y) * width;
    if (compress) {
      WriteRleRow(handle, row, width);
    } else {
      // A row's memory is its file bytes, pixel after pixel: one block write.
      CFile.Write(handle, row, static_cast<size_t>(width) * sizeof(CColor));
    }
  }
}

void CTGA::WriteRleRow(FileHandle* handle, const CColor* row, int count) {
  // The packets of the row-encoding state machine, found stretch by stretch: the pixels before the
  // next three equal ones go out as raw packets of 128 counted from the first pending pixel and
  // one of what is left; the equal ones as a run of up to 128, after which what is left of them
  // is pending like any other pixel.
  PacketBlock block(handle);
  for (int start = 0; start < count;) {
    int run = NextRun(row, start, count);
    for (; run - start >= 128; start += 128) {
      block.Raw(row + start, 128);
    }
    if (run > start) {
      block.Raw(row + start, run - start);
    }
    if (run == count) {
      break;
    }
    int end = run + 3;
    while (end < count && end - run < 128 && row[end] == row[run]) {
      ++end;
    }
    block.Run(row[run], end - run);
    start = end;
  }
  block.Flush();
}
