// Loading and saving TGA files, side by side with stb_image, stb_image_write and SDL_image, which
// this benchmark alone links, and with the floor: one fread or one fwrite of the same bytes.
// Loads are timed in a warm loop and in a fresh process per load, where the first touch of new
// memory is paid as it is when the demo starts. Saves write new files, the target removed between
// rounds outside the timing, as the peers write them; one case times replacing an existing file,
// which also pays the flush to the disk.
//
// Names read TgaLoad/<reader>/<file>, TgaLoadFresh/<reader>/<file> and
// TgaSave/<writer>/<form>/<image>.
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tesk/io/CTGA.h"

extern "C" int stbi_write_tga_with_rle;

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data/";
const int kWidth = 640;
const int kHeight = 480;

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  for (int c; file != nullptr && (c = std::getc(file)) != EOF;) {
    bytes.push_back(static_cast<uint8_t>(c));
  }
  if (file != nullptr) {
    std::fclose(file);
  }
  return bytes;
}

// The files to load, written once into a scratch directory: the demo's background in the forms
// that matter, the 24-bit and greyscale ones written by stb_image_write; and the images to save,
// the background and noise.
struct Files {
  Files() {
    char pattern[] = "/tmp/tesk-bench-XXXXXX";
    dir = mkdtemp(pattern);
    int w = 0, h = 0;
    CColor* image = CTGA.Load((kData + "background.tga").c_str(), w, h);
    background.assign(image, image + w * h);
    delete[] image;
    std::mt19937 random(19);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      noise.push_back(CColor(random()));
    }
    CTGA.Save(Path("raw32").c_str(), w, h, background.data(), false);
    CTGA.Save(Path("rle32").c_str(), w, h, background.data(), true);
    std::vector<unsigned char> rgb, grey;
    for (const CColor& p : background) {
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
      grey.push_back(static_cast<unsigned char>((p.r * 3 + p.g * 6 + p.b) / 10));
    }
    stbi_write_tga_with_rle = 0;
    stbi_write_tga(Path("raw24").c_str(), w, h, 3, rgb.data());
    stbi_write_tga(Path("grey8").c_str(), w, h, 1, grey.data());
    // A large image of long runs, whose packets are walked once before the image is taken.
    std::vector<CColor> bands(kLargeSide * kLargeSide);
    for (int y = 0; y < kLargeSide; ++y) {
      for (int x = 0; x < kLargeSide; ++x) {
        bands[y * kLargeSide + x] = CColor(y, x / 300, (x / 300 + y) * 7);
      }
    }
    CTGA.Save(Path("rle32-4096").c_str(), kLargeSide, kLargeSide, bands.data(), true);
  }
  ~Files() { std::system(("rm -rf " + dir).c_str()); }

  static const int kLargeSide = 4096;
  std::string Path(const std::string& name) const { return dir + "/" + name + ".tga"; }
  const std::vector<CColor>& Image(const std::string& name) const {
    return name == "noise" ? noise : background;
  }

  std::string dir;
  std::vector<CColor> background;
  std::vector<CColor> noise;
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

// The floor of a load: the whole file in one fread into memory taken for it.
void LoadFread(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 0, SEEK_END);
  size_t size = static_cast<size_t>(std::ftell(file));
  std::fseek(file, 0, SEEK_SET);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  benchmark::DoNotOptimize(std::fread(bytes.get(), 1, size, file));
  benchmark::DoNotOptimize(bytes.get());
  std::fclose(file);
}

void Load(benchmark::State& state, void (*load)(const std::string&), const std::string& file) {
  std::string path = TheFiles().Path(file);
  for (auto _ : state) {
    load(path);
  }
}

// One load in a child process of its own, timed inside it.
void LoadFresh(benchmark::State& state, void (*load)(const std::string&), const std::string& file) {
  std::string path = TheFiles().Path(file);
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      auto start = std::chrono::steady_clock::now();
      load(path);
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

// A save of `image` by each writer, raw or run-length encoded.
struct SaveJob {
  const std::vector<CColor>* image;
  bool compress;
  std::string path;
  std::vector<unsigned char> rgba;  // for stb
  std::vector<uint8_t> bytes;       // what CTGA writes, for the one fwrite
};

void SaveTesk(const SaveJob& job) {
  CTGA.Save(job.path.c_str(), kWidth, kHeight, job.image->data(), job.compress);
}

void SaveStb(const SaveJob& job) {
  stbi_write_tga_with_rle = job.compress ? 1 : 0;
  stbi_write_tga(job.path.c_str(), kWidth, kHeight, 4, job.rgba.data());
}

// The floor of a save: CTGA's bytes in one fwrite to a new file.
void SaveFwrite(const SaveJob& job) {
  FILE* file = std::fopen(job.path.c_str(), "wb");
  benchmark::DoNotOptimize(std::fwrite(job.bytes.data(), 1, job.bytes.size(), file));
  std::fclose(file);
}

// What a save finds at its path.
enum class Existing { kNothing, kFile, kLinkedFile };

// Times each save alone: the file it wrote is removed between rounds, outside the timing, unless
// the save is to replace it. A file with a second hard link is replaced in place, through a copy
// of the complete temporary file.
void Save(benchmark::State& state, void (*save)(const SaveJob&), const std::string& image,
          bool compress, Existing existing) {
  bool replacing = existing != Existing::kNothing;
  const Files& files = TheFiles();
  SaveJob job{&files.Image(image), compress, files.dir + "/saved.tga", {}, {}};
  for (const CColor& p : *job.image) {
    job.rgba.insert(job.rgba.end(), {p.r, p.g, p.b, p.a});
  }
  SaveTesk(job);
  job.bytes = FileBytes(job.path);
  std::remove(job.path.c_str());
  if (replacing) {
    save(job);
  }
  std::string link = job.path + ".link";
  if (existing == Existing::kLinkedFile) {
    std::filesystem::create_hard_link(job.path, link);
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    save(job);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!replacing) {
      std::remove(job.path.c_str());
    }
  }
  std::remove(job.path.c_str());
  std::remove(link.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(job.bytes.size()));
}

// Repetitions report their best round beside the mean and the median: on a busy machine the best
// of many interleaved rounds is the figure that other work disturbs least.
benchmark::internal::Benchmark* WithBest(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

struct Reader {
  const char* name;
  void (*load)(const std::string&);
};

bool RegisterAll() {
  const Reader readers[] = {
      {"CTGA", LoadTesk}, {"fread", LoadFread}, {"stb", LoadStb}, {"SDL_image", LoadSdlImage}};
  // 640 x 480 files: 32-bit raw and run-length, 24-bit raw, 8-bit greyscale; and 4096 x 4096 of
  // long runs.
  for (const Reader& reader : readers) {
    for (const char* file : {"raw32", "rle32", "raw24", "grey8", "rle32-4096"}) {
      std::string name = std::string("TgaLoad/") + reader.name + "/" + file;
      WithBest(benchmark::RegisterBenchmark(name.c_str(), Load, reader.load, std::string(file)))
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const Reader& reader : readers) {
    for (const char* file : {"raw32", "rle32"}) {
      std::string name = std::string("TgaLoadFresh/") + reader.name + "/" + file;
      WithBest(
          benchmark::RegisterBenchmark(name.c_str(), LoadFresh, reader.load, std::string(file)))
          ->UseManualTime()
          ->Iterations(200)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  struct Writer {
    const char* name;
    void (*save)(const SaveJob&);
    Existing existing;
  };
  const Writer writers[] = {{"CTGA", SaveTesk, Existing::kNothing},
                            {"stb", SaveStb, Existing::kNothing},
                            {"fwrite", SaveFwrite, Existing::kNothing},
                            {"CTGA-replacing", SaveTesk, Existing::kFile},
                            {"CTGA-in-place", SaveTesk, Existing::kLinkedFile}};
  for (const Writer& writer : writers) {
    for (bool compress : {false, true}) {
      for (const char* image : {"background", "noise"}) {
        std::string name =
            std::string("TgaSave/") + writer.name + (compress ? "/rle/" : "/raw/") + image;
        WithBest(benchmark::RegisterBenchmark(name.c_str(), Save, writer.save, std::string(image),
                                              compress, writer.existing))
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  return true;
}

const bool kRegistered = RegisterAll();

}  // namespace
