// Loading and saving 640 x 480 TGA files, side by side with stb_image, stb_image_write and
// SDL_image, which this benchmark alone links. Loads are timed in a warm loop and in a fresh
// process per load, where the first touch of new memory is paid as it is when the demo starts.
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/CTGA.h"

extern "C" int stbi_write_tga_with_rle;

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data/";

// The files to load, written once into a scratch directory: the demo's background in the forms
// that matter, the 24-bit and greyscale ones written by stb_image_write.
struct Files {
  Files() {
    char pattern[] = "/tmp/tesk-bench-XXXXXX";
    dir = mkdtemp(pattern);
    int w = 0, h = 0;
    CColor* image = CTGA.Load((kData + "background.tga").c_str(), w, h);
    pixels.assign(image, image + w * h);
    delete[] image;
    CTGA.Save(Path(kRaw32).c_str(), w, h, pixels.data(), false);
    CTGA.Save(Path(kRle32).c_str(), w, h, pixels.data(), true);
    std::vector<unsigned char> rgb, grey;
    for (const CColor& p : pixels) {
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
      grey.push_back(static_cast<unsigned char>((p.r * 3 + p.g * 6 + p.b) / 10));
    }
    stbi_write_tga_with_rle = 0;
    stbi_write_tga(Path(kRaw24).c_str(), w, h, 3, rgb.data());
    stbi_write_tga(Path(kGrey8).c_str(), w, h, 1, grey.data());
    // A large image of long runs, whose packets are walked once before the image is taken.
    std::vector<CColor> bands(kLargeSide * kLargeSide);
    for (int y = 0; y < kLargeSide; ++y) {
      for (int x = 0; x < kLargeSide; ++x) {
        bands[y * kLargeSide + x] = CColor(y, x / 300, (x / 300 + y) * 7);
      }
    }
    CTGA.Save(Path(kRle32Large).c_str(), kLargeSide, kLargeSide, bands.data(), true);
  }
  ~Files() { std::system(("rm -rf " + dir).c_str()); }

  enum Kind { kRaw32, kRle32, kRaw24, kGrey8, kRle32Large };
  static const int kLargeSide = 4096;
  std::string Path(int kind) const {
    static const char* const names[] = {"raw32.tga", "rle32.tga", "raw24.tga", "grey8.tga",
                                        "rle32-large.tga"};
    return dir + "/" + names[kind];
  }

  std::string dir;
  std::vector<CColor> pixels;
};

const Files& TheFiles() {
  static Files files;
  return files;
}

void LoadTesk(const std::string& path) {
  int w = 0, h = 0;
  CColor* image = CTGA.Load(path.c_str(), w, h);
  benchmark::DoNotOptimize(image);
  delete[] image;
}

void LoadStb(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  unsigned char* image = stbi_load(path.c_str(), &w, &h, &channels, 4);
  benchmark::DoNotOptimize(image);
  stbi_image_free(image);
}

void LoadSdlImage(const std::string& path) {
  SDL_Surface* surface = IMG_Load(path.c_str());
  benchmark::DoNotOptimize(surface);
  SDL_FreeSurface(surface);
}

template <void (*Load)(const std::string&)>
void BM_Load(benchmark::State& state) {
  std::string path = TheFiles().Path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Load(path);
  }
}

// One load in a child process of its own, timed inside it.
template <void (*Load)(const std::string&)>
void BM_LoadFresh(benchmark::State& state) {
  std::string path = TheFiles().Path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      auto start = std::chrono::steady_clock::now();
      Load(path);
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ssize_t written = write(fds[1], &seconds, sizeof seconds);
      _exit(written == sizeof seconds ? 0 : 1);
    }
    double seconds = 0;
    ssize_t got = read(fds[0], &seconds, sizeof seconds);
    close(fds[0]);
    close(fds[1]);
    waitpid(pid, nullptr, 0);
    if (got != sizeof seconds) {
      state.SkipWithError("the child failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_SaveTesk(benchmark::State& state) {
  const Files& files = TheFiles();
  std::string path = files.dir + "/saved-tesk.tga";
  for (auto _ : state) {
    CTGA.Save(path.c_str(), 640, 480, files.pixels.data(), state.range(0) != 0);
  }
}

void BM_SaveStb(benchmark::State& state) {
  const Files& files = TheFiles();
  std::string path = files.dir + "/saved-stb.tga";
  std::vector<unsigned char> rgba;
  for (const CColor& p : files.pixels) {
    rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
  }
  stbi_write_tga_with_rle = static_cast<int>(state.range(0));
  for (auto _ : state) {
    stbi_write_tga(path.c_str(), 640, 480, 4, rgba.data());
  }
}

// Argument: 0 raw 32-bit, 1 run-length 32-bit, 2 raw 24-bit, 3 greyscale 8-bit, all 640 x 480;
// 4 run-length 32-bit, 4096 x 4096 of long runs.
#define TESK_LOAD_BENCHMARK(load)                                                             \
  BENCHMARK(BM_Load<load>)->ArgName("file")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond); \
  BENCHMARK(BM_LoadFresh<load>)                                                               \
      ->ArgName("file")                                                                       \
      ->DenseRange(0, 1)                                                                      \
      ->UseManualTime()                                                                       \
      ->Iterations(200)                                                                       \
      ->Unit(benchmark::kMicrosecond)
TESK_LOAD_BENCHMARK(LoadTesk);
TESK_LOAD_BENCHMARK(LoadStb);
TESK_LOAD_BENCHMARK(LoadSdlImage);
BENCHMARK(BM_SaveTesk)->ArgName("rle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveStb)->ArgName("rle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
