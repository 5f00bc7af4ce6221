#!/usr/bin/env python3
"""scripts/check-wiring on small source trees of its own: a tree whose every
watched field is fed and read passes, a field planted read-only or
write-only fails it by name, the allow-list lets a listed field pass, and
each way of writing a field counts as a write. Then on a copy of the
product's own tree with its allow-list: the copy passes, and a field planted
in the sound-card state or the chain switches that the processing reads and
nothing feeds fails it."""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "check-wiring")
PRODUCT_FOLDERS = ["platform", "resources", "dsp", "audio_io", "codec", "engine", "params",
                   "app", "gui", "web"]

SWITCHES = """\
#pragma once
#define LUMIVOX_CHAIN_SWITCHES(X) \\
    X(bool, useA, false)          \\
    X(float, gainB, 1.0f){extra}
struct ChainSwitches {{
#define F(type, name, initial) type name = initial;
    LUMIVOX_CHAIN_SWITCHES(F)
#undef F
}};
"""

DERIVE = """\
#include "engine/chain/ChainSwitches.h"
ChainSwitches derive(bool on) {{
    ChainSwitches sw;
    sw.useA = on; // a comment naming sw.useC = true is no write
    sw.gainB = on ? 2.0f : 1.0f;
    const char* text = "sw.useC = 1";
{extra}    return sw;
}}
"""

STAGE = """\
#include "engine/chain/ChainSwitches.h"
float stage(const ChainSwitches& sw, float x) {{
    if (sw.useA)
        x *= sw.gainB;
{extra}    return x;
}}
"""

BLOCK = """\
#pragma once
#include <atomic>
struct BlockSettings {{
    float level = 1.0f;
    int table[4] = {{}};
    std::atomic<int> mode{{0}};
{extra}}};
class Block {{
public:
    explicit Block(BlockSettings* s) : settings_(s) {{}}
    float run(float x) const {{ return x * settings_->level + settings_->table[0] + settings_->mode.load(); }}
private:
    BlockSettings* settings_;
}};
"""

ROWS = """\
#include "dsp/Block.h"
#define BINDING(ident, expr) set(ident, [](BlockSettings& s, double v) {{ store(s.expr, v); }})
#define ROW BINDING
void rows() {{
    ROW(1, level);
{extra}}}
void defaults(BlockSettings& s) {{
    std::fill(std::begin(s.table), std::end(s.table), 0);
    s.mode.store(1);
}}
"""


class Tree:
    """A source tree for the check, written into a temporary folder."""

    def __init__(self, **extra):
        self.dir = tempfile.TemporaryDirectory()
        self.extra = extra

    def write(self, path, text):
        full = os.path.join(self.dir.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def build(self):
        e = self.extra
        self.write("engine/chain/ChainSwitches.h", SWITCHES.format(extra=e.get("switches", "")))
        self.write("engine/Derive.cpp", DERIVE.format(extra=e.get("derive", "")))
        self.write("engine/Stage.cpp", STAGE.format(extra=e.get("stage", "")))
        self.write("dsp/Block.h", BLOCK.format(extra=e.get("block", "")))
        self.write("params/Rows.cpp", ROWS.format(extra=e.get("rows", "")))
        for path, text in e.get("files", {}).items():
            self.write(path, textwrap.dedent(text))
        self.write("scripts/check-wiring.allow", e.get("allow", ""))
        return self

    def check(self):
        r = subprocess.run([sys.executable, SCRIPT, "--root", self.dir.name],
                           capture_output=True, text=True, timeout=60)
        self.dir.cleanup()
        return r.returncode, r.stdout + r.stderr


class CheckWiringTest(unittest.TestCase):
    def test_a_tree_with_every_field_fed_and_read_passes(self):
        code, out = Tree().build().check()
        self.assertEqual(code, 0, out)
        self.assertIn("fields of 2 records checked", out)

    def test_a_planted_read_only_switch_fails_by_name(self):
        tree = Tree(switches=" \\\n    X(bool, useC, false)", stage="    if (sw.useC) x = 0;\n")
        code, out = tree.build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("ChainSwitches.useC read but never written", out)
        self.assertIn("engine/Stage.cpp", out)

    def test_a_planted_write_only_setting_fails_by_name(self):
        tree = Tree(block="    float spare = 0.0f;\n", rows="    ROW(2, spare);\n")
        code, out = tree.build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("BlockSettings.spare written but never read", out)

    def test_a_write_in_the_tests_does_not_feed_a_field(self):
        tree = Tree(switches=" \\\n    X(bool, useC, false)", stage="    if (sw.useC) x = 0;\n",
                    files={"tests/engine/StageTest.cpp": "void t(ChainSwitches& sw) { sw.useC = true; }\n"})
        code, out = tree.build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("ChainSwitches.useC read but never written", out)

    def test_the_allow_list_lets_listed_fields_pass(self):
        plant = dict(switches=" \\\n    X(bool, useC, false) \\\n    X(bool, useD, false)",
                     stage="    if (sw.useC || sw.useD) x = 0;\n")
        code, out = Tree(**plant, allow="ChainSwitches.useC  no page sets it yet\n").build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("ChainSwitches.useD", out)
        self.assertNotIn("ChainSwitches.useC read", out)
        code, out = Tree(**plant, allow="ChainSwitches.useC,useD  no page sets them yet\n").build().check()
        self.assertEqual(code, 0, out)
        self.assertIn("2 fields pass by 1 entries", out)

    def test_an_entry_without_its_reason_fails(self):
        code, out = Tree(allow="ChainSwitches.useA\n").build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("an entry is", out)

    def test_each_way_of_writing_counts_as_a_write(self):
        # A field the stage reads, written in one way only.
        cases = {
            "assignment": "    sw.useC = true;\n",
            "compound assignment": "    sw.useC |= true;\n",
            "increment": "    ++sw.useC;\n",
            "designated initialiser": "    ChainSwitches other{.useC = true};\n",
            "address taken": "    bool* p = &sw.useC;\n",
            "member pointer": "    auto p = &ChainSwitches::useC;\n",
        }
        for name, derive in cases.items():
            with self.subTest(name):
                tree = Tree(switches=" \\\n    X(bool, useC, false)", derive=derive,
                            stage="    if (sw.useC) x = 0;\n")
                code, out = tree.build().check()
                self.assertEqual(code, 0, out)
        # Settings fields: an array filled through a call, an atomic stored,
        # a binding macro's alias and a field reached by its offset.
        block = "    float curve[8] = {};\n    std::atomic<bool> held{false};\n    int count = 0;\n" \
                "    int spare = 0;\n"
        rows = "    std::fill(std::begin(s2.curve), std::end(s2.curve), 1.0f);\n" \
               "    s2.held.store(true);\n    ROW(3, count);\n" \
               "    auto at = offsetof(BlockSettings, spare);\n"
        reads = {"files": {"dsp/Block.cpp": """\
            #include "dsp/Block.h"
            float read(const BlockSettings& s) {
                return s.curve[1] + s.held.load() + s.count + s.spare;
            }
            """}}
        code, out = Tree(block=block, rows=rows, **reads).build().check()
        self.assertEqual(code, 0, out)


class ProductTreeTest(unittest.TestCase):
    """The product's own folders and allow-list, copied, with fields planted."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        for folder in PRODUCT_FOLDERS:
            shutil.copytree(os.path.join(SOURCE, folder), os.path.join(self.dir.name, folder),
                            ignore=shutil.ignore_patterns("*.o", "__pycache__"))
        os.makedirs(os.path.join(self.dir.name, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts", "check-wiring.allow"),
                    os.path.join(self.dir.name, "scripts"))

    def plant(self, path, anchor, text, after=True):
        """Puts `text` after (or before) the first `anchor` in the copy's `path`."""
        full = os.path.join(self.dir.name, path)
        with open(full, encoding="utf-8") as f:
            code = f.read()
        at = code.find(anchor)
        self.assertGreaterEqual(at, 0, f"{anchor!r} not in {path}")
        at = at + len(anchor) if after else at
        with open(full, "w", encoding="utf-8") as f:
            f.write(code[:at] + text + code[at:])

    def check(self):
        r = subprocess.run([sys.executable, SCRIPT, "--root", self.dir.name],
                           capture_output=True, text=True, timeout=120)
        return r.returncode, r.stdout + r.stderr

    def test_the_product_tree_passes_and_a_planted_read_only_field_fails_it(self):
        code, out = self.check()
        self.assertEqual(code, 0, out)
        # A sound-card setting the processing thread reads and nothing sets,
        # and a chain switch a stage reads and no derivation writes.
        self.plant("audio_io/SCInstance.h", "std::atomic<bool> ioFrozen{false};",
                   "\n    std::atomic<bool> plantedInputMute{false};")
        self.plant("audio_io/SCProcessingThread.cpp", "void scProcessingStep(SCManager& m) {",
                   "bool plantedRead(SCInstanceState& st) { return st.plantedInputMute.load(); }\n\n",
                   after=False)
        self.plant("engine/chain/ChainSwitches.h", "X(bool, stereoHalve, false)",
                   " X(bool, plantedStageOn, false)")
        self.plant("engine/ProcessingChainFinal.cpp", "if (sw.stereoHalve",
                   "if (sw.plantedStageOn) {}\n        ", after=False)
        code, out = self.check()
        self.assertEqual(code, 1, out)
        self.assertIn("SCInstanceState.plantedInputMute read but never written", out)
        self.assertIn("ChainSwitches.plantedStageOn read but never written", out)
        self.assertIn("engine/ProcessingChainFinal.cpp", out)


if __name__ == "__main__":
    unittest.main()
