// UTF-8 and UTF-16 text, for the calls of Windows.
#pragma once

#include <string>

// UTF-8 and the UTF-16 that Windows' calls take; an empty string for text that is neither.
std::wstring Widen(const char* text);
std::string Narrow(const wchar_t* text);
