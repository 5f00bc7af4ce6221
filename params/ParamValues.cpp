#include "params/ParamValues.h"

#include <cmath>

#include "params/PString.h"
#include "params/ValueParam.h"

bool paramNumber(Param* p, double& value) {
    if (auto* f = dynamic_cast<ValueParam<float>*>(p)) {
        value = f->getValue(5);
        return true;
    }
    if (auto* i = dynamic_cast<ValueParam<int>*>(p)) {
        value = i->getValue(5);
        return true;
    }
    if (auto* b = dynamic_cast<ValueParam<bool>*>(p)) {
        value = b->getValue(5) ? 1.0 : 0.0;
        return true;
    }
    if (auto* l = dynamic_cast<ValueParam<long long>*>(p)) {
        value = static_cast<double>(l->getValue(5));
        return true;
    }
    return false;
}

double paramNumberOr(Param* p, double fallback) {
    double v = fallback;
    return paramNumber(p, v) ? v : fallback;
}

bool setParamNumber(Param* p, double value) {
    if (auto* f = dynamic_cast<ValueParam<float>*>(p))
        return f->setValue(static_cast<float>(value));
    if (auto* i = dynamic_cast<ValueParam<int>*>(p))
        return i->setValue(static_cast<int>(std::lround(value)));
    if (auto* b = dynamic_cast<ValueParam<bool>*>(p))
        return b->setValue(value != 0.0);
    if (auto* l = dynamic_cast<ValueParam<long long>*>(p))
        return l->setValue(std::llround(value));
    return false;
}

std::string paramText(Param* p) {
    if (auto* s = dynamic_cast<ValueParam<char*>*>(p))
        return s->getValue(5) != nullptr ? s->getValue(5) : "";
    return {};
}

bool setParamText(Param* p, const char* text) {
    if (auto* s = dynamic_cast<ValueParam<char*>*>(p))
        return s->setValue(const_cast<char*>(text != nullptr ? text : ""));
    return false;
}

bool paramAvailableAndOn(Param* p) { return p != nullptr && p->available && paramNumberOr(p, 0.0) != 0.0; }
