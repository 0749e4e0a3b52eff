// The TGA reader: the header, the colour map, raw and run-length pixel data, and their conversion
// into pixel images, within a memory bound that follows what the file really holds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "CTGA.h"
#include "TgaLayout.h"

namespace {

const char* const kWrongFormat = "Wrong format";
const char* const kOutOfMemory = "Out of memory";

// Pixel data that needs converting is read this much at a time.
const size_t kChunkBytes = 128 * 1024;
// How far the image may outgrow the rest of the file before its packets are walked once to see
// that they are all there: as far as the file's own size, up to this. The image of a file of
// mostly raw packets is then taken at once and its packets read only once, and a small file
// cannot make the reader take more than twice its size before its pixels are known.
const uint64_t kLargestAllowance = 4 * 1024 * 1024;

// While it lives, a nothrow allocation that fails comes back empty whatever new handler the
// program has set (a tool's ends the process with its own line), so that the reader reports the
// memory it could not have as its own failure, naming the file.
class WithoutNewHandler {
 public:
  WithoutNewHandler() : kept_(std::set_new_handler(nullptr)) {}
  ~WithoutNewHandler() { std::set_new_handler(kept_); }
  WithoutNewHandler(const WithoutNewHandler&) = delete;
  WithoutNewHandler& operator=(const WithoutNewHandler&) = delete;

 private:
  std::new_handler kept_;
};

// A new[] array of `count` elements. One that cannot be had ends the load as the reader's other
// failures do, with one line and the file closed, not with an exception that aborts the process.
template <typename T>
T* Allocate(size_t count, FileHandle* handle) {
  WithoutNewHandler unhandled;
  T* block = new (std::nothrow) T[count];
  if (block == nullptr) {
    CTGA.Fatal(kOutOfMemory, handle);
  }
  return block;
}

// An image that the decoder writes whole, taken without the opaque black that new[] would first
// store in every pixel: that pass costs as much as the read itself. For an element type without a
// destructor the array new-expression takes exactly these bytes from operator new[], with no
// count in front, so the caller's delete[] releases them as it releases any new[] image.
CColor* AllocateImageToOverwrite(size_t count, FileHandle* handle) {
  static_assert(std::is_trivially_destructible<CColor>::value, "released by delete[]");
  WithoutNewHandler unhandled;
  void* block = count > SIZE_MAX / sizeof(CColor)
                    ? nullptr
                    : ::operator new[](count * sizeof(CColor), std::nothrow);
  if (block == nullptr) {
    CTGA.Fatal(kOutOfMemory, handle);
  }
  return static_cast<CColor*>(block);
}

int KindOf(const TGAHeader& header) {
  return header.imageType & ~kRleBit;
}
int BytesPerPixel(int bits) {
  return (bits + 7) / 8;
}

CColor From555(uint32_t v) {
  return CColor(((v >> 10) & 0x1F) << 3, ((v >> 5) & 0x1F) << 3, (v & 0x1F) << 3);
}

// The pixel's bytes, least significant first, as one value.
uint32_t LittleEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

// Converts the pixels of one stored row into the image's pixels, in place order.
template <typename Pixel>
void ConvertRow(const uint8_t* bytes, int n, CColor* row, int width, int flipX, Pixel pixel) {
  if (flipX) {
    for (int x = width - 1; x >= 0; --x, bytes += n) {
      row[x] = pixel(bytes);
    }
    return;
  }
  for (int x = 0; x < width; ++x, bytes += n) {
    row[x] = pixel(bytes);
  }
}

// Turns stored rows of one image into image rows, by the image's kind and depth.
class RowConverter {
 public:
  RowConverter(const TGAHeader& header, const CColor* colorMap)
      : header_(header), colorMap_(colorMap) {}

  // 32-bit true colour stored left to right is already in CColor's byte order.
  bool Direct() const {
    return KindOf(header_) == kTrueColor && header_.pixelDepth == 32 && !header_.flipX;
  }

  // Whether a colour-mapped pixel named an entry outside the map; such a pixel comes out opaque
  // black, and the file is refused once all of its pixel data has been read.
  bool IndexOutsideMap() const { return indexOutsideMap_; }

  void operator()(const uint8_t* bytes, CColor* row) {
    int n = BytesPerPixel(header_.pixelDepth);
    int width = header_.width;
    int flipX = header_.flipX;
    if (Direct()) {
      std::memcpy(static_cast<void*>(row), bytes, static_cast<size_t>(width) * 4);
      return;
    }
    switch (KindOf(header_)) {
      case kColorMapped:
        ConvertRow(bytes, n, row, width, flipX, [this, n](const uint8_t* pixel) {
          // The map defines nothing beyond its entries, so an index outside it is malformed.
          int64_t index = static_cast<int64_t>(LittleEndian(pixel, n)) - header_.colorMapFirst;
          if (index < 0 || index >= header_.colorMapLength) {
            indexOutsideMap_ = true;
            return CColor();
          }
          return colorMap_[index];
        });
        return;
      case kGreyscale:
        ConvertRow(bytes, n, row, width, flipX, [n](const uint8_t* pixel) {
          uint8_t grey = pixel[n - 1];
          return CColor(grey, grey, grey);
        });
        return;
      default:
        break;
    }
    if (n == 2) {
      ConvertRow(bytes, n, row, width, flipX,
                 [](const uint8_t* pixel) { return From555(LittleEndian(pixel, 2)); });
    } else if (n == 3) {
      ConvertRow(bytes, n, row, width, flipX,
                 [](const uint8_t* pixel) { return CColor(pixel[2], pixel[1], pixel[0]); });
    } else if (n == 4) {
      ConvertRow(bytes, n, row, width, flipX, [](const uint8_t* pixel) {
        return CColor(pixel[2], pixel[1], pixel[0], pixel[3]);
      });
    }
    // 8-bit true colour has no conversion: the row stays opaque black.
  }

 private:
  const TGAHeader& header_;
  const CColor* colorMap_;
  bool indexOutsideMap_ = false;
};

// Walks the packets of `total` bytes of pixel data without keeping their pixels, then returns to
// the first packet. A few bytes of packets can stand for far more pixels than they take, so this
// settles whether the file holds them all before the image is taken: it fails as the decode would,
// "Wrong format" for a packet past the end and the read message for a file that ends early.
void CheckPackets(FileHandle* handle, size_t total, int n) {
  int32_t start = CFile.Tell(handle);
  uint8_t skipped[128 * 4];
  for (size_t pos = 0; pos < total;) {
    uint8_t packet = CFile.ReadUInt8(handle);
    size_t count = (packet & 0x7F) + 1;
    if (pos + count * n > total) {
      CTGA.Fatal(kWrongFormat, handle);
    }
    CFile.Read(handle, skipped, (packet & 0x80) ? n : count * n);
    pos += count * n;
  }
  CFile.Seek(handle, start, SEEK_SET);
}

// Copies a run's pixel `count` times, with stores of the pixel's width that the compiler can widen.
template <int N>
uint8_t* Repeat(uint8_t* destination, const uint8_t* value, size_t count) {
  for (size_t i = 0; i < count; ++i, destination += N) {
    std::memcpy(destination, value, N);
  }
  return destination;
}

uint8_t* RepeatPixel(uint8_t* destination, const uint8_t* value, int n, size_t count) {
  switch (n) {
    case 1:
      return Repeat<1>(destination, value, count);
    case 2:
      return Repeat<2>(destination, value, count);
    case 3:
      return Repeat<3>(destination, value, count);
    default:
      return Repeat<4>(destination, value, count);
  }
}

// The run-length packets of a file whose length is known, read a block at a time and decoded from
// memory: what CTGA::ReadRle does with two file-layer calls per packet. It reads no further than
// the file's end; a packet that needs more than the file holds is the file layer's read failure,
// and one that would reach past the image is "Wrong format", each met where the packet is.
class PacketReader {
 public:
  PacketReader(FileHandle* handle, TGARleState& state, int64_t fileBytes)
      : handle_(handle),
        state_(state),
        fileLeft_(fileBytes),
        // No more than the file holds, and room for the largest item read at once, a run packet.
        capacity_(
            static_cast<size_t>(std::max<int64_t>(8, std::min<int64_t>(kChunkBytes, fileBytes)))),
        block_(Allocate<uint8_t>(capacity_, handle)) {}

  // The next `size` bytes (whole pixels) of the packets into `destination`.
  void Fill(uint8_t* destination, size_t size) {
    int n = state_.bytesPerPixel;
    while (size > 0) {
      if (state_.left == 0) {
        NextPacket(n);
      }
      size_t pixels = std::min(static_cast<size_t>(state_.left), size / n);
      if (state_.run) {
        destination = RepeatPixel(destination, state_.value, n, pixels);
      } else {
        destination = Take(destination, pixels * n);
      }
      state_.left -= static_cast<int>(pixels);
      size -= pixels * n;
    }
  }

  // Moves the file back over what was read ahead and not used, so that the stream stands just
  // after the image's last packet.
  void GiveBackReadAhead() {
    if (end_ > pos_) {
      CFile.Seek(handle_, -static_cast<int32_t>(end_ - pos_), SEEK_CUR);
      end_ = pos_;
    }
  }

 private:
  void NextPacket(int n) {
    Have(1);
    uint8_t packet = block_[pos_++];
    int count = (packet & 0x7F) + 1;
    if (state_.claimed + static_cast<size_t>(count) * n > state_.total) {
      CTGA.Fatal(kWrongFormat, handle_);
    }
    state_.claimed += static_cast<size_t>(count) * n;
    state_.left = count;
    state_.run = (packet & 0x80) != 0;
    if (state_.run) {
      Have(n);
      std::memcpy(state_.value, block_.get() + pos_, n);
      pos_ += n;
    }
  }
  // Copies `size` bytes of raw pixels out of the block, refilling it as it empties.
  uint8_t* Take(uint8_t* destination, size_t size) {
    while (size > 0) {
      if (pos_ == end_) {
        Have(1);
      }
      size_t part = std::min(size, end_ - pos_);
      std::memcpy(destination, block_.get() + pos_, part);
      destination += part;
      pos_ += part;
      size -= part;
    }
    return destination;
  }
  // Makes at least `size` bytes (at most 4) available from `pos_` on.
  void Have(size_t size) {
    if (end_ - pos_ >= size) {
      return;
    }
    size_t kept = end_ - pos_;
    std::memmove(block_.get(), block_.get() + pos_, kept);
    pos_ = 0;
    end_ = kept;
    size_t part = static_cast<size_t>(std::min<int64_t>(capacity_ - kept, fileLeft_));
    // At the file's end the read of what is missing fails as the file layer reports it.
    part = std::max(part, size - kept);
    CFile.Read(handle_, block_.get() + end_, part);
    end_ += part;
    fileLeft_ -= static_cast<int64_t>(part);
  }

  FileHandle* handle_;
  TGARleState& state_;
  int64_t fileLeft_;
  size_t capacity_;
  std::unique_ptr<uint8_t[]> block_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// Reads the pixel data of one image, raw or packed, and converts it into the image's rows.
class PixelDecoder {
 public:
  PixelDecoder(FileHandle* handle, const TGAHeader& header, const CColor* colorMap)
      : handle_(handle),
        header_(header),
        convert_(header, colorMap),
        n_(BytesPerPixel(header.pixelDepth)),
        count_(static_cast<size_t>(header.width) * header.height),
        rowBytes_(static_cast<size_t>(header.width) * n_),
        rle_{count_ * n_, 0, n_, 0, false, {}} {}

  // Holds the pixel data as it really comes, and takes the image only once half of what the header
  // claims is in: memory follows the file, never more than twice what it has shown it holds, and
  // a stream takes at most half as much again as a file would for the same image.
  CColor* Gathered() {
    size_t half = rowBytes_ * header_.height / 2;
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    int y = 0;
    for (; y < header_.height && (y == 0 || y * rowBytes_ < half); ++y) {
      size_t held = y * rowBytes_;
      if (held + rowBytes_ > capacity) {
        // Doubling keeps the copies few; half the claim, and a row, bound the last step.
        capacity = std::min(half + rowBytes_, std::max(held + rowBytes_, 2 * capacity));
        uint8_t* larger = Allocate<uint8_t>(capacity, handle_);
        std::copy(bytes.get(), bytes.get() + held, larger);
        bytes.reset(larger);
      }
      Fill(bytes.get() + held, rowBytes_);
    }
    int gathered = y;
    bool direct = convert_.Direct();
    CColor* image =
        direct ? AllocateImageToOverwrite(count_, handle_) : Allocate<CColor>(count_, handle_);
    for (y = 0; y < gathered; ++y) {
      convert_(bytes.get() + y * rowBytes_, ImageRow(image, y));
    }
    bytes.reset();
    // The rest goes straight into its rows, or through one row to be converted.
    std::unique_ptr<uint8_t[]> row(direct ? nullptr : Allocate<uint8_t>(rowBytes_, handle_));
    for (y = gathered; y < header_.height; ++y) {
      uint8_t* into = direct ? reinterpret_cast<uint8_t*>(ImageRow(image, y)) : row.get();
      Fill(into, rowBytes_);
      if (!direct) {
        convert_(into, ImageRow(image, y));
      }
    }
    return image;
  }

  // Takes the image first and decodes into it; `fileBytes` is what the file holds from here on.
  CColor* InPlace(int64_t fileBytes) {
    if (header_.imageType & kRleBit) {
      {
        WithoutNewHandler unhandled;
        packets_.reset(new (std::nothrow) PacketReader(handle_, rle_, fileBytes));
      }
      if (!packets_) {
        CTGA.Fatal(kOutOfMemory, handle_);
      }
    }
    if (convert_.Direct()) {
      CColor* image = AllocateImageToOverwrite(count_, handle_);
      // The file's bytes are the image's: read into place, all at once where the rows are stored
      // top to bottom, else each row into its own, which costs no pass to turn them over.
      if (!header_.flipY) {
        Fill(reinterpret_cast<uint8_t*>(image), count_ * 4);
        return image;
      }
      if (!(header_.imageType & kRleBit)) {
        // Raw rows go straight from the file into their places, in one call.
        std::unique_ptr<void*[]> rows(Allocate<void*>(header_.height, handle_));
        for (int y = 0; y < header_.height; ++y) {
          rows[y] = ImageRow(image, y);
        }
        CFile.ReadBlocks(handle_, rows.get(), rowBytes_, header_.height);
        return image;
      }
      for (int y = 0; y < header_.height; ++y) {
        Fill(reinterpret_cast<uint8_t*>(ImageRow(image, y)), rowBytes_);
      }
      return image;
    }
    CColor* image = Allocate<CColor>(count_, handle_);
    // Other forms are converted from rows read a chunk at a time into a buffer that stays cached.
    int height = header_.height;
    int chunkRows = static_cast<int>(std::max<size_t>(1, kChunkBytes / rowBytes_));
    std::unique_ptr<uint8_t[]> chunk(
        Allocate<uint8_t>(std::min(height, chunkRows) * rowBytes_, handle_));
    for (int first = 0; first < height; first += chunkRows) {
      int rows = std::min(chunkRows, height - first);
      Fill(chunk.get(), rows * rowBytes_);
      for (int y = 0; y < rows; ++y) {
        convert_(chunk.get() + y * rowBytes_, ImageRow(image, first + y));
      }
    }
    return image;
  }

  bool IndexOutsideMap() const { return convert_.IndexOutsideMap(); }

  // Leaves the file just after the pixel data that was used.
  void Finish() {
    if (packets_) {
      packets_->GiveBackReadAhead();
    }
  }

 private:
  // The next `size` bytes of pixel data, from raw pixels or from packets.
  void Fill(uint8_t* destination, size_t size) {
    if (packets_) {
      packets_->Fill(destination, size);
    } else if (header_.imageType & kRleBit) {
      CTGA.ReadRle(handle_, rle_, destination, size);
    } else {
      CFile.Read(handle_, destination, size);
    }
  }
  CColor* ImageRow(CColor* image, int fileRow) const {
    int row = header_.flipY ? header_.height - 1 - fileRow : fileRow;
    return image + static_cast<size_t>(row) * header_.width;
  }

  FileHandle* handle_;
  const TGAHeader& header_;
  RowConverter convert_;
  int n_;
  size_t count_;
  size_t rowBytes_;
  TGARleState rle_;
  std::unique_ptr<PacketReader> packets_;  // where the file's length is known
};

}  // namespace

CColor* CTGA::Load(const char* path, int& width, int& height) {
  return LoadFrom(CFile.Open(path, "rb"), width, height);
}

CColor* CTGA::LoadFrom(FileHandle* handle, int& width, int& height) {
  TGAHeader header;
  ReadHeader(handle, header);
  CFile.Skip(handle, header.idLength);
  CColor* colorMap = ReadColorMap(handle, header);
  CColor* image = ReadPixels(handle, header, colorMap);
  width = header.width;
  height = header.height;
  delete[] colorMap;
  CFile.Close(handle);
  return image;
}

void CTGA::ReadHeader(FileHandle* handle, TGAHeader& header) {
  header.idLength = CFile.ReadUInt8(handle);
  header.colorMapType = CFile.ReadUInt8(handle);
  if (header.colorMapType > 1) {
    Fatal(kWrongFormat, handle);
  }
  header.imageType = CFile.ReadUInt8(handle);
  int kind = KindOf(header);
  if (kind != kColorMapped && kind != kTrueColor && kind != kGreyscale) {
    Fatal(kWrongFormat, handle);
  }
  header.colorMapFirst = CFile.ReadUInt16(handle);
  header.colorMapLength = CFile.ReadUInt16(handle);
  header.colorMapEntrySize = CFile.ReadUInt8(handle);
  uint8_t entrySize = header.colorMapEntrySize;
  if (header.colorMapType == 1 && header.colorMapLength != 0 && entrySize != 15 &&
      entrySize != 16 && entrySize != 24 && entrySize != 32) {
    Fatal(kWrongFormat, handle);
  }
  header.xOrigin = CFile.ReadUInt16(handle);
  header.yOrigin = CFile.ReadUInt16(handle);
  header.width = CFile.ReadUInt16(handle);
  header.height = CFile.ReadUInt16(handle);
  header.pixelDepth = CFile.ReadUInt8(handle);
  uint8_t depth = header.pixelDepth;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    Fatal(kWrongFormat, handle);
  }
  uint8_t descriptor = CFile.ReadUInt8(handle);
  if (descriptor & 0xC0) {
    Fatal(kWrongFormat, handle);
  }
  header.alphaBits = descriptor & 0x0F;
  if (header.alphaBits != 0 && header.alphaBits != 1 && header.alphaBits != 8) {
    Fatal(kWrongFormat, handle);
  }
  header.flipX = (descriptor & 0x10) ? 1 : 0;
  header.flipY = (descriptor & 0x20) ? 0 : 1;
  if (kind == kColorMapped && header.colorMapLength == 0) {
    Fatal(kWrongFormat, handle);
  }
}

CColor* CTGA::ReadColorMap(FileHandle* handle, const TGAHeader& header) {
  // The branch follows the image type alone: a true-colour file may carry a map it does not use.
  if (KindOf(header) != kColorMapped) {
    CFile.Skip(handle, header.colorMapLength * BytesPerPixel(header.colorMapEntrySize));
    return nullptr;
  }
  CColor* colorMap = Allocate<CColor>(header.colorMapLength, handle);
  for (int i = 0; i < header.colorMapLength; ++i) {
    switch (header.colorMapEntrySize) {
      case 15:
      case 16:
        colorMap[i] = From555(CFile.ReadUInt16(handle));
        break;
      case 24: {
        uint8_t b = CFile.ReadUInt8(handle);
        uint8_t g = CFile.ReadUInt8(handle);
        uint8_t r = CFile.ReadUInt8(handle);
        colorMap[i] = CColor(r, g, b);
        break;
      }
      case 32: {
        uint8_t b = CFile.ReadUInt8(handle);
        uint8_t g = CFile.ReadUInt8(handle);
        uint8_t r = CFile.ReadUInt8(handle);
        uint8_t a = CFile.ReadUInt8(handle);
        colorMap[i] = CColor(r, g, b, a);
        break;
      }
      default:
        break;  // only possible without a declared map: the entry stays opaque black
    }
  }
  return colorMap;
}

CColor* CTGA::ReadPixels(FileHandle* handle, const TGAHeader& header, const CColor* colorMap) {
  int n = BytesPerPixel(header.pixelDepth);
  size_t count = static_cast<size_t>(header.width) * header.height;
  if (count == 0) {
    return Allocate<CColor>(0, handle);  // no pixel bytes and no packets to read
  }
  bool compressed = (header.imageType & kRleBit) != 0;
  PixelDecoder decoder(handle, header, colorMap);
  CColor* image = nullptr;
  int64_t remaining = CFile.Remaining(handle);
  if (remaining < 0 || (!compressed && count * n > static_cast<uint64_t>(remaining))) {
    // Nothing tells before the end whether the file holds what the header claims.
    image = decoder.Gathered();
  } else {
    // Raw pixels are known to be there. Packets are walked first when the image would outgrow the
    // file by more than the allowance, so that memory is taken only for pixels the file holds.
    uint64_t allowance = std::min<uint64_t>(remaining, kLargestAllowance);
    if (compressed && count * sizeof(CColor) > remaining + allowance) {
      CheckPackets(handle, count * n, n);
    }
    image = decoder.InPlace(remaining);
    decoder.Finish();
  }
  // Only now has all of the pixel data been read, whatever the size of a chunk.
  if (decoder.IndexOutsideMap()) {
    Fatal(kWrongFormat, handle);
  }
  return image;
}

void CTGA::ReadRle(FileHandle* handle, TGARleState& state, uint8_t* destination, size_t size) {
  int n = state.bytesPerPixel;
  while (size > 0) {
    if (state.left == 0) {
      uint8_t packet = CFile.ReadUInt8(handle);
      int count = (packet & 0x7F) + 1;
      if (state.claimed + static_cast<size_t>(count) * n > state.total) {
        Fatal(kWrongFormat, handle);
      }
      state.claimed += static_cast<size_t>(count) * n;
      state.left = count;
      state.run = (packet & 0x80) != 0;
      if (state.run) {
        CFile.Read(handle, state.value, n);
      }
    }
    // Packets run on from one row into the next: deliver what this request takes.
    size_t pixels = std::min(static_cast<size_t>(state.left), size / n);
    if (state.run) {
      for (size_t i = 0; i < pixels; ++i, destination += n) {
        std::memcpy(destination, state.value, n);
      }
    } else {
      CFile.Read(handle, destination, pixels * n);
      destination += pixels * n;
    }
    state.left -= static_cast<int>(pixels);
    size -= pixels * n;
  }
}
