#!/usr/bin/env python3
"""scripts/check-wiring on small source trees of its own, each with its own
compile_commands.json: a tree whose every watched field is fed and read
passes; a field planted in each way a dead field hides fails it by its
record's name (written only by its record's defaults; dead in one record
while a namesake in another is live; read in a base class whose name does
not end in "Settings" and written nowhere; a member of Common read and never
written; a chain switch or sound-card state read and never fed); the
allow-list lets a listed field pass; each way of writing a field counts as a
write and a binding's read back to its page is no read; a record's own
comparison is no read, a call of its defaulted comparison reads every field,
an address taken for a pointer to const is a read, and a read in a template
through Record<N> is one; a read through a copy of a pointer field, a count
stepped and compared, an init parameter's value, an array field written
through a range-for's pointer and a field handed to a function's non-const
pointer (read or written as its body uses it) count as what they are; a write
in the tests feeds nothing; a block field the fed list names stays checked
when the pass's write of it is deleted (and the deletion fails by the field,
or by the record once no write is left), a fed field the list lacks fails
until --add-fed adds it, and a line naming no field fails; and a second run
takes the parses from its cache."""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "check-wiring")

SWITCHES = """\
#pragma once
#define LUMIVOX_CHAIN_SWITCHES(X) \\
    X(bool, useA, false)          \\
    X(float, gainB, 1.0f){switches}
struct ChainSwitches {{
#define F(type, name, initial) type name = initial;
    LUMIVOX_CHAIN_SWITCHES(F)
#undef F
}};
"""

# The block's settings: a base record of words the block reads, and the
# record the settings passes write.
BLOCK = """\
#pragma once
#include <array>
#include <atomic>
struct BlockWords {{
    float level = 1.0f;
{words}}};
struct BlockSettings : BlockWords {{
    int table[4] = {{}};
    std::atomic<int> mode{{0}};
{block}    void setDefaults() {{
        table[0] = 1;
{defaults}    }}
}};
struct OtherSettings {{
    float gain = 1.0f;
{other}}};
"""

COMMON = """\
#pragma once
class Common {{
public:
    int rate = 48000;
{common}    void reset() {{
        rate = 48000;
{common_reset}    }}
}};
"""

BINDINGS = """\
#pragma once
namespace bindings {
template <typename T> void store(T& field, double v) { field = static_cast<T>(v); }
template <typename T> double load(const T& field) { return static_cast<double>(field); }
} // namespace bindings
struct Binding {
    double (*get)(const BlockSettings&);
    void (*set)(BlockSettings&, double);
};
#define FIELD(expr)                                                                      \\
    Binding {                                                                            \\
        [](const BlockSettings& s) { return bindings::load(s.expr); },                   \\
            [](BlockSettings& s, double v) { bindings::store(s.expr, v); }               \\
    }
"""

ROWS = """\
#include "dsp/Block.h"
#include "engine/Common.h"
#include "engine/chain/ChainSwitches.h"
#include "params/Bindings.h"
Binding rows[] = {{FIELD(level), FIELD(table[1]){rows_table}}};
void pass(Common& c, OtherSettings& o, ChainSwitches& sw, bool on) {{
    o.gain = 2.0f;
    c.rate = 44100;
    sw.useA = on;
    sw.gainB = on ? 2.0f : 1.0f;
    BlockSettings s2;
    s2.mode.store(1);
{rows}}}
"""

STAGE = """\
#include "dsp/Block.h"
#include "engine/Common.h"
#include "engine/chain/ChainSwitches.h"
float stage(const Common& c, const BlockSettings& s, const OtherSettings& o,
            const ChainSwitches& sw, float x) {{
    if (sw.useA)
        x *= sw.gainB;
    x *= s.level + s.table[1] + s.mode.load() + o.gain + static_cast<float>(c.rate);
{stage}    return x;
}}
"""


class Tree:
    """A source tree for the check, with its compile_commands.json, written
    into a temporary folder."""

    def __init__(self, files=None, allow="", fed="", **extra):
        self.dir = tempfile.TemporaryDirectory()
        self.files = files or {}
        self.allow = allow
        self.fed = fed
        self.extra = extra

    def write(self, path, text):
        full = os.path.join(self.dir.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def build(self):
        keys = ("switches", "words", "block", "defaults", "other", "common", "common_reset",
                "rows_table", "rows", "stage")
        e = {k: self.extra.get(k, "") for k in keys}
        self.write("engine/chain/ChainSwitches.h", SWITCHES.format(**e))
        self.write("dsp/Block.h", BLOCK.format(**e))
        self.write("engine/Common.h", COMMON.format(**e))
        self.write("params/Bindings.h", BINDINGS)
        self.write("params/Rows.cpp", ROWS.format(**e))
        self.write("engine/Stage.cpp", STAGE.format(**e))
        for path, text in self.files.items():
            self.write(path, textwrap.dedent(text))
        self.write("scripts/check-wiring.allow", self.allow)
        self.write("scripts/check-wiring.fed", self.fed)
        units = []
        for dirpath, _, names in os.walk(self.dir.name):
            for n in names:
                if n.endswith(".cpp"):
                    units.append({"directory": self.dir.name, "file": os.path.join(dirpath, n),
                                  "command": f"c++ -std=c++20 -I{self.dir.name} -c "
                                             f"{os.path.join(dirpath, n)}"})
        with open(os.path.join(self.dir.name, "compile_commands.json"), "w") as f:
            json.dump(units, f)
        return self

    def run(self, *args):
        r = subprocess.run([sys.executable, SCRIPT, "--root", self.dir.name, "--build",
                            self.dir.name, "--jobs", "2", *args],
                           capture_output=True, text=True, timeout=120)
        return r.returncode, r.stdout + r.stderr

    def check(self):
        try:
            return self.run()
        finally:
            self.dir.cleanup()


class CheckWiringTest(unittest.TestCase):
    def test_a_tree_with_every_field_fed_and_read_passes(self):
        code, out = Tree().build().check()
        self.assertEqual(code, 0, out)
        # BlockWords, BlockSettings, OtherSettings, Common, ChainSwitches.
        self.assertIn("fields of 5 records checked", out)
        self.assertNotIn("parse error", out)

    def test_each_planted_dead_field_fails_by_its_record(self):
        cases = {
            # Written only by its record's defaults (an array handed to a
            # fill in setDefaults), and bound to a page, read by no block.
            "BlockSettings.flags written but never read": dict(
                block="    std::array<int, 3> flags{};\n",
                defaults="        flags.fill(0);\n",
                rows_table=", FIELD(flags[0])"),
            # Written only by its defaults and read by the block.
            "BlockSettings.curve read but never written": dict(
                block="    float curve[2];\n",
                defaults="        curve[0] = curve[1] = 0.5f;\n",
                stage="    x += s.curve[1];\n"),
            # Dead in one record while its namesake in another is live
            # (OtherSettings.gain is written and read).
            "BlockSettings.gain written but never read": dict(
                block="    float gain = 1.0f;\n", rows_table=", FIELD(gain)"),
            # Read in a base class that is not named ...Settings, written
            # nowhere.
            "BlockWords.tone read but never written": dict(
                words="    float tone = 0.0f;\n", stage="    x += s.tone;\n"),
            # A member of Common read and never written (its reset does not
            # count).
            "Common.stereoOn read but never written": dict(
                common="    bool stereoOn = false;\n", common_reset="        stereoOn = false;\n",
                stage="    if (c.stereoOn) x = 0;\n"),
            # A chain switch a stage reads and nothing derives.
            "ChainSwitches.useC read but never written": dict(
                switches=" \\\n    X(bool, useC, false)", stage="    if (sw.useC) x = 0;\n"),
        }
        for expected, plant in cases.items():
            with self.subTest(expected):
                code, out = Tree(**plant).build().check()
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                # The live namesake is not reported.
                self.assertNotIn("OtherSettings.gain", out)

    def test_a_write_in_the_tests_does_not_feed_a_field(self):
        files = {"tests/engine/StageTest.cpp": """\
            #include "engine/chain/ChainSwitches.h"
            void t(ChainSwitches& sw) { sw.useC = true; }
            """}
        tree = Tree(files=files, switches=" \\\n    X(bool, useC, false)",
                    stage="    if (sw.useC) x = 0;\n")
        code, out = tree.build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("ChainSwitches.useC read but never written", out)

    def test_the_allow_list_lets_listed_fields_pass(self):
        plant = dict(switches=" \\\n    X(bool, useC, false) \\\n    X(bool, useD, false)",
                     stage="    if (sw.useC || sw.useD) x = 0;\n")
        allow_one = "ChainSwitches.useC  no page sets it yet\n"
        code, out = Tree(**plant, allow=allow_one).build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("ChainSwitches.useD", out)
        self.assertNotIn("ChainSwitches.useC read", out)
        allow_both = "ChainSwitches.useC,useD  no page sets them\n"
        code, out = Tree(**plant, allow=allow_both).build().check()
        self.assertEqual(code, 0, out)
        self.assertIn("2 fields pass by 1 entries", out)

    def test_an_entry_without_its_reason_fails(self):
        code, out = Tree(allow="ChainSwitches.useA\n").build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("an entry is", out)

    def test_each_way_of_writing_counts_as_a_write_and_a_page_read_is_no_read(self):
        # A field the stage reads, written in one way only by the pass.
        writes = {
            "assignment": "    s2.spare = 1;\n",
            "compound assignment": "    s2.spare |= 1;\n",
            "increment": "    ++s2.spare;\n",
            "designated initialiser": "    OtherSettings o2{.gain = 1, .spare = 2};\n",
            "address taken": "    int* p = &s2.spare; (void)p;\n",
            "non-const reference": "    int& r = s2.spare; r = 1;\n",
            "output argument": "    out(s2.spare);\n",
            "member pointer": "    auto p = &BlockSettings::spare; (void)p;\n",
            "offsetof": "    auto at = __builtin_offsetof(BlockSettings, spare); (void)at;\n",
            "binding table": "",
        }
        helper = {"params/Out.h": "#pragma once\ninline void out(int& v) { v = 3; }\n"}
        for name, rows in writes.items():
            with self.subTest(name):
                record = "other" if name == "designated initialiser" else "block"
                reader = "o.spare" if record == "other" else "s.spare"
                plant = {record: "    int spare = 0;\n", "rows": rows,
                         "stage": f"    x += {reader};\n"}
                if name == "binding table":
                    plant["rows_table"] = ", FIELD(spare)"
                tree = Tree(files=helper, **plant)
                tree.build()
                with open(os.path.join(tree.dir.name, "params/Rows.cpp")) as f:
                    text = f.read()
                tree.write("params/Rows.cpp", '#include "params/Out.h"\n' + text)
                code, out = tree.check()
                self.assertEqual(code, 0, out)
        # An array field handed out as a pointer to write into (a text field
        # a pass fills through its accessor).
        files = {"params/Name.cpp": """\
            #include "dsp/Block.h"
            char* nameOf(BlockSettings& s) { return s.name; }
            """}
        code, out = Tree(files=files, block="    char name[8] = {};\n",
                         stage="    x += s.name[0];\n").build().check()
        self.assertEqual(code, 0, out)
        # An atomic exchanged by the block is read there (its old value comes
        # back), not only written.
        files = {"dsp/Take.cpp": """\
            #include "dsp/Block.h"
            int take(BlockSettings& s) { return s.flagged.exchange(0); }
            """}
        code, out = Tree(files=files, block="    std::atomic<int> flagged{0};\n",
                         rows="    s2.flagged.store(1);\n").build().check()
        self.assertEqual(code, 0, out)
        # The binding's getter reads the field back for its page: bound and
        # read by no block, it is written but never read.
        code, out = Tree(block="    int spare = 0;\n", rows_table=", FIELD(spare)").build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("BlockSettings.spare written but never read", out)

    def test_a_read_through_a_copy_or_a_used_count_is_a_read_and_an_init_parameter_a_write(self):
        # Each use is the only one of its kind for a field: the tree passes
        # when the check counts it as the comment says.
        files = {
            "engine/Held.h": """\
                #pragma once
                struct Sink { int got = 0; };
                void deliver(Sink* sink);
                struct PathsRecord {
                    char base[8] = {};
                    char upload[8] = {};
                    Sink* sink = nullptr;
                    int misses = 0;
                    int order = 2;
                    bool mode_ = false;
                    float frame[2] = {};
                    char tls[8] = {};
                    void init(bool mode) { mode_ = mode; }
                    bool mode() const { return mode_; }
                };
                // Finds the end of the text (no read of its value) and appends.
                inline void append(char* text, const char* more) {
                    int n = 0;
                    while (text[n] != '\\0')
                        ++n;
                    text[n] = more[0];
                }
                """,
            "params/HeldRows.cpp": """\
                #include <initializer_list>
                #include "engine/Held.h"
                void feed(PathsRecord& r, Sink& s) {
                    r.sink = &s;   // the pointer written
                    r.init(true);  // the mode given by the caller
                    r.order = 4;
                    r.frame[0] = 1.0f;
                    append(r.tls, "t");
                    // Array fields written through the loop's pointer.
                    for (char* text : {r.base, r.upload})
                        text[0] = 'x';
                }
                """,
            "engine/Held.cpp": """\
                #include "engine/Held.h"
                int filterOrder(const int* order) { return *order; }
                // Reads the frame and writes the result back in place.
                void submit(float* values) { values[0] = values[0] * 2.0f; }
                int run(PathsRecord& r) {
                    submit(r.frame);
                    deliver(r.sink);                 // the pointer read
                    if (++r.misses < 8)              // stepped and compared
                        return 0;
                    return r.base[0] + r.upload[1] + r.tls[0] + (r.mode() ? 1 : 0) +
                           filterOrder(&r.order);    // read through a const pointer
                }
                """}
        code, out = Tree(files=files).build().check()
        self.assertEqual(code, 0, out)
        # The same uses where the value goes nowhere: a pointer field only
        # set, a count only stepped, a mode only its reset sets, an order
        # whose address is handed out for writing, a frame handed to a
        # function that only writes into it, a text only appended to.
        dead = dict(files)
        dead["engine/Held.cpp"] = """\
            #include "engine/Held.h"
            void fill(int* order) { *order = 1; }
            void clear(float* values) { values[0] = 0.0f; }
            int run(PathsRecord& r) {
                ++r.misses;
                clear(r.frame);
                fill(&r.order);
                return r.base[0] + r.upload[1];
            }
            """
        dead["engine/Held.h"] = files["engine/Held.h"].replace(
            "void init(bool mode) { mode_ = mode; }", "void init(bool) { mode_ = false; }")
        dead["engine/Use.cpp"] = """\
            #include "engine/Held.h"
            bool on(const PathsRecord& r) { return r.mode(); }
            """
        code, out = Tree(files=dead).build().check()
        self.assertEqual(code, 1, out)
        for finding in ("PathsRecord.sink written but never read",
                        "PathsRecord.misses written but never read",
                        "PathsRecord.mode_ read but never written",
                        "PathsRecord.order written but never read",
                        "PathsRecord.frame written but never read",
                        "PathsRecord.tls written but never read"):
            self.assertIn(finding, out)

    def test_a_records_own_comparison_is_no_read_and_a_read_in_a_template_is(self):
        # Written by the pass, compared only by its record's own operator==.
        code, out = Tree(block="    int spare = 0;\n    bool operator==(const BlockSettings& o) "
                               "const { return spare == o.spare; }\n",
                         rows="    s2.spare = 1;\n").build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("BlockSettings.spare written but never read", out)
        # A defaulted comparison reads every field, the held record's too;
        # a record compared by nothing is not read by it.
        files = {
            "dsp/Key.h": """\
                #pragma once
                struct KeyInner { int depth = 0; bool operator==(const KeyInner&) const = default; };
                struct KeySettings {
                    int width = 0;
                    KeyInner inner;
                    bool operator==(const KeySettings&) const = default;
                };
                """,
            "params/KeyRows.cpp": """\
                #include "dsp/Key.h"
                void feed(KeySettings& k, int v) { k.width = v; k.inner.depth = v; }
                """,
            "dsp/Key.cpp": """\
                #include "dsp/Key.h"
                bool changed(const KeySettings& a, const KeySettings& b) { return a != b; }
                """}
        code, out = Tree(files=files).build().check()
        self.assertEqual(code, 0, out)
        files["dsp/Key.cpp"] = "int nothing() { return 0; }\n"
        code, out = Tree(files=files).build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("KeySettings.width written but never read", out)
        self.assertIn("KeyInner.depth written but never read", out)
        # A record template's field, written by the pass through one
        # specialisation and read by a function template through Record<N>.
        files = {
            "dsp/Banded.h": """\
                #pragma once
                template <int N> struct BandedSettings { float level[N] = {}; };
                """,
            "params/BandedRows.cpp": """\
                #include "dsp/Banded.h"
                void feed(BandedSettings<3>& b, float v) { b.level[0] = v; }
                """,
            "dsp/Banded.cpp": """\
                #include "dsp/Banded.h"
                template <int N> float first(const BandedSettings<N>& b) { return b.level[0]; }
                float run(const BandedSettings<3>& b) { return first(b); }
                """}
        code, out = Tree(files=files).build().check()
        self.assertEqual(code, 0, out)
        self.assertIn("fields of 6 records checked", out)

    def test_a_defaulted_comparison_reads_every_field_and_an_address_for_a_const_pointer_is_a_read(self):
        files = {
            "dsp/Keyed.h": """\
                #pragma once
                #include <cstdint>
                struct KeyRecord {
                    int bands = 0;
                    bool enabled[4] = {};
                    bool operator==(const KeyRecord&) const = default;
                };
                struct ScopeRecord { std::int32_t length = 2; };
                struct View { const std::int32_t* count = nullptr; };
                """,
            "params/KeyedRows.cpp": """\
                #include "dsp/Keyed.h"
                void feed(KeyRecord& k, ScopeRecord& s, int n) {
                    k.bands = n; k.enabled[0] = n > 0; s.length = n;
                }
                """,
            "dsp/Keyed.cpp": """\
                #include "dsp/Keyed.h"
                bool changed(const KeyRecord& a, const KeyRecord& b) { return a != b && a.bands > 0; }
                void show(View& v, ScopeRecord& s) { v.count = &s.length; }
                """}
        # Compared by the defaulted operator== (behind !=), read through the
        # pointer to const a view keeps: every field is read.
        code, out = Tree(files=files).build().check()
        self.assertEqual(code, 0, out)
        # Without the comparison, the flags are written and never read; with
        # the address taken for a pointer that can change it, the length is.
        files["dsp/Keyed.cpp"] = files["dsp/Keyed.cpp"].replace("a != b && ", "").replace(
            "const std::int32_t* count", "std::int32_t* count")
        files["dsp/Keyed.h"] = files["dsp/Keyed.h"].replace(
            "const std::int32_t* count", "std::int32_t* count")
        code, out = Tree(files=files).build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("KeyRecord.enabled written but never read", out)
        self.assertIn("ScopeRecord.length written but never read", out)

    def test_a_record_held_by_a_watched_record_is_watched_and_an_assignment_from_another_type_writes(self):
        files = {
            "dsp/Held.h": """\
                #pragma once
                #include <atomic>
                struct HeldStatus {
                    std::atomic<float> level{1.0f};
                    HeldStatus& operator=(float v) { level.store(v); return *this; }
                };
                struct HeldInner { float depth = 0.5f; };
                struct HolderSettings {
                    HeldStatus status;
                    HeldInner inner{DEPTH};
                };
                """,
            "params/HeldRows.cpp": """\
                #include "dsp/Held.h"
                void feed(HolderSettings& h, float v) { h.status = v; }
                """,
            "dsp/Held.cpp": """\
                #include "dsp/Held.h"
                float run(const HolderSettings& h) { return h.status.level.load() + h.inner.depth; }
                """}
        # The held record's field is read and only its initialiser sets it.
        dead = {k: v.replace("DEPTH", "") for k, v in files.items()}
        code, out = Tree(files=dead).build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("HeldInner.depth read but never written", out)
        # The status taken from another type by its own operator= is written.
        self.assertNotIn("HeldStatus.level", out)
        # Fed by the pass, the held record passes.
        live = {k: v.replace("DEPTH", "") for k, v in files.items()}
        live["params/HeldRows.cpp"] = live["params/HeldRows.cpp"].replace(
            "h.status = v;", "h.status = v; h.inner.depth = v;")
        code, out = Tree(files=live).build().check()
        self.assertEqual(code, 0, out)

    def test_a_const_member_call_is_a_read_of_the_field_it_is_called_on(self):
        # The pass fills the field; the stage only asks it a const question.
        for call in ("o.slots.size()", "o.slots.empty()", "o.slots.front()"):
            with self.subTest(call):
                code, out = Tree(other="    std::array<int, 4> slots{};\n",
                                 rows="    o.slots[0] = 1;\n",
                                 stage=f"    x += static_cast<float>({call});\n").build().check()
                self.assertEqual(code, 0, out)
        # Without the call the pass's write is the field's only use.
        code, out = Tree(other="    std::array<int, 4> slots{};\n",
                         rows="    o.slots[0] = 1;\n").build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("OtherSettings.slots written but never read", out)

    # A block's carrier, watched only for what the pass writes of it: the
    # pass feeds both switches, the block reads both.
    CARRIER = {
        "dsp/Carrier.h": """\
            #pragma once
            #include <atomic>
            struct Carrier {
                std::atomic<bool> quadrature{false};
                std::atomic<bool> request{false};
                float phase = 0.0f;
            };
            """,
        "params/CarrierRows.cpp": """\
            #include "dsp/Carrier.h"
            void feed(Carrier& c, bool q) {
                c.request.store(q);
                c.quadrature.store(q);
            }
            """,
        "dsp/Carrier.cpp": """\
            #include "dsp/Carrier.h"
            float run(Carrier& c) {
                c.phase += 0.5f;
                return c.quadrature.load() && c.request.load() ? c.phase : 0.0f;
            }
            """}
    FED = "# fed\nCarrier.quadrature\nCarrier.request\n"

    def test_a_deleted_write_of_a_listed_field_fails_and_keeps_the_field_checked(self):
        rows = self.CARRIER["params/CarrierRows.cpp"]
        cases = {
            "fed and listed": (rows, None),
            "one write deleted": (rows.replace("c.quadrature.store(q);", ""),
                                  "no settings pass writes Carrier.quadrature any more"),
            "every write deleted": (rows.replace("c.quadrature.store(q);", "").replace(
                "c.request.store(q);", ""), "the settings passes feed Carrier no more"),
        }
        counts = set()
        for name, (text, expected) in cases.items():
            with self.subTest(name):
                files = dict(self.CARRIER, **{"params/CarrierRows.cpp": text})
                code, out = Tree(files=files, fed=self.FED).build().check()
                # The carrier stays among the records checked, with the same
                # fields, whatever the pass still writes.
                self.assertIn("fields of 6 records checked", out)
                counts.add(out.split(" fields of 6 records")[0].split()[-1])
                if expected is None:
                    self.assertEqual(code, 0, out)
                    continue
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                self.assertIn("Carrier.quadrature read but never written", out)
        self.assertEqual(len(counts), 1, counts)

    def test_the_fed_list_follows_the_passes(self):
        # A field the pass feeds and the list lacks fails until it is added.
        code, out = Tree(files=self.CARRIER, fed="Carrier.request\n").build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("a settings pass feeds Carrier.quadrature and the list lacks it", out)
        tree = Tree(files=self.CARRIER, fed="Carrier.request\n").build()
        try:
            code, out = tree.run("--add-fed")
            self.assertEqual(code, 0, out)
            with open(os.path.join(tree.dir.name, "scripts/check-wiring.fed")) as f:
                self.assertEqual(f.read(), "Carrier.request\nCarrier.quadrature\n")
            code, out = tree.run()
            self.assertEqual(code, 0, out)
        finally:
            tree.dir.cleanup()
        # A line naming no field (a renamed one) fails by its line.
        code, out = Tree(files=self.CARRIER, fed=self.FED + "Carrier.inPhase\n").build().check()
        self.assertEqual(code, 1, out)
        self.assertIn("check-wiring.fed:4: Carrier.inPhase is no field of the product", out)

    def test_a_second_run_takes_its_parses_from_the_cache_until_a_header_changes(self):
        tree = Tree().build()
        try:
            code, out = tree.run()
            self.assertEqual(code, 0, out)
            self.assertIn("(2 parsed, 0 cached", out)
            code, out = tree.run()
            self.assertEqual(code, 0, out)
            self.assertIn("(0 parsed, 2 cached", out)
            # A header both units include changes: both parse again, and the
            # field it plants is found.
            path = os.path.join(tree.dir.name, "engine/Common.h")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace("public:\n", "public:\n    int planted = 0;\n"))
            os.utime(path, ns=(0, os.stat(path).st_mtime_ns + 1_000_000_000))
            code, out = tree.run()
            self.assertEqual(code, 1, out)
            self.assertIn("(2 parsed, 0 cached", out)
            self.assertIn("Common.planted neither written nor read", out)
        finally:
            tree.dir.cleanup()


if __name__ == "__main__":
    unittest.main()
