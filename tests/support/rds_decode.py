#!/usr/bin/python3
"""Decodes the RDS of an FM multiplex file (192 kHz, float32) with gr-rds.

The receive chain from the RDS subcarrier on: a 57 kHz translating low-pass,
a resampler to 19 kHz, a root-raised-cosine filter for 2,375 symbols/s, a
level control, the BPSK demodulator (symbol timing and carrier), one symbol in two (biphase), the differential decoder, the
RDS decoder and the parser (log off). The flow graph runs without a window
and ends with the file.

Prints, one a line: "groups N bad M" (M: groups whose offset letters are not
A, B, C or C', D in order), then "PI ....", "PS ........", "RT ...", "CT ...",
"AF ..." for what the parser reported last, then one "group" line per raw
group (four words in hex and the offset letters).
"""

import math
import sys

import pmt
from gnuradio import analog, blocks, digital, filter, gr
from gnuradio.filter import firdes

import rds

RATE = 192000
DEBUG = False
SYMBOLS = 2375


class Sink(gr.basic_block):
    """Keeps the decoder's raw groups and the parser's fields."""

    def __init__(self):
        gr.basic_block.__init__(self, name="rds sink", in_sig=None, out_sig=None)
        self.message_port_register_in(pmt.intern("groups"))
        self.message_port_register_in(pmt.intern("fields"))
        self.set_msg_handler(pmt.intern("groups"), self.on_group)
        self.set_msg_handler(pmt.intern("fields"), self.on_field)
        self.groups = []
        self.fields = {}

    def on_group(self, msg):
        if DEBUG:
            print("message", msg, file=sys.stderr)
        data = pmt.to_python(msg)
        if isinstance(data, tuple):
            data = data[-1]
        self.groups.append(bytes(bytearray(data)))

    def on_field(self, msg):
        kind = pmt.to_long(pmt.tuple_ref(msg, 0))
        text = pmt.symbol_to_string(pmt.tuple_ref(msg, 1))
        self.fields[kind] = text


class Receiver(gr.top_block):
    def __init__(self, path):
        gr.top_block.__init__(self, "rds receiver")
        decimation = 8  # 192 kHz -> 24 kHz around the subcarrier
        source = blocks.file_source(gr.sizeof_float, path, False)
        shift = filter.freq_xlating_fir_filter_fcc(
            decimation, firdes.low_pass(1.0, RATE, 7500, 5000), 57000, RATE)
        resampler = filter.rational_resampler_ccf(19, 24)
        rrc = filter.fir_filter_ccf(
            2, firdes.root_raised_cosine(1, 19000, SYMBOLS, 1, 100))
        # The timing loop expects symbols of unit size; four samples a symbol
        # and a narrow loop (the symbol clock is exact, 2,375 Hz) that cannot
        # wander off to a neighbouring rate.
        level = analog.agc_cc(1e-3, 1.0, 1.0)
        sync = digital.symbol_sync_cc(
            digital.TED_ZERO_CROSSING, 4, 0.002, 1.0, 1.0, 0.01, 1,
            digital.constellation_bpsk().base(), digital.IR_MMSE_8TAP, 128, [])
        demod = digital.constellation_receiver_cb(
            digital.constellation_bpsk().base(), 2 * math.pi / 100, -0.002, 0.002)
        keep = blocks.keep_one_in_n(gr.sizeof_char, 2)
        diff = digital.diff_decoder_bb(2)
        self.decoder = rds.decoder(False, False)
        self.parser = rds.parser(False, False, 0)
        self.sink = Sink()
        self.connect(source, shift, resampler, rrc, level, sync, demod, keep, diff, self.decoder)
        self.msg_connect(self.decoder, "out", self.parser, "in")
        self.msg_connect(self.decoder, "out", self.sink, "groups")
        self.msg_connect(self.parser, "out", self.sink, "fields")


def main():
    receiver = Receiver(sys.argv[1])
    receiver.run()
    sink = receiver.sink
    bad = 0
    lines = []
    for g in sink.groups:
        words = [g[2 * k] << 8 | g[2 * k + 1] for k in range(4)] if len(g) >= 8 else []
        letters = g[8:12].decode("ascii", "replace") if len(g) >= 12 else ""
        if letters and (letters[0] != "A" or letters[1] != "B" or letters[2] not in "Cc"
                        or letters[3] != "D"):
            bad += 1
        lines.append("group " + " ".join("%04X" % w for w in words) + " " + letters)
    print("groups %d bad %d" % (len(sink.groups), bad))
    names = {0: "PI", 1: "PS", 4: "RT", 5: "CT", 6: "AF"}
    for kind, name in names.items():
        if kind in sink.fields:
            print("%s %s" % (name, sink.fields[kind]))
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
