// The text-field widths of the whole parameter set. A built set waits with
// them until its texts are final; asked for, each is the width a pass over
// every parameter at that moment gives, as when every new text worked it out
// at once.
#include "params/LanguageTable.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamTextfield.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<int> fieldWidths(ParSet& set) {
    std::vector<int> widths;
    for (Param* p : set.ordered())
        if (auto* field = dynamic_cast<ParamTextfield*>(p))
            widths.push_back(field->getFieldWidth());
    return widths;
}

TEST(TextWidthsTest, AWidthAskedForIsTheOneAPassOverTheWholeSetGives) {
    paramtest::InstanceSet built;
    const std::vector<int> asked = fieldWidths(*built.set);
    ASSERT_GT(asked.size(), 500u);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), -1), 0); // none left unworked
    // The standard texts once more, every width at once.
    loadLanguage(*built.set, nullptr, nullptr);
    EXPECT_EQ(fieldWidths(*built.set), asked);
}

} // namespace
