#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tesk/common/CColor.h"

// The demo's frames, rendered here from the three images in a folder, to find the one that a
// screenshot shows.
class EffectFrames {
 public:
  explicit EffectFrames(const std::string& imageFolder);
  ~EffectFrames();
  EffectFrames(const EffectFrames&) = delete;
  EffectFrames& operator=(const EffectFrames&) = delete;

  // The number of the frame after `previous`, up to `last`, whose red, green and blue equal the
  // screenshot's (0xRRGGBB values, row-major) exactly, or -1.
  long Find(const std::vector<uint32_t>& shown, long previous, long last);

 private:
  void Render(long n);
  bool Matches(const std::vector<uint32_t>& shown) const;

  CColor* background_;
  CColor* light_;
  CColor* bump_;
  std::vector<CColor> frame_;
  std::vector<uint64_t> hashes_;
};
