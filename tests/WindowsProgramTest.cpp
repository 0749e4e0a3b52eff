// The Windows programs as a Windows user meets them: the demo a program of the desktop whose
// failure line reaches a pipe or, started with neither console nor pipe, a message box; each
// program runs copied on its own, the tools without SDL2.dll. Read from the programs' PE headers
// and seen through Win32.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/CTGA.h"
#include "support/Child.h"
#include "support/Files.h"
#include "support/XWindow.h"

namespace {

const std::string kData = std::string(TESK_SOURCE_DIR) + "/data";

// What a program's PE header says: the subsystem it is started as, and the DLLs it imports.
struct PeImage {
  int subsystem = -1;
  std::vector<std::string> imports;  // as named in the import table, in lower case
};

template <typename T>
T At(const Bytes& file, size_t offset) {
  T value{};
  if (offset + sizeof value <= file.size()) {
    std::memcpy(&value, &file[offset], sizeof value);
  }
  return value;
}

// The file offset of a relative virtual address, through the section that holds it; 0 if none.
size_t OffsetOf(const Bytes& file, size_t sections, int count, uint32_t rva) {
  for (int i = 0; i < count; ++i) {
    auto section = At<IMAGE_SECTION_HEADER>(file, sections + i * sizeof(IMAGE_SECTION_HEADER));
    if (rva >= section.VirtualAddress &&
        rva < section.VirtualAddress + std::max(section.Misc.VirtualSize, section.SizeOfRawData)) {
      return rva - section.VirtualAddress + section.PointerToRawData;
    }
  }
  return 0;
}

PeImage ReadPeImage(const std::string& path) {
  Bytes file = ReadFileBytes(path);
  PeImage image;
  size_t headers = At<IMAGE_DOS_HEADER>(file, 0).e_lfanew;
  auto nt = At<IMAGE_NT_HEADERS64>(file, headers);
  if (nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return image;
  }
  image.subsystem = nt.OptionalHeader.Subsystem;
  size_t sections =
      headers + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  int count = nt.FileHeader.NumberOfSections;
  uint32_t table = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  size_t descriptor = OffsetOf(file, sections, count, table);
  for (; descriptor != 0; descriptor += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    auto entry = At<IMAGE_IMPORT_DESCRIPTOR>(file, descriptor);
    size_t name = OffsetOf(file, sections, count, entry.Name);
    if (entry.Name == 0 || name == 0) {
      break;
    }
    std::string dll;
    for (; name < file.size() && file[name] != 0; ++name) {
      dll += static_cast<char>(std::tolower(file[name]));
    }
    image.imports.push_back(dll);
  }
  return image;
}

struct Program {
  const char* path;
  const char* name;
  bool opensWindow;
};
const Program kPrograms[] = {{TESK_BINARY, "tesk", true},
                             {TESK_TGA, "tesk-tga", false},
                             {TESK_RENDER, "tesk-render", false},
                             {TESK_MAKE_IMAGES, "tesk-make-images", false}};

std::string Listed(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    list += (list.empty() ? "" : " ") + name;
  }
  return list;
}

TEST(WindowsPrograms, TheDemoIsAProgramOfTheDesktopAndTheToolsOfTheConsole) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    EXPECT_EQ(ReadPeImage(program.path).subsystem,
              program.opensWindow ? IMAGE_SUBSYSTEM_WINDOWS_GUI : IMAGE_SUBSYSTEM_WINDOWS_CUI);
  }
}

TEST(WindowsPrograms, NoneImportsTheCompilersRuntimeAndOnlyTheDemoImportsSdl) {
  for (const Program& program : kPrograms) {
    PeImage image = ReadPeImage(program.path);
    SCOPED_TRACE(std::string(program.name) + " imports " + Listed(image.imports));
    ASSERT_FALSE(image.imports.empty());
    for (const std::string& dll : image.imports) {
      EXPECT_NE(dll.rfind("libstdc++", 0), 0u);
      EXPECT_NE(dll.rfind("libgcc", 0), 0u);
      EXPECT_NE(dll.rfind("libwinpthread", 0), 0u);
    }
    bool sdl = std::count(image.imports.begin(), image.imports.end(), "sdl2.dll") > 0;
    EXPECT_EQ(sdl, program.opensWindow);
  }
}

// As a user who copies a tool into a folder of their own: no DLL beside it, none on the path.
TEST(WindowsPrograms, EachToolRunsCopiedAloneIntoAFolder) {
  for (const Program& program : kPrograms) {
    if (program.opensWindow) {
      continue;
    }
    SCOPED_TRACE(program.name);
    ScratchDir folder;
    std::string copy = folder.File(std::string(program.name) + ".exe");
    std::filesystem::copy_file(program.path, copy);
    ChildResult result = RunProgram({copy, "--version"}, {"WINEPATH", "PATH"}, folder.Path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(program.name) + " " + TESK_VERSION + "\n");
  }
}

// The demo started as a double-click starts it: by a process without a console, with no standard
// handles, so that nothing it prints has anywhere to go but a message box.
class Unattended {
 public:
  Unattended(const std::string& program, const std::string& workingDirectory) {
    // This process's console would be the started one's to attach to.
    FreeConsole();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three null, not this process's
    std::string commandLine = "\"" + program + "\"";
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS,
                        nullptr, workingDirectory.c_str(), &startup, &info_)) {
      ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    }
    CloseHandle(info_.hThread);
  }
  ~Unattended() {
    if (Running()) {
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hProcess);
  }

  int Pid() const { return static_cast<int>(info_.dwProcessId); }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit status once it has ended within `timeoutMs`; -1 if it is still running.
  int Status(int timeoutMs) const {
    DWORD code = 0;
    if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(info_.hProcess, &code)) {
      return -1;
    }
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION info_{};
};

// The demo's window is "Tesk" too, until the failure hides it: the box is the one with a text.
std::unique_ptr<XWindow> AwaitMessageBox(const Unattended& demo, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline && demo.Running()) {
    auto window = std::make_unique<XWindow>("Tesk", demo.Pid(), 100);
    if (window->Found() && !window->Text().empty()) {
      return window;
    }
    Sleep(20);
  }
  return nullptr;
}

TEST(WindowsDemo, WithNeitherConsoleNorPipeTheFailureLineIsAMessageBox) {
  struct Case {
    const char* what;
    bool withLight;  // a light image of another size, else none
    const char* line;
  };
  const Case cases[] = {{"no light image", false, "light.tga : Error while opening file"},
                        {"a small light image", true,
                         "TGA light.tga : Image is 320 x 240, the demo needs 640 x 480"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir folder;
    for (const char* image : {"background.tga", "bump.tga"}) {
      std::filesystem::copy_file(kData + "/" + image, folder.File(image));
    }
    if (c.withLight) {
      std::vector<CColor> small(320 * 240, CColor(255, 255, 255));
      CTGA.Save(folder.File("light.tga").c_str(), 320, 240, small.data(), false);
    }
    Unattended demo(TESK_BINARY, folder.Path());
    std::unique_ptr<XWindow> box = AwaitMessageBox(demo, 20000);
    if (box == nullptr) {
      ADD_FAILURE() << "no message box was shown; the demo ended with status " << demo.Status(0);
      continue;
    }
    EXPECT_EQ(box->Text(), c.line);
    EXPECT_EQ(demo.Status(200), -1) << "the demo ended before its box was closed";
    box->RequestClose();
    EXPECT_EQ(demo.Status(10000), 1);
  }
}

}  // namespace
