/*
 * Places up to six font files in one read-only block while the program is assembled, and hands out
 * spans into it. The assembler block puts a label before each face and one after the last, then
 * stores seven offsets from the start of the block. A lookup by index turns two neighbouring
 * offsets into a start and a length; a lookup by name finds the index first and then takes the
 * same path. The spans point into the program image, so callers neither free them nor write to
 * them.
 */
#include "resources/fonts/EmbeddedFonts.h"

#include <cstdint>

// The build passes the path of each face it found as LUMIVOX_FONT_FILE_<n>;
// the assembler includes the files into one read-only block. (ccache does not
// see the included bytes: a changed face file under the same path needs a
// clean build of this object.)
#define LUMIVOX_FACE(n, path) "lumivox_font_" #n ":\n.incbin \"" path "\"\n"
// A missing face still needs its label, because the offset table refers to all six. With no bytes
// behind it, the label shares its address with the next one.
#define LUMIVOX_NO_FACE(n) "lumivox_font_" #n ":\n"

// The closing .previous returns to the section that was active before, so that what follows is not
// placed among the font data.
__asm__(".section .rodata.lumivox_fonts,\"a\"\n"
        ".balign 64\n"
        ".globl lumivox_font_block\n"
        ".hidden lumivox_font_block\n"
        "lumivox_font_block:\n"
#ifdef LUMIVOX_FONT_FILE_0
        LUMIVOX_FACE(0, LUMIVOX_FONT_FILE_0)
#else
        LUMIVOX_NO_FACE(0)
#endif
#ifdef LUMIVOX_FONT_FILE_1
        LUMIVOX_FACE(1, LUMIVOX_FONT_FILE_1)
#else
        LUMIVOX_NO_FACE(1)
#endif
#ifdef LUMIVOX_FONT_FILE_2
        LUMIVOX_FACE(2, LUMIVOX_FONT_FILE_2)
#else
        LUMIVOX_NO_FACE(2)
#endif
#ifdef LUMIVOX_FONT_FILE_3
        LUMIVOX_FACE(3, LUMIVOX_FONT_FILE_3)
#else
        LUMIVOX_NO_FACE(3)
#endif
#ifdef LUMIVOX_FONT_FILE_4
        LUMIVOX_FACE(4, LUMIVOX_FONT_FILE_4)
#else
        LUMIVOX_NO_FACE(4)
#endif
#ifdef LUMIVOX_FONT_FILE_5
        LUMIVOX_FACE(5, LUMIVOX_FONT_FILE_5)
#else
        LUMIVOX_NO_FACE(5)
#endif
        "lumivox_font_end:\n"
        ".globl lumivox_font_offsets\n"
        ".hidden lumivox_font_offsets\n"
        ".balign 8\n"
        "lumivox_font_offsets:\n"
        ".quad lumivox_font_0 - lumivox_font_block\n"
        ".quad lumivox_font_1 - lumivox_font_block\n"
        ".quad lumivox_font_2 - lumivox_font_block\n"
        ".quad lumivox_font_3 - lumivox_font_block\n"
        ".quad lumivox_font_4 - lumivox_font_block\n"
        ".quad lumivox_font_5 - lumivox_font_block\n"
        ".quad lumivox_font_end - lumivox_font_block\n"
        ".previous\n");

// Six starts and the end of the block; C linkage keeps the names equal to the assembler labels.
extern "C" const std::uint64_t lumivox_font_offsets[7];
extern "C" const unsigned char lumivox_font_block[];

namespace resources {

namespace {
// The position in this table is the face number, so the order must match the numbering of the
// LUMIVOX_FONT_FILE macros.
constexpr std::string_view kNames[kEmbeddedFontCount] = {
    "Consolas.ttf", "fas.otf", "fabr.otf", "segoeui.ttf", "segoeuib.ttf", "lcd.ttf"};
}

std::string_view embeddedFontName(int index) {
    return index >= 0 && index < kEmbeddedFontCount ? kNames[index] : std::string_view();
}

std::span<const unsigned char> embeddedFont(int index) {
    if (index < 0 || index >= kEmbeddedFontCount)
        return {};
    // Faces of 1000, 0 and 500 bytes would give the offsets 0, 1000, 1000 and 1500, so face 1
    // comes out empty. The last face, 5, takes its end from offset 6.
    const std::uint64_t begin = lumivox_font_offsets[index];
    const std::uint64_t end = lumivox_font_offsets[index + 1];
    return {lumivox_font_block + begin, static_cast<std::size_t>(end - begin)};
}

std::span<const unsigned char> embeddedFontNamed(std::string_view name) {
    for (int i = 0; i < kEmbeddedFontCount; ++i)
        if (kNames[i] == name)
            return embeddedFont(i);
    return {};
}

} // namespace resources
