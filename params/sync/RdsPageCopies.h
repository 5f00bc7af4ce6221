#pragma once
// What the settings-to-encoder pass last handed to the RDS encoder, per
// element of the RDS pages (by its position in the stretch). A setting is
// pushed again only when its element's value differs from its copy, so an
// unchanged setting never restarts an encoder slot; the copies also give the
// values back to the pages. Written and read only by the passes (under the
// parameter set's lock).

#include <cmath>
#include <string>
#include <vector>

struct RdsPageCopies {
    explicit RdsPageCopies(std::size_t elements) : numbers(elements, NAN), texts(elements) {}

    /// The number last pushed for the element at `position`; NaN: none yet.
    std::vector<double> numbers;
    /// The text last pushed (valid while `textSet` says so).
    std::vector<std::string> texts;
    std::vector<bool> textSet = std::vector<bool>(texts.size(), false);

    /// The PIN word last pushed (-1: none sent).
    int pin = -1;
};
