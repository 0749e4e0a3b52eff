/*
 * Reads a Windows program's version strings, icon sizes and drawn icon from its file, without
 * running it. Version information comes through the version API straight from the path, while
 * icons go through ResourceModule, which loads the file and copies resource bytes out. An icon
 * takes two lookups: the group lists the images, and each image is a resource of its own, found by
 * the id that the group gives. Failures show as empty results, or as `found` left false.
 */
#include "support/WindowsResources.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tesk/common/WideText.h"

namespace {

std::wstring Wide(const std::string& path) {
  return std::filesystem::u8path(path).wstring();
}

std::string Dotted(DWORD high, DWORD low) {
  char text[64];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                static_cast<unsigned long>(LOWORD(low)));
  return text;
}

// The program loaded for its resources alone, as Explorer reads them: no code of it runs.
class ResourceModule {
 public:
  // A failed load leaves `module_` null, which the lookups turn into empty results, so callers
  // need no check of their own.
  explicit ResourceModule(const std::string& path)
      : module_(LoadLibraryExW(Wide(path).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceModule() {
    if (module_ != nullptr) {
      FreeLibrary(module_);
    }
  }
  // The destructor frees the handle, so a copy would free it a second time.
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  // The bytes of a resource; empty if there is none.
  std::vector<uint8_t> Resource(const wchar_t* name, const wchar_t* type) const {
    HRSRC found = module_ != nullptr ? FindResourceW(module_, name, type) : nullptr;
    HGLOBAL loaded = found != nullptr ? LoadResource(module_, found) : nullptr;
    if (loaded == nullptr) {
      return {};
    }
    auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
    // The locked bytes belong to the module, so they are copied; IconSizes uses the result after
    // its temporary ResourceModule is gone.
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(module_, found));
  }

  // The first icon group's bytes, the group that Explorer shows; empty if there is none.
  std::vector<uint8_t> FirstIconGroup() const {
    if (module_ == nullptr) {
      return {};
    }
    // A resource is named by a number or by a string, and `numbered` tells which of the two
    // members holds it. The string is copied so that it outlasts the callback.
    struct First {
      bool found = false;
      bool numbered = false;
      WORD number = 0;
      std::wstring name;
    } first;
    // The callback has to be a plain function, so the lambda captures nothing and gets `first`
    // through the parameter. Stopping early makes the call itself return failure, which is why
    // `found` is tested instead of its result.
    EnumResourceNamesW(
        module_, MAKEINTRESOURCEW(14),
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
          auto* first = reinterpret_cast<First*>(param);
          first->found = true;
          first->numbered = IS_INTRESOURCE(name);
          if (first->numbered) {
            first->number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
          } else {
            first->name = name;
          }
          return FALSE;  // the first alone
        },
        reinterpret_cast<LONG_PTR>(&first));
    if (!first.found) {
      return {};
    }
    return Resource(first.numbered ? MAKEINTRESOURCEW(first.number) : first.name.c_str(),
                    MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  }

 private:
  HMODULE module_;
};

}  // namespace

VersionResource ReadVersionResource(const std::string& path) {
  VersionResource version;
  std::wstring file = Wide(path);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<uint8_t> info(size);
  // VerQueryValueW hands out pointers into `info`, so the buffer has to live until the last string
  // is read.
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data())) {
    return version;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof *fixed || fixed->dwSignature != VS_FFI_SIGNATURE) {
    return version;
  }
  // From here on the result counts as found, even if the translation or single strings are
  // missing; those just stay empty.
  version.found = true;
  version.fixedFileVersion = Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  version.fixedProductVersion = Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  WORD* translation = nullptr;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < 2 * sizeof(WORD)) {
    return version;
  }
  auto value = [&](const wchar_t* name) {
    wchar_t key[128];
    // The first translation's language and code page, four hex digits each, name the string table:
    // 0x0409 and 0x04b0 give "\StringFileInfo\040904b0\ProductName".
    std::swprintf(key, sizeof key / sizeof key[0], L"\\StringFileInfo\\%04x%04x\\%ls",
                  translation[0], translation[1], name);
    wchar_t* text = nullptr;
    UINT characters = 0;
    if (!VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&text), &characters) ||
        characters == 0) {
      return std::string();
    }
    // Going through c_str() ends the text at its first null, so a terminator counted in
    // `characters` does not get into the result.
    return Narrow(std::wstring(text, characters).c_str());
  };
  version.fileVersion = value(L"FileVersion");
  version.productVersion = value(L"ProductVersion");
  version.productName = value(L"ProductName");
  version.fileDescription = value(L"FileDescription");
  version.legalCopyright = value(L"LegalCopyright");
  version.originalFilename = value(L"OriginalFilename");
  return version;
}

std::vector<int> IconSizes(const std::string& path) {
  std::vector<uint8_t> group = ResourceModule(path).FirstIconGroup();
  std::vector<int> sizes;
  // A GRPICONDIR: 6 bytes, then entries of 14 bytes whose first is the width, 0 for 256.
  size_t count = group.size() >= 6 ? group[4] | group[5] << 8 : 0;
  // An entry is read only if all its 14 bytes are there: a group of 34 bytes yields two sizes (6 +
  // 14 * 2 = 34) even if its header claims three.
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
    uint8_t width = group[6 + 14 * i];
    sizes.push_back(width == 0 ? 256 : width);
  }
  return sizes;
}

std::vector<CColor> DrawProgramIcon(const std::string& path, int size, CColor ground) {
  ResourceModule module(path);
  std::vector<uint8_t> group = module.FirstIconGroup();
  if (group.empty()) {
    return {};
  }
  // The image that Windows picks from the group for the size, made into an icon of that size.
  int id = LookupIconIdFromDirectoryEx(group.data(), TRUE, size, size, LR_DEFAULTCOLOR);
  // The id picked from the group names the image's own resource. If none is found, the image is
  // empty, no icon is made and the result is empty.
  std::vector<uint8_t> image = module.Resource(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
  HICON icon = image.empty()
                   ? nullptr
                   : CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                              0x00030000, size, size, LR_DEFAULTCOLOR);
  if (icon == nullptr) {
    return {};
  }
  // Drawn into a 32-bit bitmap, rows from the top, filled with the ground first.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  // The negative height puts row 0 at the top, so pixel (x, y) is at index y * size + x; at size
  // 16, (3, 2) is at 35.
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // `bits` points to memory that belongs to the bitmap, so the pixels must be copied out before
  // DeleteObject.
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<CColor> drawn;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int i = 0; i < size * size; ++i) {
      pixels[i] = ground.Value() & 0xFFFFFF;
    }
    if (DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL)) {
      // GDI may hold drawing calls back in a batch; without the flush, reading the memory directly
      // could miss the icon.
      GdiFlush();
      for (int i = 0; i < size * size; ++i) {
        // The top byte after drawing is no dependable alpha, so it is set to opaque: 0x00336699
        // becomes 0xFF336699.
        drawn.push_back(CColor(pixels[i] | 0xFF000000u));
      }
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DestroyIcon(icon);
  return drawn;
}
