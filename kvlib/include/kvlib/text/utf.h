// Conversions between UTF-8 (std::string), UTF-16 (std::u16string), UTF-32 (std::u32string)
// and the platform's wide text (std::wstring; wchar_t is 32-bit here, so it holds UTF-32).
//
// Every appendX adds to an existing target and returns the number of code units it appended.
// Conversions never throw on bad input: they keep the valid prefix, append one "?" in the
// target's code unit and drop the rest of the source. The offset forms take the range
// [off, off + min(count, size - off)) and throw std::out_of_range("off") when off > size,
// leaving the target unchanged. A null text pointer reads as the empty text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace KVLib {

// To UTF-8.
std::size_t appendUtf8(std::string& out, const char16_t* first, const char16_t* last);
std::size_t appendUtf8(std::string& out, const char32_t* first, const char32_t* last);
std::size_t appendUtf8(std::string& out, const wchar_t* first, const wchar_t* last);
std::size_t appendUtf8(std::string& out, const char16_t* text);
std::size_t appendUtf8(std::string& out, const char32_t* text);
std::size_t appendUtf8(std::string& out, const wchar_t* text);
std::size_t appendUtf8(std::string& out, std::u16string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::size_t appendUtf8(std::string& out, std::u32string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::size_t appendUtf8(std::string& out, std::wstring_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);

// To the platform's wide text.
std::size_t appendWide(std::wstring& out, const char* first, const char* last);
std::size_t appendWide(std::wstring& out, const char16_t* first, const char16_t* last);
std::size_t appendWide(std::wstring& out, const char32_t* first, const char32_t* last);
std::size_t appendWide(std::wstring& out, const char* text);
std::size_t appendWide(std::wstring& out, std::string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::size_t appendWide(std::wstring& out, std::u16string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::size_t appendWide(std::wstring& out, std::u32string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);

// To UTF-16.
std::size_t appendUtf16(std::u16string& out, const char* first, const char* last);
std::size_t appendUtf16(std::u16string& out, const char32_t* first, const char32_t* last);
std::size_t appendUtf16(std::u16string& out, const wchar_t* first, const wchar_t* last);
std::size_t appendUtf16(std::u16string& out, std::string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::size_t appendUtf16(std::u16string& out, std::u32string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::size_t appendUtf16(std::u16string& out, std::wstring_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);

// To UTF-32.
std::size_t appendUtf32(std::u32string& out, const char* first, const char* last);
std::size_t appendUtf32(std::u32string& out, const char16_t* first, const char16_t* last);
std::size_t appendUtf32(std::u32string& out, const wchar_t* first, const wchar_t* last);
std::size_t appendUtf32(std::u32string& out, std::string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::size_t appendUtf32(std::u32string& out, std::u16string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::size_t appendUtf32(std::u32string& out, std::wstring_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);

// New strings.
std::string toUtf8(const wchar_t* text);
std::string toUtf8(const char16_t* text);
std::string toUtf8(const char32_t* text);
std::string toUtf8(std::wstring_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::string toUtf8(std::u16string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::string toUtf8(std::u32string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);
std::wstring toWide(const char* text);
std::wstring toWide(std::string_view text, std::size_t off = 0, std::size_t count = std::string_view::npos);

} // namespace KVLib
