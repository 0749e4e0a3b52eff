/*
 * Renders frames from the three images and finds the one whose pixels equal a screenshot. Find
 * keeps one hash per frame, counted from 0, and extends that list up to the last frame asked for,
 * so later calls render only what is new. Render overwrites the one buffer that Matches reads, so
 * a candidate is rendered again before its pixels are compared.
 */
#include "support/EffectFrames.h"

#include "effect/Lighting.h"

namespace {

// FNV-1a over the red, green and blue of each pixel.
template <typename It, typename Rgb>
uint64_t Hash(It first, It last, Rgb rgb) {
  uint64_t hash = 14695981039346656037ull;
  for (; first != last; ++first) {
    hash = (hash ^ (rgb(*first) & 0xFFFFFF)) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

EffectFrames::EffectFrames(const std::string& imageFolder)
    : background_(LoadEffectImage((imageFolder + "/background.tga").c_str())),
      light_(LoadEffectImage((imageFolder + "/light.tga").c_str())),
      bump_(LoadEffectImage((imageFolder + "/bump.tga").c_str())),
      frame_(kEffectWidth * kEffectHeight) {}

EffectFrames::~EffectFrames() {
  delete[] background_;
  delete[] light_;
  delete[] bump_;
}

long EffectFrames::Find(const std::vector<uint32_t>& shown, long previous, long last) {
  if (shown.size() != frame_.size()) {
    return -1;
  }
  // With three hashes kept and `last` 5, this renders frames 3, 4 and 5.
  while (static_cast<long>(hashes_.size()) <= last) {
    Render(static_cast<long>(hashes_.size()));
    hashes_.push_back(Hash(frame_.begin(), frame_.end(), [](CColor c) { return c.Value(); }));
  }
  uint64_t wanted = Hash(shown.begin(), shown.end(), [](uint32_t v) { return v; });
  for (long n = previous + 1; n <= last; ++n) {
    if (hashes_[n] == wanted) {
      Render(n);  // the hash found it; the pixels decide
      if (Matches(shown)) {
        return n;
      }
    }
  }
  return -1;
}

void EffectFrames::Render(long n) {
  RenderLightingInto(frame_.data(), kEffectWidth, AngleOfFrame(n), background_, light_, bump_);
}

bool EffectFrames::Matches(const std::vector<uint32_t>& shown) const {
  for (size_t i = 0; i < shown.size(); ++i) {
    // Only the rendered side is masked, so `shown` must have zero top bytes.
    if ((frame_[i].Value() & 0xFFFFFF) != shown[i]) {
      return false;
    }
  }
  return true;
}
