#pragma once
// The update driver: the first step of every parameter-set update. After a
// settings file or preset was loaded it puts the deprecated settings that the
// loaded state does not use back to their factory defaults and tells the
// operator so; when it reset anything it runs the commit sequence (dependents,
// parameters to settings, AGC seeding, schedule, publish) itself, so that the
// processing takes the reset values in the same update.
//
// Threads: whoever updates the set (the Model's update), under
// ParSet::settingsLock. Takes no lock of its own.

#include <functional>

class ParSet;

/// Runs the clean-up of a pending load and, when it reset at least one
/// parameter, `commit`. True exactly when it ran `commit`. An element
/// position beyond the tree (a cleanupCount out of step) throws
/// std::out_of_range after the elements before it were visited.
bool updateFromParams(ParSet& set, const std::function<void()>& commit);

/// Holds ParSet::updating raised for its lifetime: the settings loader waits
/// while it is set, so it is lowered on every way out, a throw included.
class UpdatingScope {
public:
    explicit UpdatingScope(ParSet& set);
    ~UpdatingScope();
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    ParSet& set_;
};
