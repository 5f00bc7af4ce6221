#pragma once
// The languages the program carries: eleven language files (ten languages,
// French twice) kept as one constant block of text, each file a stretch of
// it, in the order the language choice offers them (options 1 to 11).
//
// Each text is a language file as on disk ("key=text" lines), read by the
// same reader; its lines end in CR LF. Only the entries this program was
// given are in them, so most translate nothing yet and their names stay in
// English; fuller texts drop into the block unchanged.

#include <array>
#include <cstddef>
#include <string_view>

/// One built-in language: its file name (display name + ".qkl") and where
/// its text lies in the block.
struct BuiltinLanguage {
    const char* fileName;
    std::size_t offset;
    std::size_t length;
};

inline constexpr std::size_t kBuiltinLanguageCount = 11;

/// The eleven languages in option order.
const std::array<BuiltinLanguage, kBuiltinLanguageCount>& builtinLanguages();

/// The block all built-in texts lie in, back to back in table order.
std::string_view builtinLanguageBlock();

/// The text of the built-in language whose file name is `fileName`, or null.
const std::string_view* findBuiltinLanguage(std::string_view fileName);

/// A built-in language's display name: its file name without ".qkl".
std::string_view builtinLanguageName(const BuiltinLanguage& language);
