// The parameter set's own constructor: it builds the whole tree with the
// definition builders, in tree order, through one order counter and one
// section record.

#include "params/ParSet.h"

#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionBuilders.h"
#include "params/definitions/ParSetDefinitionTarget.h"

namespace {

// Until the window and the processing instance provide them, zoom and
// compactness are applied by the window when it opens, and the listener and
// codec calls do nothing.
class DefaultConfigurationHooks : public ConfigurationHooks {};
class DefaultInputOutputHooks : public InputOutputHooks {};

} // namespace

ParSet::ParSet(Common* instance_, Model* model_) : model(model_), instance(instance_) {
    prepare();
    int counter = 0;
    ParSetDefinitionTarget target(*this);
    // Factory defaults: the values a freshly constructed processing instance
    // holds (no settings file has been read yet).
    const ConfigurationDefaults configuration;
    const InputOutputDefaults io;
    DefinitionContext context(target, counter, configuration);
    context.userLevel = userLevel;
    context.numberOverrides = &io.numbers;
    context.textOverrides = &io.texts;
    DefaultConfigurationHooks configurationHooks;
    DefaultInputOutputHooks ioHooks;
    DiscoveryState discovery;
    defineConfigurationAndInputOutput(context, configurationHooks, io, ioHooks, discovery);
    settingsEnd = counter;
}
