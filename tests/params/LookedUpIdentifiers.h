#pragma once
// The identifiers that the Model and the parameter set look up by name,
// tagged with the group whose builder defines each.

/// Expects every looked-up identifier of `group` (1 .. 9) to name an element
/// of the default tree inside that group's stretch. Each group's tests call
/// it once the group's builder defines its rows. It also checks the sections
/// and keys the conversion rows of the settings loader read for that group.
void expectGroupResolves(int group);
