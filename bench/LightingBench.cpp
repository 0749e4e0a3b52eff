// One frame of the effect, side by side: the shipped RenderLightingInto (labelled with the kernel
// it chose), each kernel behind it, the plain loop written straight from the effect's definition,
// and streaming passes (SSE2, AVX2, and as the compiler vectorises it) that move the same bytes
// with no arithmetic: the memory limit is the fastest of them. On the
// demo's own images and on a bump of random heights, the worst case for the scattered reads of the
// light image.
#include <benchmark/benchmark.h>
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "LightingStreaming.h"
#include "effect/Lighting.h"
#include "effect/LightingKernels.h"
#include "tesk/common/Platform.h"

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

#if defined(__x86_64__) || defined(_M_X64)
__m128i Load(const uint32_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The streaming pass four words a step with SSE2.
void StreamingSse2(const LightingFrame& f) {
  Stream(
      f,
      [](uint32_t* out, const uint32_t* a, const uint32_t* b, int from, int to) {
        int x = from;
        for (; x + 4 <= to; x += 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                           _mm_xor_si128(Load(a + x), Load(b + x)));
        }
        for (; x < to; ++x) {
          out[x] = a[x] ^ b[x];
        }
      },
      [](uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* c, int from, int to) {
        int x = from;
        for (; x + 4 <= to; x += 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                           _mm_xor_si128(_mm_xor_si128(Load(a + x), Load(b + x)), Load(c + x)));
        }
        for (; x < to; ++x) {
          out[x] = a[x] ^ b[x] ^ c[x];
        }
      });
}
#endif

// The streaming pass word by word, as the compiler vectorises it.
void StreamingPlain(const LightingFrame& f) {
  auto xorTwo = [](uint32_t* out, const uint32_t* a, const uint32_t* b, int from, int to) {
    for (int x = from; x < to; ++x) {
      out[x] = a[x] ^ b[x];
    }
  };
  auto xorThree = [](uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* c,
                     int from, int to) {
    for (int x = from; x < to; ++x) {
      out[x] = a[x] ^ b[x] ^ c[x];
    }
  };
  Stream(f, xorTwo, xorThree);
}

template <typename Render>
void Run(benchmark::State& state, bool randomBump, Render render) {
  const Images& images = TheImages();
  const CColor* bump = randomBump ? images.randomBump.data() : images.demoBump.data();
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

void WithKernel(benchmark::State& state, bool randomBump, void (*kernel)(const LightingFrame&)) {
  Run(state, randomBump,
      [kernel](CColor* frame, float angle, const CColor* background, const CColor* light,
               const CColor* bump) {
        LightOffset offset = LightOffsetAt(angle);
        kernel({frame, W, offset.x, offset.y, background, light, bump});
      });
}

// Labelled with the kernel that RenderLightingInto chose on this processor.
void BM_RenderLighting(benchmark::State& state, bool randomBump) {
  Run(state, randomBump,
      [](CColor* frame, float angle, const CColor* background, const CColor* light,
         const CColor* bump) { RenderLightingInto(frame, W, angle, background, light, bump); });
  const char* chosen = ChosenLightingKernel();
  state.SetLabel(std::string("chose ") + (chosen ? chosen : "none"));
}
void BM_LightingPlain(benchmark::State& state, bool randomBump) {
  WithKernel(state, randomBump, RenderLightingPlain);
}
// A kernel or a streaming pass, where the processor runs it.
void WhereItRuns(benchmark::State& state, bool randomBump, void (*render)(const LightingFrame&),
                 bool (*runsHere)()) {
  if (!runsHere()) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  WithKernel(state, randomBump, render);
}

// The best repetition beside the mean, median and spread: the comparisons take best against best.
double Best(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// `body` on both image sets, named for them: the demo's own images (NAME/demoImages) and a bump of
// random heights (NAME/randomBump); in microseconds, with the best repetition.
template <typename Body>
void Register(const std::string& name, Body body) {
  for (bool randomBump : {false, true}) {
    std::string full = name + (randomBump ? "/randomBump" : "/demoImages");
    benchmark::RegisterBenchmark(
        full.c_str(), [body, randomBump](benchmark::State& state) { body(state, randomBump); })
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("best", Best);
  }
}

bool Always() {
  return true;
}

// Every kernel of the build but the plain loop, timed on its own: BM_LightingKernel<AVX2> and so
// on; the streaming passes, the fastest of which is the memory limit.
bool RegisterAll() {
  Register("BM_RenderLighting", BM_RenderLighting);
  Register("BM_LightingPlain", BM_LightingPlain);
  struct Pass {
    const char* name;
    void (*render)(const LightingFrame&);
    bool (*runsHere)();
  };
  const Pass passes[] = {
#if defined(__x86_64__) || defined(_M_X64)
    {"AVX2", StreamingAvx2, CpuHasAvx2},
    {"SSE2", StreamingSse2, Always},
#endif
    {"plain", StreamingPlain, Always},
  };
  for (const Pass& pass : passes) {
    Register(std::string("BM_LightingStreaming/") + pass.name,
             [pass](benchmark::State& state, bool randomBump) {
               WhereItRuns(state, randomBump, pass.render, pass.runsHere);
             });
  }
  int count = 0;
  const LightingKernel* kernels = LightingKernels(count);
  for (int i = 0; i < count; ++i) {
    const LightingKernel* kernel = &kernels[i];
    if (kernel->render != RenderLightingPlain) {
      Register(std::string("BM_LightingKernel<") + kernel->name + ">",
               [kernel](benchmark::State& state, bool randomBump) {
                 WhereItRuns(state, randomBump, kernel->render, kernel->runsHere);
               });
    }
  }
  return true;
}
const bool kRegistered = RegisterAll();

// The processor in the report's context, as the system names it where it does (Linux's
// /proc/cpuinfo: a virtual machine's name may be as short as "AMD EPYC", the family and model
// tell more), and the kernels that run on it.
bool AddProcessorContext() {
  std::ifstream info("/proc/cpuinfo");
  std::string line, name, family, model;
  // The first processor's lines, up to the empty one; "key<tabs>: value" each.
  while (std::getline(info, line) && !line.empty()) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon + 2 > line.size()) {
      continue;
    }
    std::string key = line.substr(0, line.find_first_of("\t:"));
    std::string value = line.substr(colon + 2);
    if (key == "model name") {
      name = value;
    } else if (key == "cpu family") {
      family = value;
    } else if (key == "model") {
      model = value;
    }
  }
  std::string processor;
  if (!name.empty()) {
    processor = name + " (family " + family + ", model " + model + ")";
  }
  if (!processor.empty()) {
    benchmark::AddCustomContext("processor", processor);
  }
  int count = 0;
  const LightingKernel* kernels = LightingKernels(count);
  std::string here;
  for (int i = 0; i < count; ++i) {
    if (kernels[i].runsHere()) {
      here += (here.empty() ? "" : " ") + std::string(kernels[i].name);
    }
  }
  benchmark::AddCustomContext("lighting kernels here", here);
  return true;
}
const bool kProcessorAdded = AddProcessorContext();

}  // namespace
