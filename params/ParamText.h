#pragma once
// Text helpers shared by the parameter classes: locale-independent printf
// into bounded buffers, number parsing as the settings files need it, and the
// small scans and clean-ups of value texts.
//
// Formats come from parameter definitions; numbers are always written and read
// with a decimal point, whatever the process locale.

#include <cstddef>
#include <string>

#include "params/ViewStream.h"

/// printf of `format` into `slice`, at most 8,192 characters, always terminated.
void formatViewText(char* slice, const char* format, ...);

/// printf into a buffer of `size` bytes, always terminated.
void formatInto(char* buffer, std::size_t size, const char* format, ...);

/// printf into a string of at most 1,023 characters (a message line).
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// printf of `format` with `v`, then trailing '0's and a trailing '.' removed
/// (only when the text has a point); an empty result becomes "0".
void formatTrimmedNumber(char* out, std::size_t size, const char* format, double v);

/// The leading number of a text as atof reads it (decimal point), 0 without one.
/// `end` (optional) receives the first character after the number.
double parseLeadingDouble(const char* text, const char** end = nullptr);

/// Writes the one line a refused stored value gives: its section, key and
/// text (at most 40 characters), the range it must lie in and the value used.
void reportRefusedLoad(const char* section, const char* key, const char* text, double lo, double hi,
                       double used);

/// The number an operator typed: false for an empty text or one without a number.
bool parseTypedNumber(const char* text, double& value);

/// The leading decimal integer of a text (blanks, sign, digits) in 64 bits,
/// saturating; 0 when there is none.
long long leadingInteger(const char* text);

/// The whole part of the text's number: exact for integer texts, otherwise the
/// truncated double; clamped to the 64-bit range.
long long wholeNumberOf(const char* text);

/// Copies the first printf conversion of `label` whose conversion character is
/// one of `terminators` (or one of `replaced`, which then becomes
/// `replacement`) into `out` (at most 31 characters). Other conversions (a
/// ratio's "%c") are passed over. Returns false (and an empty `out`) when
/// there is none.
bool extractConversion(const char* label, const char* terminators, char* out,
                       const char* replaced = "", char replacement = '\0');

/// Rewrites the integer conversions (%d, %i, %ld, ...) of `format` to take a
/// long long, so a 64-bit value always matches its conversion.
void widenIntegerConversions(const char* format, char* out, std::size_t size);

/// Removes the last '$' (when at an index above 0) and the trailing zeros and
/// point before it back to a '.' ("2.50$" -> "2.5", "2.00$" -> "2").
void removeTrailingZerosMark(char* text);

/// Blanks every '+' or '-' that is followed by a number of only '0' and '.'
/// with at least one '0', up to a blank or the end ("-0.0 dB" -> " 0.0 dB").
void blankSignedZeros(char* text);

/// Blanks every '/' or 'x' followed by " 1." and only zeros up to a blank or
/// the end ("x 1.00" -> "  1.00").
void blankUnitRatios(char* text);
