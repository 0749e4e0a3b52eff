// One frame of the effect, side by side: the shipped RenderLightingInto (labelled with the kernel
// it chose), each kernel behind it, the plain loop written straight from the effect's definition,
// and a streaming kernel that moves the same bytes with no arithmetic: the memory limit. On the
// demo's own images and on a bump of random heights, the worst case for the scattered reads of the
// light image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/Lighting.h"
#include "app/LightingKernels.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data/";
const int W = kEffectWidth;
const int H = kEffectHeight;

struct Images {
  Images() {
    const char* names[3] = {"background.tga", "light.tga", "bump.tga"};
    std::vector<CColor>* targets[3] = {&background, &light, &demoBump};
    for (int i = 0; i < 3; ++i) {
      CColor* loaded = LoadEffectImage((kData + names[i]).c_str());
      targets[i]->assign(loaded, loaded + W * H);
      delete[] loaded;
    }
    std::mt19937 random(1);
    for (int i = 0; i < W * H; ++i) {
      randomBump.push_back(CColor(static_cast<uint32_t>(random())));
    }
  }
  std::vector<CColor> background, light, demoBump, randomBump;
};

const Images& TheImages() {
  static Images images;
  return images;
}

// Reads the background and the bump in order and the light at (x + offX, y + offY), and writes
// the frame, combining the words with no arithmetic of the effect's: the memory limit. The
// columns whose light lies outside the image take no light, in loops of their own so that the
// compiler vectorises all three.
void Streaming(const LightingFrame& f) {
  for (int y = 0; y < H; ++y) {
    int ly = y + f.offY;
    const uint32_t* background = reinterpret_cast<const uint32_t*>(f.background + y * W);
    const uint32_t* bump = reinterpret_cast<const uint32_t*>(f.bump + y * W);
    uint32_t* out = reinterpret_cast<uint32_t*>(f.frame + y * f.pitch);
    int x0 = std::max(0, -f.offX), x1 = std::min(W, W - f.offX);
    if (ly < 0 || ly >= H) {
      x0 = x1 = 0;
    }
    const uint32_t* light = reinterpret_cast<const uint32_t*>(f.light) + ly * W + f.offX;
    for (int x = 0; x < x0; ++x) {
      out[x] = background[x] ^ bump[x];
    }
    for (int x = x0; x < x1; ++x) {
      out[x] = background[x] ^ bump[x] ^ light[x];
    }
    for (int x = x1; x < W; ++x) {
      out[x] = background[x] ^ bump[x];
    }
  }
}

template <typename Render>
void Run(benchmark::State& state, Render render) {
  const Images& images = TheImages();
  const CColor* bump = state.range(0) ? images.randomBump.data() : images.demoBump.data();
  std::vector<CColor> frame(W * H);
  float angle = 0.0f;
  for (auto _ : state) {
    render(frame.data(), angle, images.background.data(), images.light.data(), bump);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    angle = NextAngle(angle);
  }
  state.SetItemsProcessed(state.iterations() * W * H);
}

void WithKernel(benchmark::State& state, void (*kernel)(const LightingFrame&)) {
  Run(state, [kernel](CColor* frame, float angle, const CColor* background, const CColor* light,
                      const CColor* bump) {
    LightOffset offset = LightOffsetAt(angle);
    kernel({frame, W, offset.x, offset.y, background, light, bump});
  });
}

// Labelled with the kernel that RenderLightingInto chose on this processor.
void BM_RenderLighting(benchmark::State& state) {
  Run(state,
      [](CColor* frame, float angle, const CColor* background, const CColor* light,
         const CColor* bump) { RenderLightingInto(frame, W, angle, background, light, bump); });
  const char* chosen = ChosenLightingKernel();
  state.SetLabel(std::string("chose ") + (chosen ? chosen : "none"));
}
void BM_LightingPlain(benchmark::State& state) {
  WithKernel(state, RenderLightingPlain);
}
void BM_LightingStreaming(benchmark::State& state) {
  WithKernel(state, Streaming);
}
void BM_LightingKernel(benchmark::State& state, const LightingKernel* kernel) {
  if (!kernel->runsHere()) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  WithKernel(state, kernel->render);
}

#define TESK_LIGHTING_BENCHMARK(name) \
  BENCHMARK(name)->ArgName("randomBump")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
TESK_LIGHTING_BENCHMARK(BM_RenderLighting);
TESK_LIGHTING_BENCHMARK(BM_LightingPlain);
TESK_LIGHTING_BENCHMARK(BM_LightingStreaming);

// Every kernel of the build but the plain loop, timed above: BM_LightingKernel<AVX2> and so on.
bool RegisterKernels() {
  int count = 0;
  const LightingKernel* kernels = LightingKernels(count);
  for (int i = 0; i < count; ++i) {
    if (kernels[i].render != RenderLightingPlain) {
      std::string name = std::string("BM_LightingKernel<") + kernels[i].name + ">";
      benchmark::RegisterBenchmark(name.c_str(), BM_LightingKernel, &kernels[i])
          ->ArgName("randomBump")
          ->Arg(0)
          ->Arg(1)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}
const bool kKernelsRegistered = RegisterKernels();

}  // namespace
