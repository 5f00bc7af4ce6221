/*
 * Sets up, fills and tears down the parameter set. The constructor clears the tables and then runs
 * the builder, which hands over parameters through registerParam; that keeps tree order in one
 * list and a lookup by id beside it. Destruction deletes through the list alone.
 */
#include "params/ParSet.h"

#include "params/definitions/ListActions.h"

#include "params/sync/VisibilityPass.h"

#include "params/definitions/InputOutputDefinitions.h"

#include <cstring>

#include "params/InstanceDisplaySources.h"
#include "params/Param.h"
#include "params/ParamTypes.h"
#include "params/sync/SyncState.h"

namespace {
constexpr int kScratchTexts = 8;
} // namespace

void ParSet::prepare() {
    viewText_ = std::make_unique<ViewTextBuffer>();
    noiseProfiles_ = std::make_unique<NoiseProfileStore>();
    std::memset(viewText_->bytes, 0, sizeof(viewText_->bytes));
    scratch_ = std::make_unique<char[]>(static_cast<std::size_t>(kScratchTexts) * kViewSliceBytes);
    std::memset(scratch_.get(), 0, static_cast<std::size_t>(kScratchTexts) * kViewSliceBytes);
    for (int i = 0; i < kParamIdCount; ++i) {
        orderOf_[i] = -1;
        paramById_[i] = nullptr;
    }
    for (int v = 0; v < kViewCount; ++v) {
        viewMasks[v] = 0xFFFFFFFFu;
        editMasks[v] = 0xFFFFFFFFu;
    }
    // The settings only the main window edits stay read-only in the browser
    // and remote views, whatever the visibility pass recomputes.
    for (int v = kFirstBrowserView; v < kViewCount; ++v)
        editMasks[v] &= ~kMainWindowEditCategory;
}

ParSet::ParSet(Common* instance_, ParamOwner* model_, const TreeBuilder& builder)
    : model(model_), instance(instance_) {
    // Must come before the builder: registerParam relies on the cleared id table, and textBuffer
    // on the allocated buffer.
    prepare();
    int counter = 0;
    if (builder)
        builder(*this, counter);
}

ParSet::~ParSet() {
    // Runs while the text buffer and option lists that parameters point into still exist, as
    // members are destroyed after this body. The id table holds some of the same pointers and owns
    // none.
    for (Param*& p : ordered_) {
        delete p;
        p = nullptr;
    }
}

void ParSet::registerParam(Param* p, int& counter, const DefinedRow& row) {
    const int position = counter;
    // The update driver's clean-up visits every element before this marker.
    if (p->id == ID_BEGIN_PROCESSING_END && cleanupCount == 0)
        cleanupCount = static_cast<std::int32_t>(ordered_.size());
    ordered_.push_back(p);
    definedRows.push_back(row);
    const int pid = p->id;
    // The first parameter with an id keeps it; a later one is still listed and owned, but not
    // found by id. The unsigned cast also rules out negative ids.
    if (pid != -1 && p->type != TYPE_COPY && static_cast<unsigned>(pid) <= static_cast<unsigned>(kMaxParamId) &&
        paramById_[pid] == nullptr) {
        paramById_[pid] = p;
        orderOf_[pid] = position;
    }
    ++counter;
}

char* ParSet::scratchText() {
    char* text = scratch_.get() + static_cast<std::size_t>(scratchIndex_) * kViewSliceBytes;
    // The index wraps from 7 to 0, so the ninth call returns the first slice again.
    scratchIndex_ = (scratchIndex_ + 1) % kScratchTexts;
    return text;
}
