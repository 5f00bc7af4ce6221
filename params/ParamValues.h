#pragma once
// Reading and setting a parameter's value as a number or a text, whatever its
// value class. The synchronisation code, the loader's conversions and the
// parameter set's services use these where a Part names a parameter by its
// identifier and not by its class.

#include <string>

class Param;

/// The current value as a number (switches 0 or 1); false when `p` is null or
/// holds no number.
bool paramNumber(Param* p, double& value);
/// The current value as a number, `fallback` when there is none.
double paramNumberOr(Param* p, double fallback);
/// Sets the value from a number through setValue; true when it changed.
bool setParamNumber(Param* p, double value);
/// The current value of a text parameter ("" for others).
std::string paramText(Param* p);
/// Sets the value of a text parameter through setValue; true when it changed.
bool setParamText(Param* p, const char* text);
/// A switch that is available and on.
bool paramAvailableAndOn(Param* p);
