/*
 * Reads and writes parameters as plain numbers or texts by switching on valueKind and casting to
 * the matching ValueParam. Reads take value 5, the current one, and writes go through setValue,
 * whose result is passed on. A null parameter or an unsuitable kind is not an error: it yields
 * false, the fallback or an empty text.
 */
#include "params/ParamValues.h"

#include <cmath>

#include "params/ValueParam.h"

namespace {

/// `p` as the value parameter its value kind names.
template <typename T> ValueParam<T>* as(Param* p) {
    // The cast is unchecked, so valueKind must agree with the parameter's real class.
    return static_cast<ValueParam<T>*>(p);
}

} // namespace

bool paramNumber(Param* p, double& value) {
    if (p == nullptr)
        return false;
    switch (p->valueKind) {
    case ValueKind::Float:
        value = as<float>(p)->getValue(5);
        return true;
    case ValueKind::Int:
        value = as<int>(p)->getValue(5);
        return true;
    case ValueKind::Bool:
        value = as<bool>(p)->getValue(5) ? 1.0 : 0.0;
        return true;
    case ValueKind::LongLong:
        value = static_cast<double>(as<long long>(p)->getValue(5));
        return true;
    case ValueKind::Text:
    case ValueKind::Other:
        break;
    }
    return false;
}

double paramNumberOr(Param* p, double fallback) {
    double v = fallback;
    return paramNumber(p, v) ? v : fallback;
}

bool setParamNumber(Param* p, double value) {
    if (p == nullptr)
        return false;
    switch (p->valueKind) {
    case ValueKind::Float:
        return as<float>(p)->setValue(static_cast<float>(value));
    case ValueKind::Int:
        // Halves round away from zero: 2.5 sets 3 and -2.5 sets -3.
        return as<int>(p)->setValue(static_cast<int>(std::lround(value)));
    case ValueKind::Bool:
        return as<bool>(p)->setValue(value != 0.0);
    case ValueKind::LongLong:
        return as<long long>(p)->setValue(std::llround(value));
    case ValueKind::Text:
    case ValueKind::Other:
        break;
    }
    return false;
}

std::string paramText(Param* p) {
    if (p == nullptr || p->valueKind != ValueKind::Text)
        return {};
    // The text is copied into the returned string, so the result does not depend on the
    // parameter's own storage.
    char* text = as<char*>(p)->getValue(5);
    return text != nullptr ? text : "";
}

bool setParamText(Param* p, const char* text) {
    if (p == nullptr || p->valueKind != ValueKind::Text)
        return false;
    return as<char*>(p)->setValue(const_cast<char*>(text != nullptr ? text : ""));
}

bool paramAvailableAndOn(Param* p) { return p != nullptr && p->available && paramNumberOr(p, 0.0) != 0.0; }
