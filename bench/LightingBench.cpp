// The effect's per-frame time on the demo's own images and on a bump of random heights, the
// worst case for the scattered reads of the light image.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "app/Lighting.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data/";

struct Images {
  Images() {
    CColor* loaded[3];
    const char* names[3] = {"background.tga", "light.tga", "bump.tga"};
    for (int i = 0; i < 3; ++i) {
      loaded[i] = LoadEffectImage((kData + names[i]).c_str());
    }
    background.assign(loaded[0], loaded[0] + kEffectWidth * kEffectHeight);
    light.assign(loaded[1], loaded[1] + kEffectWidth * kEffectHeight);
    demoBump.assign(loaded[2], loaded[2] + kEffectWidth * kEffectHeight);
    for (CColor* image : loaded) {
      delete[] image;
    }
    std::mt19937 random(1);
    for (int i = 0; i < kEffectWidth * kEffectHeight; ++i) {
      randomBump.push_back(CColor(static_cast<uint32_t>(random())));
    }
  }
  std::vector<CColor> background, light, demoBump, randomBump;
};

const Images& TheImages() {
  static Images images;
  return images;
}

void BM_RenderLighting(benchmark::State& state) {
  const Images& images = TheImages();
  const std::vector<CColor>& bump = state.range(0) ? images.randomBump : images.demoBump;
  std::vector<CColor> frame(kEffectWidth * kEffectHeight);
  float angle = 0.0f;
  for (auto _ : state) {
    RenderLightingInto(frame.data(), kEffectWidth, angle, images.background.data(),
                       images.light.data(), bump.data());
    benchmark::DoNotOptimize(frame.data());
    angle = NextAngle(angle);
  }
  state.SetItemsProcessed(state.iterations() * kEffectWidth * kEffectHeight);
}
BENCHMARK(BM_RenderLighting)->ArgName("randomBump")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
