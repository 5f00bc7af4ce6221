#pragma once
// The binding that ties one widget to one parameter.
//
// Built by the interface while it constructs its widgets (main thread); it
// registers itself with the parameter and the widget and lives as long as the
// widget. The parameter keeps raw pointers to its bindings: the binding takes
// itself out of the parameter's lists when it goes, and a parameter that goes
// first clears the binding's pointers to it.

class HelpTextTable;
class Param;
class ParamWidget;

/// A callable {object, member function}: the widget callback form.
struct ParamCallback {
    Param* object = nullptr;
    bool (Param::*function)() = nullptr;
    bool operator()() const { return object != nullptr && function != nullptr && (object->*function)(); }
};

class ParamControlBase {
public:
    /// Registers the binding in `param`'s controls and dependents, in
    /// `linkedParam`'s dependents when given, and in the widget.
    ParamControlBase(Param* param, ParamWidget* widget, Param* linkedParam = nullptr);
    /// Withdraws the binding from its parameter's lists and from the widget,
    /// so that no refresh reaches a widget that is gone.
    virtual ~ParamControlBase();
    ParamControlBase(const ParamControlBase&) = delete;
    ParamControlBase& operator=(const ParamControlBase&) = delete;

    /// The bound parameter.
    virtual Param* getParam() { return param; }

    /// Brings the widget in line with the parameter (main thread).
    void syncWidget();
    /// Counts the widget in the parameter's shownControlCount while shown.
    void setShown(bool shown);
    /// Adds the help entry (context-menu entry 5) to `box` when the parameter's
    /// id is 1 .. 14,502 and `table` (the process-wide help texts) has a text for it.
    void attachHelp(ParamWidget* box, const HelpTextTable& table);

    ParamWidget* widget;
    Param* param;
    Param* linkedParam;
    bool shown = false;
    ParamCallback helpAction;
    bool synced = false;
};
