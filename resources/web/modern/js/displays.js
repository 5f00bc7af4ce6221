// The signal displays of the modern client: level meters, waveforms, the
// multiplex and RF spectra, the spectrum waterfall, the equaliser curve and
// the multiband band curves. Each is a canvas drawn from the display's update
// record (16-bit words, as the server's display encoders write them); the
// client asks for all displays of the page in one "/update" request.
//
// After drawing, every canvas carries what it shows as data attributes
// (levels, columns and rows drawn, the loudest column), so a page test can
// read the drawing back without comparing pixels.
'use strict';

(function () {
    const kForce = 0x10000;
    const kInitial = 0x20000;
    const kEmpty = 9999;

    const background = '#000000';
    const grid = '#203040';
    const strokes = ['#103860', '#2080c0', '#60e0ff'];
    const meterColours = ['#40c070', '#e0c040', '#e06040', '#4090e0', '#c060e0', '#40c0c0', '#a0a0a0',
        '#e04040', '#ff8000'];

    /// The word `at` of `w` as a signed 16-bit number.
    function signed(w, at) {
        const v = w[at];
        return v >= 32768 ? v - 65536 : v;
    }

    function int32(w, at) {
        return (w[at] | (w[at + 1] << 16)) | 0;
    }

    /// The records of an update reply: kind, id, state and payload (the label
    /// taken off when the record carries it).
    function parseRecords(buffer) {
        const w = new Uint16Array(buffer);
        const records = [];
        let at = 0;
        while (at + 6 <= w.length) {
            const length = w[at + 1] | (w[at + 2] << 16);
            const state = w[at + 5];
            if (at + 6 + length > w.length) {
                break;
            }
            const initial = (state & 8) !== 0;
            // A packed label: its length, then two characters a word.
            const label = initial && length > 0 ? 1 + Math.ceil(w[at + 6] / 2) : 0;
            records.push({ kind: w[at], id: w[at + 3], state: state, initial: initial,
                data: w.subarray(Math.min(at + 6 + label, at + 6 + length), at + 6 + length) });
            at += 6 + length + 1; // the record's check word follows its data
        }
        return records;
    }

    /// A line through points 0 … count − 1 at (xOf(i), yOf(i)).
    function polyline(g, colour, count, xOf, yOf) {
        g.strokeStyle = colour;
        g.beginPath();
        for (let i = 0; i < count; i += 1) {
            if (i === 0) {
                g.moveTo(xOf(i), yOf(i));
            } else {
                g.lineTo(xOf(i), yOf(i));
            }
        }
        g.stroke();
    }

    function clear(canvas) {
        const g = canvas.getContext('2d');
        g.fillStyle = background;
        g.fillRect(0, 0, canvas.width, canvas.height);
        return g;
    }

    // --- Meters ------------------------------------------------------------------

    /// A level word as a share of the meter's scale; null for "no level".
    function level(word) {
        return word === 65535 ? null : Math.min(word / 16384, 1);
    }

    /// Reads the scale a record sends with its label: type, range, start and two steps.
    function readScale(d, at) {
        return { type: int32(d, at), range: int32(d, at + 2), start: int32(d, at + 4),
            primary: int32(d, at + 6), secondary: int32(d, at + 8) };
    }

    function drawScale(g, scale, width, top) {
        if (!scale || scale.range === 0 || scale.primary <= 0) {
            return;
        }
        g.fillStyle = '#8090a0';
        g.font = '9px sans-serif';
        const span = Math.abs(scale.range);
        for (let v = 0; v <= span + 1e-9; v += scale.primary) {
            const x = Math.round(v / span * (width - 1));
            g.fillRect(x, top, 1, 3);
            const text = String(scale.start + v);
            g.fillText(text, Math.min(Math.max(x - 6, 0), width - 16), top + 12);
        }
    }

    /// One meter bar: the main level filled, the second level brighter, the held maximum as a line.
    function drawBar(g, y, height, width, main, second, held, colour) {
        g.fillStyle = grid;
        g.fillRect(0, y, width, height);
        if (main !== null) {
            g.fillStyle = colour;
            g.fillRect(0, y, Math.round(main * width), height);
        }
        if (second !== null && second > 0) {
            g.fillStyle = '#ffffff';
            g.fillRect(0, y + height - 2, Math.round(second * width), 2);
        }
        if (held !== null && held > 0) {
            g.fillStyle = '#ff4040';
            g.fillRect(Math.min(Math.round(held * width), width - 2), y, 2, height);
        }
    }

    function drawMeter(display, record) {
        const d = record.data;
        let at = 0;
        if (record.initial) {
            // DISPLAYDBS sends only the scale, the others an origin word first.
            if (display.type !== 'dbs') {
                at += 1;
            }
            if (at + 10 <= d.length) {
                display.scale = readScale(d, at);
            }
            at += 10;
        }
        const canvas = display.canvas;
        const g = clear(canvas);
        const width = canvas.width;
        const bars = display.type === 'two' ? 2 : 1;
        const barHeight = 10;
        drawScale(g, display.scale, width, display.type === 'dbs' ? 0 : bars * (barHeight + 2));
        if (display.type === 'dbs') {
            return;
        }
        const levels = [];
        const seconds = [];
        if (display.type === 'one' && at + 5 <= d.length) {
            const colour = meterColours[d[at + 4] % meterColours.length] || meterColours[0];
            drawBar(g, 0, barHeight, width, level(d[at]), level(d[at + 1]), level(d[at + 3]), colour);
            levels.push(level(d[at]));
            seconds.push(level(d[at + 1]));
        } else if (display.type === 'two' && at + 9 <= d.length) {
            for (let k = 0; k < 2; k += 1) {
                drawBar(g, k * (barHeight + 2), barHeight, width, level(d[at + k]), level(d[at + 2 + k]),
                    level(d[at + 6 + k]), meterColours[d[at + 8] ? 1 : 0]);
                levels.push(level(d[at + k]));
                seconds.push(level(d[at + 2 + k]));
            }
        } else {
            return;
        }
        const texts = function (list) {
            return list.map(function (v) { return v === null ? '-' : v.toFixed(3); }).join(' ');
        };
        canvas.dataset.levels = texts(levels);
        // The second level of each bar (the output meters' multiplex lane).
        canvas.dataset.seconds = texts(seconds);
        canvas.dataset.level = levels[0] === null ? '0' : String(levels[0]);
    }

    // --- Waveform columns ----------------------------------------------------------

    /// Draws columns of `stride` words (three nested strokes each, faint to
    /// bright) starting at `at`, the first for column `first`.
    function drawColumns(canvas, d, at, first, columns, stride) {
        const g = clear(canvas);
        let drawn = 0;
        let top = canvas.height;
        let bottom = 0;
        for (let x = first; x < columns && at + stride <= d.length; x += 1, at += stride) {
            const a = [d[at], d[at + 1], d[at + 2]];
            const z = [d[at + 5] - 1, d[at + 4] - 1, d[at + 3] - 1];
            let any = false;
            for (let k = 0; k < 3; k += 1) {
                if (a[k] < kEmpty && z[k] >= a[k]) {
                    any = true;
                    top = Math.min(top, a[k]);
                    bottom = Math.max(bottom, z[k]);
                    g.fillStyle = strokes[k];
                    g.fillRect(x, a[k], 1, z[k] - a[k] + 1);
                }
            }
            if (stride === 8 && d[at + 6] > 0) {
                g.fillStyle = '#ff4040'; // clip marks above and below
                g.fillRect(x, 0, 1, Math.min(d[at + 6], canvas.height));
            }
            if (stride === 8 && d[at + 7] < kEmpty) {
                g.fillStyle = '#ff4040';
                g.fillRect(x, d[at + 7], 1, canvas.height - d[at + 7]);
            }
            if (any) {
                drawn += 1;
            }
        }
        canvas.dataset.columns = String(drawn);
        canvas.dataset.rows = String(drawn > 0 ? bottom - top + 1 : 0);
    }

    /// A wave or DC wave record: width, height, a flag, the trimmed width,
    /// the first column, two words more, then eight words per column.
    function drawWave(display, record) {
        const d = record.data;
        if (d.length < 7) {
            return;
        }
        drawColumns(display.canvas, d, 7, d[4], d[0], 8);
    }

    /// A multiplex spectrum: its column count, height, six words per column.
    function drawMpx(display, record) {
        const d = record.data;
        if (d.length < 2) {
            return;
        }
        drawColumns(display.canvas, d, 2, 0, d[0], 6);
        loudestColumn(display.canvas, d, 2, d[0], 6);
    }

    /// Marks the column whose brightest stroke reaches highest (the loudest bin).
    function loudestColumn(canvas, d, at, columns, stride) {
        let best = -1;
        let bestRow = canvas.height;
        for (let x = 0; x < columns && at + stride <= d.length; x += 1, at += stride) {
            if (d[at + 2] < bestRow) {
                bestRow = d[at + 2];
                best = x;
            }
        }
        canvas.dataset.peak = String(best);
    }

    // --- Spectra -------------------------------------------------------------------

    /// A waterfall of N frames: per frame W − 1, then W bytes two to a word
    /// (low byte first), the highest bin first. Oldest frame at the top.
    function drawSpectrum(display, record) {
        const d = record.data;
        const canvas = display.canvas;
        const frames = d.length >= 2 ? d[0] : 0;
        const g = clear(canvas);
        let at = 2;
        let loudest = -1;
        let loudestValue = -1;
        const rowHeight = Math.max(1, Math.floor(canvas.height / Math.max(frames, 1)));
        let row = 0;
        for (let f = 0; f < frames && at < d.length; f += 1) {
            const bins = d[at] + 1;
            const words = Math.ceil(bins / 2);
            if (at + 1 + words > d.length) {
                break;
            }
            const cell = canvas.width / bins;
            for (let j = 0; j < bins; j += 1) {
                const word = d[at + 1 + (j >> 1)];
                const v = (j & 1) === 0 ? word & 0xFF : word >> 8;
                // Bins from the lowest on the left.
                const x = bins - 1 - j;
                g.fillStyle = v === 0 ? background : 'rgb(' + Math.min(255, 2 * v) + ',' + v + ',' + (255 - v) + ')';
                g.fillRect(Math.floor(x * cell), row, Math.ceil(cell), rowHeight);
                if (f === frames - 1 && v > loudestValue) {
                    loudestValue = v;
                    loudest = x;
                }
            }
            row += rowHeight;
            at += 1 + words;
        }
        canvas.dataset.frames = String(frames);
        canvas.dataset.peak = String(loudest);
    }

    /// An RF spectrum: N mask rows, then N pairs (held, live), 0 dB at row 0.
    function drawRf(display, record) {
        const d = record.data;
        const canvas = display.canvas;
        const g = clear(canvas);
        if (d.length < 2) {
            return;
        }
        const n = d[0];
        if (d.length < 2 + 3 * n || n < 1) {
            return;
        }
        const x = function (i) { return i * (canvas.width - 1) / Math.max(n - 1, 1); };
        const line = function (colour, row) {
            polyline(g, colour, n, x, function (i) { return Math.min(Math.max(row(i), 0), canvas.height - 1); });
        };
        line('#e04040', function (i) { return d[2 + i]; });
        line('#2080c0', function (i) { return signed(d, 2 + n + 2 * i); });
        line('#60e0ff', function (i) { return signed(d, 2 + n + 2 * i + 1); });
        canvas.dataset.points = String(n);
    }

    /// 33 band bars at `at` (or one word 0 for none), drawn from the bottom;
    /// returns the position after them.
    function drawBands(g, canvas, d, at, colour) {
        if (at >= d.length) {
            return at;
        }
        const count = d[at];
        const bars = [];
        for (let b = 0; b < count && at + 1 + b < d.length; b += 1) {
            bars.push(d[at + 1 + b]);
        }
        const width = canvas.width / Math.max(count, 1);
        g.fillStyle = colour;
        bars.forEach(function (v, b) {
            // Words hold 6 ln(magnitude) above the offset in 32nds (a unit is
            // about 1.45 dB): 60 units, some 87 dB, fill the height.
            const h = Math.min(canvas.height, v / 32 / 60 * canvas.height);
            g.fillRect(Math.floor(b * width) + 1, canvas.height - h, Math.max(1, Math.floor(width) - 2), h);
        });
        return at + 1 + count;
    }

    function loudestBand(d, at) {
        let best = -1;
        let value = 0;
        for (let b = 0; b < d[at] && at + 1 + b < d.length; b += 1) {
            if (d[at + 1 + b] > value) {
                value = d[at + 1 + b];
                best = b;
            }
        }
        return best;
    }

    /// The equaliser's scale: a line and a label at each frequency decade
    /// (along the bottom, right of its line) and at the middle and every
    /// 6 dB of the range ±G (3 dB below ±12, 1 dB below ±6; along the left
    /// edge, above its line, with `unit`), as the window's graph has them; a
    /// label that would not fit is left out.
    function peqScale(g, canvas, range, unit, xAt) {
        const w = canvas.width;
        const h = canvas.height;
        const step = range >= 12 ? 6 : range >= 6 ? 3 : 1;
        g.font = '9px sans-serif';
        g.textBaseline = 'bottom';
        g.fillStyle = '#8090a0';
        g.strokeStyle = grid;
        g.beginPath();
        [100, 1000, 10000].forEach(function (f) {
            const x = Math.round(xAt(f)) + 0.5;
            g.moveTo(x, 0);
            g.lineTo(x, h);
        });
        for (let k = -range; k <= range; k += 1) {
            if (k % step === 0 && Math.abs(k) < range) {
                const y = Math.round(h / 2 - k / range * (h / 2)) + 0.5;
                g.moveTo(0, y);
                g.lineTo(w, y);
            }
        }
        g.stroke();
        [[100, '100 Hz'], [1000, '1 kHz'], [10000, '10 kHz']].forEach(function (l) {
            const x = Math.round(xAt(l[0])) + 2;
            if (x + g.measureText(l[1]).width <= w) {
                g.fillText(l[1], x, h - 1);
            }
        });
        let free = 0; // the first row below the last level label
        for (let k = range; k > -range; k -= 1) {
            if (k % step !== 0 || k === range) {
                continue;
            }
            const y = Math.round(h / 2 - k / range * (h / 2)) - 1;
            if (y - 9 >= free && y <= h - 12) {
                g.fillText((k > 0 ? '+' : '') + k + unit, 2, y);
                free = y;
            }
        }
        g.textBaseline = 'alphabetic';
    }

    /// An equaliser: range G, kind, band bars, stored values, then the
    /// responses at 44.1 and 48 kHz (a count and points each, 512 a dB around 32,768).
    function drawPeq(display, record) {
        const d = record.data;
        const canvas = display.canvas;
        const g = clear(canvas);
        if (d.length < 5) {
            return;
        }
        const range = Math.max(d[2], 1);
        let at = 4;
        canvas.dataset.peak = String(loudestBand(d, at));
        at = drawBands(g, canvas, d, at, '#204060');
        if (at >= d.length) {
            return;
        }
        at += 1 + d[at]; // the stored values
        if (at >= d.length) {
            return;
        }
        const points = d[at];
        if (points < 2 || at + 1 + points > d.length) {
            return;
        }
        // Points are bins up to half the rate: drawn on a log axis from 20 Hz.
        const nyquist = 22050;
        const xAt = function (f) { return Math.log(f / 20) / Math.log(nyquist / 20) * (canvas.width - 1); };
        const xOf = function (k) { return xAt(Math.max(k * nyquist / points, 20)); };
        // A one-sided curve (a delay, a distortion limit) is no gain in dB.
        peqScale(g, canvas, range, d[3] ? '' : ' dB', xAt);
        let lowest = 0;
        let highest = 0;
        const dbOf = function (k) { return (d[at + 1 + k] - 32768) / 512; };
        for (let k = 1; k < points; k += 1) {
            lowest = Math.min(lowest, dbOf(k));
            highest = Math.max(highest, dbOf(k));
        }
        // Bin 0 (no frequency) is left out.
        polyline(g, '#60e0ff', points - 1, function (i) { return xOf(i + 1); },
            function (i) { return canvas.height / 2 - dbOf(i + 1) / range * (canvas.height / 2); });
        canvas.dataset.points = String(points);
        canvas.dataset.span = (highest - lowest).toFixed(2);
    }

    /// Multiband bands: passes, band count, per pass and band a flag and W
    /// rows (48 dB over the height), then two sets of band bars.
    function drawMbBands(display, record) {
        const d = record.data;
        const canvas = display.canvas;
        if (d.length < 4) {
            return; // nothing new: the last drawing stays
        }
        const width = d[0];
        const passes = d[2];
        const bands = d[3];
        const g = clear(canvas);
        let at = 4;
        const colours = ['#2080c0', '#60e0ff'];
        let curves = 0;
        for (let p = 0; p < passes; p += 1) {
            for (let b = 0; b < bands; b += 1) {
                if (at + 1 + width > d.length) {
                    return;
                }
                const first = at + 1;
                polyline(g, d[at] !== 0 ? colours[p % 2] : '#305070', width,
                    function (x) { return x * canvas.width / width; },
                    function (x) { return Math.min(signed(d, first + x), canvas.height); });
                curves += 1;
                at += 1 + width;
            }
        }
        canvas.dataset.peak = String(loudestBand(d, at));
        at = drawBands(g, canvas, d, at, 'rgba(64, 192, 112, 0.5)');
        drawBands(g, canvas, d, at, 'rgba(224, 192, 64, 0.5)');
        canvas.dataset.curves = String(curves);
    }

    // --- Curves read by value ------------------------------------------------------------

    /// The stereo azimuth: per row a point's place on the range (-1 .. 1) and
    /// its marker (or null), a centre line and a grid line every 10 of the range.
    function drawAzimuth(canvas, range, points) {
        const g = clear(canvas);
        const w = canvas.width;
        const half = w / 2;
        const column = function (v) { return Math.min(Math.max(Math.round(v * half + half), 0), w - 1); };
        g.fillStyle = grid;
        g.fillRect(Math.floor(half), 0, 1, canvas.height);
        for (let k = 10; range >= 11 && k < range; k += 10) {
            const off = Math.round(k * half / range);
            g.fillRect(Math.floor(half) + off, 0, 1, canvas.height);
            g.fillRect(Math.floor(half) - off, 0, 1, canvas.height);
        }
        const rows = Math.min(points.length, canvas.height);
        let previous = null;
        let drawn = 0;
        for (let y = 0; y < rows; y += 1) {
            const p = points[y];
            if (!p) {
                continue; // a row without a point leaves the trace where it was
            }
            const x = column(p[0]);
            const from = previous === null ? x : previous;
            g.fillStyle = strokes[2];
            g.fillRect(Math.min(x, from), y, Math.abs(x - from) + 1, 1);
            if (p[1] > -10000) {
                g.fillStyle = '#ff4040';
                g.fillRect(column(p[1]), y, 1, 1);
            }
            previous = x;
            drawn += 1;
        }
        canvas.dataset.rows = String(drawn);
    }

    /// The phase rotator: per bin, from the bottom, the step of its phase from
    /// the bin below (in half turns) as a line from the previous one.
    function drawPhaseSteps(canvas, phases) {
        const g = clear(canvas);
        const w = canvas.width;
        const h = canvas.height;
        const n = phases.length;
        if (n < 1) {
            canvas.dataset.rows = '0';
            return;
        }
        const rowsPerBin = h / n;
        let xp = Math.floor(w / 2);
        g.fillStyle = strokes[2];
        for (let i = 0; i < n; i += 1) {
            let d = i === 0 ? 0 : phases[i] - phases[i - 1];
            d = d > 1 ? d - 2 : d < -1 ? d + 2 : d;
            const x = Math.min(Math.max(Math.floor(d * w * 5.5 + w / 2 + 0.5), 0), w - 1);
            const row = h - Math.max(1, Math.min(h, Math.floor(i * rowsPerBin + 0.5)));
            g.fillRect(Math.min(x, xp), row, Math.abs(x - xp) + 1, 1);
            xp = x;
        }
        canvas.dataset.rows = String(n);
    }

    /// The BS412 limiter's graphs, each column an entry of its rings (null:
    /// none). The history: pxPerDb rows per dB below the 0 dB row, the input
    /// power line, the bands the limiter held, the output and the target
    /// lines. The level: the level filled from its row down, 1/8 a step.
    function drawBs412(canvas, graph, dbRange, columns) {
        const g = clear(canvas);
        const w = canvas.width;
        const h = canvas.height;
        const n = columns.length;
        const xOf = function (c) { return Math.round(c * (w - 1) / Math.max(n - 1, 1)); };
        const column = function (x, y0, y1, colour) {
            g.fillStyle = colour;
            g.fillRect(x, Math.min(y0, y1), 1, Math.abs(y1 - y0) + 1);
        };
        let drawn = 0;
        // The newest entry drawn, for a reader of the picture.
        const newest = columns.filter(function (c) { return c; }).pop();
        canvas.dataset.newest = newest ? newest.join(' ') : '';
        if (graph === 'level') {
            const eighth = Math.floor(h / 8);
            g.fillStyle = grid;
            for (let r = eighth; r < h - 1; r += Math.max(eighth, 1)) {
                g.fillRect(0, r, w - 1, 1);
            }
            columns.forEach(function (c, i) {
                if (c && c[0] >= 0) {
                    const row = Math.min(Math.max(Math.round((1 - c[0]) * 8 * eighth) + Math.floor(h / 16), 0), h - 1);
                    column(xOf(i), row, h - 1, strokes[1]);
                    drawn += 1;
                }
            });
            canvas.dataset.columns = String(drawn);
            return;
        }
        const pxPerDb = dbRange > 0 ? Math.max(1, Math.round(h / dbRange)) : 1;
        const top = Math.floor(pxPerDb / 2);
        const y = function (v) {
            return Math.min(Math.max(top - Math.round(Math.log(v) * pxPerDb * 8.685889), 0), h - 1);
        };
        const line = function (ring, colour) {
            let previous = null;
            columns.forEach(function (c, i) {
                if (c && c[ring] > 0) {
                    const row = y(c[ring]);
                    column(xOf(i), row, previous === null ? row : previous, colour);
                    previous = row;
                    drawn += 1;
                }
            });
        };
        const band = function (hi, lo, slotTest, colour) {
            columns.forEach(function (c, i) {
                if (c && !(slotTest && !(c[lo] < 2)) && c[hi] > 0 && c[lo] > 0) {
                    column(xOf(i), y(Math.min(c[hi], 1)), y(Math.min(c[lo], 1)), colour);
                }
            });
        };
        line(0, '#ffb0b0');
        band(6, 5, true, '#ffff00');
        band(8, 7, true, '#dcc88c');
        band(4, 3, false, '#a0b8c0');
        g.fillStyle = grid;
        for (let r = top; r < h; r += pxPerDb) {
            g.fillRect(0, r, w - 1, 1);
        }
        line(2, '#ff6040');
        line(1, '#ffffff');
        canvas.dataset.columns = String(drawn);
    }

    // --- The displays of a page ------------------------------------------------------

    /// What each widget kind draws and the size it asks for (width and height
    /// words; a meter asks for none).
    function kinds(kind) {
        const k = {};
        k[kind.WAVE] = { type: 'wave', width: 400, height: 100, draw: drawWave };
        k[kind.DCWAVE] = { type: 'wave', width: 400, height: 100, draw: drawWave };
        k[kind.MPX] = { type: 'mpx', width: 400, height: 120, draw: drawMpx };
        k[kind.RF] = { type: 'rf', width: 400, height: 120, points: 340, draw: drawRf };
        k[kind.SPECTRUM] = { type: 'spectrum', width: 256, height: 128, frames: 64, bins: 128, draw: drawSpectrum };
        k[kind.PEQ] = { type: 'peq', width: 400, height: 120, draw: drawPeq };
        k[kind.MBBANDS] = { type: 'mbbands', width: 400, height: 120, draw: drawMbBands };
        k[kind.DISPLAYONE] = { type: 'one', width: 300, height: 26, meter: true, draw: drawMeter };
        k[kind.DISPLAYTWO] = { type: 'two', width: 300, height: 38, meter: true, draw: drawMeter };
        k[kind.DISPLAYDBS] = { type: 'dbs', width: 300, height: 14, meter: true, draw: drawMeter };
        return k;
    }

    /// A display for parameter `id` of widget kind `type`, or null when the kind draws nothing.
    function create(id, type, kind, canvas) {
        const spec = kinds(kind)[type];
        if (!spec) {
            return null;
        }
        if (!canvas) {
            canvas = document.createElement('canvas');
            canvas.width = spec.width;
            canvas.height = spec.height;
            canvas.className = 'display display-' + spec.type;
        }
        canvas.dataset.display = spec.type;
        clear(canvas);
        return { id: id, type: spec.type, spec: spec, canvas: canvas, scale: null, asked: false };
    }

    /// The request message of a display: its id with the force bit (and the
    /// label bit on its first request), then the count and size it draws.
    function message(display) {
        let first = display.id | kForce;
        if (!display.asked) {
            first |= kInitial;
            display.asked = true;
        }
        const words = [first.toString(16).toUpperCase()];
        const s = display.spec;
        if (s.type === 'spectrum') {
            words.push(s.frames, s.bins);
        } else if (s.type === 'rf') {
            words.push(s.points, display.canvas.height);
        } else if (!s.meter) {
            words.push(display.canvas.width, display.canvas.height);
        }
        return words.join(',') + '/';
    }

    /// Draws every record of `buffer` on the display with its id. Two
    /// displays of one parameter (the input waveform at the top and the same
    /// waveform on a page) each ask for it, and their records come back in
    /// the order asked. The processor answers every display it shows in
    /// this view, since each request forces its record: one it sent no
    /// record for is not shown, and is marked so (as the window hides it).
    function apply(displays, buffer) {
        const byId = {};
        displays.forEach(function (d) { (byId[d.id] = byId[d.id] || []).push(d); });
        const answered = new Set();
        parseRecords(buffer).forEach(function (record) {
            const waiting = byId[record.id];
            const display = waiting ? (waiting.length > 1 ? waiting.shift() : waiting[0]) : undefined;
            if (display) {
                answered.add(display);
                display.canvas.dataset.active = (record.state & 1) ? '1' : '0';
                display.canvas.dataset.enabled = (record.state & 2) ? '1' : '0';
                display.spec.draw(display, record);
            }
        });
        displays.forEach(function (d) {
            if (!answered.has(d)) {
                d.canvas.dataset.active = '0';
                d.canvas.dataset.enabled = '0';
            }
        });
    }

    window.LumivoxDisplays = { create: create, message: message, apply: apply, parseRecords: parseRecords,
        drawAzimuth: drawAzimuth, drawPhaseSteps: drawPhaseSteps, drawBs412: drawBs412 };
}());
