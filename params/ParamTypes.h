#pragma once
// Type codes of the parameter classes and the widget kinds of the web interface.

#include <cstdint>

/// The type code names a parameter's concrete class (0 .. 52).
enum ParamType : std::int32_t {
    TYPE_DUMMY = 0,
    TYPE_EMPTY = 1,
    TYPE_BOOL = 2,
    TYPE_FLOAT = 3,
    TYPE_FLOATDB = 4,
    TYPE_FLOATINVDISP = 5,
    TYPE_FLOATREV = 6,
    TYPE_TILT = 7,
    TYPE_INT = 8,
    TYPE_HEX = 9,
    TYPE_DEC = 10,
    TYPE_ENUM = 11,
    TYPE_ENUMACTION = 12,
    TYPE_ENUMACTION2 = 13,
    TYPE_SUBLEVEL = 14,
    TYPE_STRING = 15,
    TYPE_PEQ = 16,
    TYPE_DISPLAYONE = 17,
    TYPE_DISPLAYTWO = 18,
    TYPE_DISPLAYDBS = 19,
    TYPE_WAVE = 20,
    TYPE_DCWAVE = 21,
    TYPE_MPX = 22,
    TYPE_PHASEROTATOR = 23,
    TYPE_AZIMUTH = 24,
    TYPE_MBBANDS = 25,
    TYPE_BS412 = 26,
    TYPE_RDS = 27,
    TYPE_ASIOBUFFERINFO = 28,
    TYPE_BUTTON = 29,
    TYPE_FMHISS = 30,
    TYPE_RESAMPLE = 31,
    TYPE_WARNING = 32,
    TYPE_WARNINGMINI = 33,
    TYPE_QUESTION = 34,
    TYPE_BANDPASSMINI = 35,
    TYPE_FMMINI = 36,
    TYPE_QUALITYLATENCYMINI = 37,
    TYPE_SOUNDCARDMINI = 38,
    TYPE_HR = 39,
    TYPE_BR = 40,
    TYPE_BEGIN = 41,
    TYPE_COPY = 42,
    TYPE_BOTTOMSWITCH = 43,
    TYPE_RF = 44,
    TYPE_DISPLAYTEXT = 45,
    TYPE_PRECLIP = 46,
    TYPE_SPECTRUM = 47,
    TYPE_KORVANKOEKERROR = 48,
    TYPE_QDRLRECEIVER = 49,
    TYPE_GONIO = 50,
    TYPE_LINK = 51,
    TYPE_LISTMANAGER = 52,
};

/// Number of type codes; a code of this or above prints "UNKNOWN".
inline constexpr int kParamTypeCount = 53;

/// Widget kinds of the web interface's widget-type enumeration (0 .. 26).
enum WidgetKind : std::int32_t {
    WIDGET_OMITTED = 0,
    WIDGET_WAVE = 1,
    WIDGET_MPX = 2,
    WIDGET_RF = 3,
    WIDGET_PEQ = 4,
    WIDGET_DISPLAYONE = 5,
    WIDGET_DISPLAYTWO = 6,
    WIDGET_SLIDER = 7,
    WIDGET_BOOL_CHECK = 8,
    WIDGET_HEX = 9,
    WIDGET_DEC = 10,
    WIDGET_STRING = 11,
    WIDGET_ENUM = 12,
    WIDGET_BOOL_SWITCH = 13,
    WIDGET_ENUMACTION2 = 14,
    WIDGET_MBBANDS = 15,
    WIDGET_BUTTON = 16,
    WIDGET_SPECTRUM = 17,
    WIDGET_ENUMACTION2A = 18,
    WIDGET_KORVANKOEKERROR = 19,
    WIDGET_QUADRELRECEIVER = 20,
    WIDGET_HEADER = 21,
    WIDGET_DISPLAYDBS = 22,
    WIDGET_LINK = 23,
    WIDGET_BOOL_STATUS = 24,
    WIDGET_LISTMANAGER = 25,
    WIDGET_DCWAVE = 26,
};

/// The type-name text of a type code ("TYPE_BOOL"); "UNKNOWN" for 53 and above
/// (and for negative codes).
const char* paramTypeName(int type);

/// The widget kind of the type-code table for a parameter of `type` and `id`.
int baseWidgetKind(int type, int id);

/// A layout lock ("LOCK_..."): a number the page passes read, never a
/// control of a page.
bool isLayoutLock(int id);
