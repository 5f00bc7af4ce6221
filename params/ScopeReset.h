#pragma once
// Resetting a save scope or a page to one of its stored values.

class ParSet;

/// Restores every parameter of `scope` that is reset by scopes with `mode`
/// (0 reset action, 1 factory default before a load, 4 application start; 3 and
/// 4 become 1 for parameters no settings file holds), re-spreads the crossovers
/// the scope covers, requests the AGC restart where its table says, and runs
/// the passes around it when `pre` and `post` are set. A scope without a range
/// restores nothing, re-spreads nothing and requests nothing.
void resetScope(ParSet& set, int scope, int mode, bool pre, bool post);
