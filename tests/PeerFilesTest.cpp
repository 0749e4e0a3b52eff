// TGA files written by ImageMagick and Pillow, each committed with the decode that its own
// program gives. Tesk's decode must match wherever the reader's rules agree with that program;
// where they deliberately differ, the manifest names the rule and the test applies it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/Files.h"
#include "tesk/io/CTGA.h"

namespace {

const std::string kPeers = std::string(TESK_SOURCE_DIR) + "/tests/data/peers/";

struct Entry {
  std::string file;
  int width;
  int height;
  std::string rule;
};

std::vector<Entry> Manifest() {
  std::vector<Entry> entries;
  std::ifstream in(kPeers + "manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    Entry entry;
    std::istringstream(line) >> entry.file >> entry.width >> entry.height >> entry.rule;
    entries.push_back(entry);
  }
  return entries;
}

// What Tesk must give for a pixel that the peer decodes to (r, g, b, a).
CColor Expected(const std::string& rule, const uint8_t* peer) {
  if (rule == "grey-from-most-significant-byte") {
    // 16-bit greyscale: the reader's grey is the pixel's high byte, which these files use for
    // alpha; the result is opaque.
    return CColor(peer[3], peer[3], peer[3]);
  }
  return CColor(peer[0], peer[1], peer[2], peer[3]);
}

TEST(PeerFiles, TeskDecodesWhatTheWritingProgramDecodes) {
  std::vector<Entry> entries = Manifest();
  ASSERT_GE(entries.size(), 50u);
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.file + " (" + entry.rule + ")");
    ASSERT_TRUE(entry.rule == "exact" || entry.rule == "grey-from-most-significant-byte");
    Bytes peer = ReadFileBytes(kPeers + entry.file.substr(0, entry.file.size() - 4) + ".rgba");
    int width = -1, height = -1;
    CColor* image = CTGA.Load((kPeers + entry.file).c_str(), width, height);
    EXPECT_EQ(width, entry.width);
    EXPECT_EQ(height, entry.height);
    ASSERT_EQ(peer.size(), static_cast<size_t>(entry.width) * entry.height * 4);
    int differing = 0;
    for (int i = 0; i < width * height; ++i) {
      CColor expected = Expected(entry.rule, &peer[i * 4]);
      if (image[i] != expected && differing++ == 0) {
        ADD_FAILURE() << "first difference at (" << i % width << ", " << i / width << "): got "
                      << std::hex << image[i].Value() << ", expected " << expected.Value();
      }
    }
    EXPECT_EQ(differing, 0);
    delete[] image;
  }
}

}  // namespace
