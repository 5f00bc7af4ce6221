/*
 * Links a widget and a parameter through raw pointers held on both sides, which the constructor
 * sets up and the destructor withdraws. A sync brings the parameter's view-0 state into the
 * widget. The shown flag feeds a count kept in the parameter, so the destructor settles that as
 * well.
 */
#include "params/ParamControlBase.h"

#include "params/HelpTextTable.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamWidget.h"
#include "params/ProcessingHooks.h"

ParamControlBase::ParamControlBase(Param* param_, ParamWidget* widget_, Param* linkedParam_)
    : widget(widget_), param(param_), linkedParam(linkedParam_) {
    helpAction = ParamCallback{param, &Param::showHelp};
    param->addControl(this);
    if (linkedParam != nullptr)
        linkedParam->addDependent(this);
    if (widget != nullptr)
        widget->binding = this;
}

ParamControlBase::~ParamControlBase() {
    if (param != nullptr) {
        if (shown)
            --param->shownControlCount;
        param->removeControl(this);
    }
    // With both pointers on the same parameter, removeControl above has already dropped the
    // dependents entry.
    if (linkedParam != nullptr && linkedParam != param)
        linkedParam->removeDependent(this);
    // A binding built later for the same widget has replaced this pointer and must keep it.
    if (widget != nullptr && widget->binding == this)
        widget->binding = nullptr;
}

void ParamControlBase::syncWidget() {
    if (param == nullptr)
        return;
    if (!param->hooks().redrawQueueDrainedOnce()) {
        // The full refresh below covers every pending view-0 change.
        takeViewFlag(param->visibilityChanged, 0);
        takeViewFlag(param->stateChanged, 0);
        param->takeOptionsChanged(0);
        param->takeChanged(0);
        param->takeEditableChanged(0);
        if (linkedParam != nullptr)
            takeViewFlag(linkedParam->stateChanged, 0);
    }
    if (widget != nullptr) {
        widget->setVisible(param->isVisibleInView(0));
        widget->refreshOptions();
        widget->refreshValue();
        widget->refreshState();
        widget->setEnabled(param->isEditableInView(0));
    }
    // The linked parameter has one flag for view 0, not one per binding: whichever binding takes
    // it must refresh all dependents, since the others will find it cleared.
    if (linkedParam != nullptr && takeViewFlag(linkedParam->stateChanged, 0))
        for (ParamControlBase* dependent : linkedParam->dependents)
            if (dependent->widget != nullptr)
                dependent->widget->refreshState();
    synced = true;
}

void ParamControlBase::setShown(bool value) {
    // Counting changes alone keeps a binding's share at 0 or 1, however often this is called.
    if (shown == value)
        return;
    shown = value;
    if (param != nullptr)
        param->shownControlCount += value ? 1 : -1;
}

void ParamControlBase::attachHelp(ParamWidget* box, const HelpTextTable& table) {
    if (box == nullptr || param == nullptr || param->id < 1 || param->id > kMaxParamId)
        return;
    if (!table.hasText(param->id))
        return;
    const ParamCallback action = helpAction;
    box->addContextMenuEntry(5, [action] { action(); });
}
