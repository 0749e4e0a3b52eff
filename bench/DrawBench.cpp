// The drawing primitives on a 640 x 480 pixel buffer, for shapes inside the screen (the path
// without a test per pixel), for the same shapes crossing its edges (the clipping path), and for
// shapes that reach far beyond the screen, which must cost what they show.
#include <benchmark/benchmark.h>

#include <climits>
#include <string>
#include <vector>

#include "tesk/display/CScreen.h"

namespace {

const CColor kInk(200, 100, 50);

// Gives CScreen a 640 x 480 buffer without opening a window.
class Framebuffer {
 public:
  Framebuffer() : pixels_(640 * 480) {
    CScreen.width = 640;
    CScreen.height = 480;
    CScreen.pixels = pixels_.data();
  }
  ~Framebuffer() { CScreen.pixels = nullptr; }

 private:
  std::vector<CColor> pixels_;
};

void BM_DrawRect(benchmark::State& state, int s) {
  Framebuffer buffer;
  for (auto _ : state) {
    CScreen.DrawRect(20 + s, 20, 619 + s, 459, kInk);
    benchmark::ClobberMemory();
  }
}

void BM_FillRect(benchmark::State& state, int s) {
  Framebuffer buffer;
  for (auto _ : state) {
    CScreen.FillRect(20 + s, 20, 620 + s, 460, kInk);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 600 * 440);
}

void BM_DrawLine(benchmark::State& state, int s) {
  Framebuffer buffer;
  for (auto _ : state) {
    // Sixteen lines through the middle at every kind of slope: 16 x 640 or 480 pixels.
    for (int i = 0; i < 8; ++i) {
      CScreen.DrawLine(i * 91 + s, 0, 639 - i * 91 + s, 479, kInk);
      CScreen.DrawLine(0 + s, i * 68, 639 + s, 479 - i * 68, kInk);
    }
    benchmark::ClobberMemory();
  }
}

void BM_DrawCircle(benchmark::State& state, int s) {
  Framebuffer buffer;
  for (auto _ : state) {
    CScreen.DrawCircle(320 + s, 240, 230, kInk);
    benchmark::ClobberMemory();
  }
}

void BM_FillCircle(benchmark::State& state, int s) {
  Framebuffer buffer;
  for (auto _ : state) {
    CScreen.FillCircle(320 + s, 240, 230, kInk);
    benchmark::ClobberMemory();
  }
}

// Shapes from the ends of the int range: a line across the whole range that shows one screen
// width, a steep one that starts two billion rows above the screen, and a circle and a disc so
// large that the screen sees none of the outline and only the inside of the disc.
void BM_FarLineAcross(benchmark::State& state) {
  Framebuffer buffer;
  for (auto _ : state) {
    CScreen.DrawLine(INT_MIN, 0, INT_MAX, 1, kInk);
    benchmark::ClobberMemory();
  }
}

void BM_FarLineSteep(benchmark::State& state) {
  Framebuffer buffer;
  for (auto _ : state) {
    CScreen.DrawLine(10, INT_MIN, 11, 10, kInk);
    benchmark::ClobberMemory();
  }
}

void BM_FarDrawCircle(benchmark::State& state) {
  Framebuffer buffer;
  for (auto _ : state) {
    CScreen.DrawCircle(48, 30, INT_MAX, kInk);
    benchmark::ClobberMemory();
  }
}

void BM_FarFillCircle(benchmark::State& state) {
  Framebuffer buffer;
  for (auto _ : state) {
    CScreen.FillCircle(48, 30, INT_MAX, kInk);
    benchmark::ClobberMemory();
  }
}

// Each shape inside the screen, and shifted left by 100 pixels across the screen's left edge.
bool RegisterShapes() {
  struct Shape {
    const char* name;
    void (*draw)(benchmark::State&, int);
  };
  const Shape shapes[] = {{"BM_DrawRect", BM_DrawRect},
                          {"BM_FillRect", BM_FillRect},
                          {"BM_DrawLine", BM_DrawLine},
                          {"BM_DrawCircle", BM_DrawCircle},
                          {"BM_FillCircle", BM_FillCircle}};
  for (const Shape& shape : shapes) {
    benchmark::RegisterBenchmark((std::string(shape.name) + "/inside").c_str(), shape.draw, 0);
    benchmark::RegisterBenchmark((std::string(shape.name) + "/acrossLeftEdge").c_str(), shape.draw,
                                 -100);
  }
  return true;
}
const bool kShapesRegistered = RegisterShapes();
BENCHMARK(BM_FarLineAcross)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FarLineSteep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FarDrawCircle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FarFillCircle)->Unit(benchmark::kMicrosecond);

}  // namespace
