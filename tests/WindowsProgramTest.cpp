// The Windows programs as a Windows user meets them: the demo a program of the desktop whose
// failure line reaches a pipe or, started with neither console nor pipe, a message box; each
// program runs copied on its own, the tools without SDL2.dll; Explorer shows each program's
// version in its properties and the demo's icon. Read from the programs' PE headers and
// resources, and seen through Win32.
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

#include "support/Child.h"
#include "support/Files.h"
#include "support/IconLook.h"
#include "support/WindowsResources.h"
#include "support/XWindow.h"
#include "tesk/io/CTGA.h"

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

// The manifest that Windows reads from a program's resources as it starts it; empty if none.
std::string ManifestOf(const std::string& path) {
  HMODULE module = LoadLibraryExW(std::filesystem::u8path(path).wstring().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    return "";
  }
  std::string manifest;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  if (loaded != nullptr) {
    manifest.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
  }
  FreeLibrary(module);
  return manifest;
}

TEST(WindowsPrograms, EachDeclaresLongPathsAndTheWindowsVersionsItIsWrittenFor) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    std::string manifest = ManifestOf(program.path);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">true</longPathAware>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
              std::string::npos)
        << "Windows 10 and 11";
  }
}

// The licence's copyright line, which each program's properties show.
std::string CopyrightLine() {
  Bytes licence = ReadFileBytes(std::string(TESK_SOURCE_DIR) + "/LICENSE");
  std::string text(licence.begin(), licence.end());
  size_t start = text.find("Copyright ");
  return start == std::string::npos ? "" : text.substr(start, text.find('\n', start) - start);
}

// The project's version in the four numbers of Windows' fixed version information.
std::string FourPartVersion() {
  std::string version = TESK_VERSION;
  for (size_t dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots) {
    version += ".0";
  }
  return version;
}

// As Explorer's Details tab shows a program's properties: each the project's version, as product
// and as file, the product's name, the licence's copyright and a description of its own.
TEST(WindowsPrograms, EachCarriesTheProjectsVersionInItsProperties) {
  std::vector<std::string> descriptions;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    VersionResource version = ReadVersionResource(program.path);
    ASSERT_TRUE(version.found) << "no version information";
    EXPECT_EQ(version.fileVersion, TESK_VERSION);
    EXPECT_EQ(version.productVersion, TESK_VERSION);
    EXPECT_EQ(version.fixedFileVersion, FourPartVersion());
    EXPECT_EQ(version.fixedProductVersion, FourPartVersion());
    EXPECT_EQ(version.productName, "Tesk");
    EXPECT_EQ(version.originalFilename, std::string(program.name) + ".exe");
    EXPECT_EQ(version.legalCopyright, CopyrightLine());
    EXPECT_EQ(version.fileDescription.rfind("Tesk ", 0), 0u) << version.fileDescription;
    descriptions.push_back(version.fileDescription);
  }
  std::sort(descriptions.begin(), descriptions.end());
  EXPECT_EQ(std::unique(descriptions.begin(), descriptions.end()), descriptions.end())
      << "two programs have the same description: " << Listed(descriptions);
}

// As Explorer, the taskbar and the window's title bar show the demo: its icon has an image of
// each size they ask for, and at the small ones Windows draws it as a mark that reads on a light
// ground and a dark one. The tools, run from a console, show the system's.
TEST(WindowsPrograms, TheDemoShowsItsIconAtEachSize) {
  EXPECT_EQ(IconSizes(TESK_BINARY), (std::vector<int>{16, 24, 32, 48, 256}));
  for (int size : {16, 24, 32, 48}) {
    for (CColor ground : {kLightGround, kDarkGround}) {
      SCOPED_TRACE(std::to_string(size) + " pixels on " +
                   (ground == kLightGround ? "a light" : "a dark") + " ground");
      std::vector<CColor> drawn = DrawProgramIcon(TESK_BINARY, size, ground);
      EXPECT_EQ(WhyIconDoesNotRead(drawn, size, ground), "");
    }
  }
  for (const Program& program : kPrograms) {
    if (!program.opensWindow) {
      EXPECT_EQ(IconSizes(program.path), std::vector<int>{}) << program.name;
    }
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

// As a developer who starts the demo where it was built: its SDL2.dll is beside it, with no path
// to find one by. Started in an empty folder, it gets as far as its first image.
TEST(WindowsPrograms, TheDemoRunsWhereItWasBuilt) {
  ScratchDir folder;
  ChildResult result = RunProgram({TESK_BINARY}, {"WINEPATH", "PATH"}, folder.Path());
  EXPECT_EQ(result.output, "background.tga : Error while opening file\n");
  EXPECT_EQ(result.status, 1);
}

// The demo started with no standard handles, as the desktop starts a program, by this process
// with a console of its own, as a console's shell, or with none, as a double-click.
class WithoutStandardHandles {
 public:
  WithoutStandardHandles(const std::string& program, const std::string& workingDirectory,
                         bool fromAConsole) {
    // This process's console is the one the demo may attach to.
    FreeConsole();
    if (fromAConsole && !AllocConsole()) {
      ADD_FAILURE() << "cannot make a console: error " << GetLastError();
    }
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
  ~WithoutStandardHandles() {
    if (Running()) {
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hProcess);
    FreeConsole();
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
std::unique_ptr<XWindow> AwaitMessageBox(const WithoutStandardHandles& demo, int timeoutMs) {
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

// What this process's console shows, its rows joined, each with its trailing spaces removed.
std::string ConsoleText() {
  HANDLE console =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::string text;
  if (console != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(console, &info)) {
    std::string row(static_cast<size_t>(info.dwSize.X), ' ');
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
      DWORD n = 0;
      ReadConsoleOutputCharacterA(console, &row[0], info.dwSize.X, COORD{0, y}, &n);
      std::string shown = row.substr(0, n);
      shown.erase(shown.find_last_not_of(' ') + 1);
      text += shown.empty() ? "" : shown + "\n";
    }
  }
  if (console != INVALID_HANDLE_VALUE) {
    CloseHandle(console);
  }
  return text;
}

// A folder with the background and the bump image, and a light image of another size or none.
class BrokenImages : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    for (const char* image : {"background.tga", "bump.tga"}) {
      std::filesystem::copy_file(kData + "/" + image, folder_.File(image));
    }
    if (GetParam()) {
      std::vector<CColor> small(320 * 240, CColor(255, 255, 255));
      CTGA.Save(folder_.File("light.tga").c_str(), 320, 240, small.data(), false);
    }
  }
  std::string Line() const {
    return GetParam() ? "TGA light.tga : Image is 320 x 240, the demo needs 640 x 480"
                      : "light.tga : Error while opening file";
  }
  ScratchDir folder_;
};

TEST_P(BrokenImages, WithNeitherConsoleNorPipeTheFailureLineIsAMessageBox) {
  WithoutStandardHandles demo(TESK_BINARY, folder_.Path(), false);
  std::unique_ptr<XWindow> box = AwaitMessageBox(demo, 20000);
  ASSERT_NE(box, nullptr) << "no message box was shown; the demo ended with status "
                          << demo.Status(0);
  EXPECT_EQ(box->Text(), Line());
  EXPECT_EQ(demo.Status(200), -1) << "the demo ended before its box was closed";
  box->RequestClose();
  EXPECT_EQ(demo.Status(10000), 1);
}

TEST_P(BrokenImages, StartedFromAConsoleTheFailureLineIsWrittenThere) {
  WithoutStandardHandles demo(TESK_BINARY, folder_.Path(), true);
  std::unique_ptr<XWindow> box = AwaitMessageBox(demo, 10000);
  EXPECT_EQ(box, nullptr) << "a message box was shown: " << box->Text();
  EXPECT_EQ(demo.Status(10000), 1);
  EXPECT_EQ(ConsoleText(), Line() + "\n");
}

INSTANTIATE_TEST_SUITE_P(WindowsDemo, BrokenImages, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ALightImageOfAnotherSize" : "NoLightImage";
                         });

}  // namespace
