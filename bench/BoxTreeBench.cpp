// The box tree at interface scale: 8,000 leaves in rows and columns.
// One frame after a single leaf changed is compared with a full layout and
// paint of the same tree, and one pointer-move dispatch with a walk that
// visits every box (counters "ratio").

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "gui/Box.h"
#include "gui/DrawBuffer.h"
#include "gui/OrderedMultiBox.h"

namespace {

using namespace gui;
using Clock = std::chrono::steady_clock;

struct LeafTree {
    EventWindow window;
    RootBox root{&window};
    OrderedMultiBox top{1};
    std::vector<std::unique_ptr<OrderedMultiBox>> containers;
    std::vector<std::unique_ptr<Box>> leaves;
    std::vector<std::unique_ptr<ControlFunction<Box>>> handlers;
    DrawBuffer buffer;

    // 20 bands of 20 rows of 20 leaves, 4 x 4 pixels each.
    LeafTree() {
        root.setBackgroundColour(0xFF000000);
        root.addChild(&top);
        for (int band = 0; band < 20; ++band) {
            containers.push_back(std::make_unique<OrderedMultiBox>(1));
            OrderedMultiBox* column = containers.back().get();
            top.addChild(column);
            for (int r = 0; r < 20; ++r) {
                containers.push_back(std::make_unique<OrderedMultiBox>(0));
                OrderedMultiBox* row = containers.back().get();
                column->addChild(row);
                for (int i = 0; i < 20; ++i) {
                    leaves.push_back(std::make_unique<Box>());
                    Box* leaf = leaves.back().get();
                    leaf->setPreferredSize(0, 4);
                    leaf->setPreferredSize(1, 4);
                    leaf->setBackgroundColour(0xFF202020 + static_cast<ARGB>(i));
                    row->addChild(leaf);
                }
            }
        }
        buffer.allocate(Dim(100, 1700));
        frame(Dim(100, 1700));
    }

    void frame(const Dim& size) {
        root.layout(size);
        top.layout(size);
        root.paint(buffer);
    }

    static std::size_t walk(const Box& b) {
        std::size_t n = 1;
        for (const Box* c : b.childBoxes())
            n += walk(*c);
        return n;
    }
};

void BM_BoxTreeOneLeafFrame(benchmark::State& state) {
    LeafTree tree;
    Box& leaf = *tree.leaves[4321];
    double partial = 0.0, full = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        leaf.setPreferredSize(0, (n & 1) != 0 ? 4 : 3); // a text that changed its width
        tree.frame(Dim(100, 1700));
        const auto t1 = Clock::now();
        state.PauseTiming();
        const auto t2 = Clock::now();
        // Every box re-sized and painted, twice, back to the leaf frame's size.
        tree.frame(Dim(99, 1700));
        tree.frame(Dim(100, 1700));
        const auto t3 = Clock::now();
        state.ResumeTiming();
        partial += std::chrono::duration<double>(t1 - t0).count();
        full += std::chrono::duration<double>(t3 - t2).count() / 2.0;
        ++n;
    }
    state.counters["ratio"] = full > 0.0 ? partial / full : 0.0;
    state.counters["leaf_frame_us"] = n > 0 ? partial / static_cast<double>(n) * 1e6 : 0.0;
}
BENCHMARK(BM_BoxTreeOneLeafFrame)->Iterations(200);

void BM_BoxTreePointerMove(benchmark::State& state) {
    LeafTree tree;
    // A few hover widgets in one band; the other bands handle nothing.
    for (int i = 0; i < 20; ++i) {
        Box* leaf = tree.leaves[static_cast<std::size_t>(i * 7)].get();
        tree.handlers.push_back(std::make_unique<ControlFunction<Box>>(leaf, &Box::updateHover));
        leaf->setHandler(EventKind::PointerMove, tree.handlers.back().get());
    }
    inputState().pointerPos = Loc(5, 2);
    double dispatch = 0.0, walked = 0.0;
    std::size_t boxes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(tree.window.deliver(tree.root, EventKind::PointerMove));
        const auto t1 = Clock::now();
        boxes = LeafTree::walk(tree.root);
        benchmark::DoNotOptimize(boxes);
        const auto t2 = Clock::now();
        dispatch += std::chrono::duration<double>(t1 - t0).count();
        walked += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = walked > 0.0 ? dispatch / walked : 0.0;
    state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_BoxTreePointerMove);

} // namespace
