#pragma once
// Where a saved value lives in the processing instance: one accessor pair
// that serves both settings passes. The pass to the records calls `set` with
// the parameter's number, the pass back takes `get`. A definition row carries
// its pair (DefinitionRow::boundTo) and every element built from the row
// keeps a copy, so a pass reaches an element's record without a table.
//
// The accessors are captureless lambdas naming the field (see
// LUMIVOX_STAGED_FIELD in params/sync/SettingBindings.h); they run where the
// passes run, under ParSet::settingsLock, and write the staged settings or
// an atomic of the instance only.

class Common;
struct ProcessingSettings;

struct RecordBinding {
    double (*get)(const Common&, const ProcessingSettings&) = nullptr;
    void (*set)(Common&, ProcessingSettings&, double) = nullptr;

    constexpr explicit operator bool() const { return get != nullptr && set != nullptr; }
};
