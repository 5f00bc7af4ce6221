// Draws the classic interface's images (the sliders' bars and backs, the
// switches' and buttons' left, middle and right parts, the boxes' and
// headings' backgrounds, the menu's selection bars and the program's logo)
// in the interface's colours and writes them as PNG files into the folder
// given. Run by the build (resources/web/WebFiles.cmake); every image is
// drawn here.
//
// Usage: node images.js OUTPUT_FOLDER
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

// The interface's colours (the dark theme of both clients).
const night = [0x10, 0x20, 0x30];
const panel = [0x18, 0x28, 0x38];
const small = [0x14, 0x24, 0x34];
const field = [0x0a, 0x18, 0x26];
const edge = [0x40, 0x50, 0x60];
const blue = [0x20, 0x80, 0xc0];
const grey = [0x30, 0x40, 0x50];
const gold = [0xf0, 0xc0, 0x40];
const pale = [0xc0, 0xd0, 0xe0];

const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) {
        c = (c & 1) ? (0xEDB88320 ^ (c >>> 1)) : (c >>> 1);
    }
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (const b of bytes) {
        c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
    }
    return (c ^ 0xFFFFFFFF) >>> 0;
}

function chunk(type, data) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, sum]);
}

/// A PNG of `width` x `height` RGBA pixels from `colour(x, y)` ([r, g, b, a]).
function png(width, height, colour) {
    const rows = Buffer.alloc((width * 4 + 1) * height);
    for (let y = 0; y < height; y += 1) {
        const at = y * (width * 4 + 1);
        rows[at] = 0; // no filter
        for (let x = 0; x < width; x += 1) {
            const c = colour(x, y);
            rows.set([c[0], c[1], c[2], c.length > 3 ? c[3] : 255], at + 1 + x * 4);
        }
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
        chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

function mix(a, b, t) {
    return a.map((v, i) => Math.round(v + (b[i] - v) * t));
}

const dim = (c) => mix(c, night, 0.55);

/// A bar `height` high that is lighter at the top, with an edge line above and below.
function bar(base, height) {
    return (x, y) => (y === 0 || y === height - 1 ? edge : mix(mix(base, [255, 255, 255], 0.25), base, y / height));
}

/// The three parts of a rounded control 40 px high: left (4 px), middle and
/// right (31 px, with a lamp for the switches).
function rounded(base, part, lamp) {
    const h = 40;
    const top = 6;
    const bottom = h - 7;
    return (x, y) => {
        if (y < top || y > bottom) {
            return [0, 0, 0, 0];
        }
        const inside = part === 'L' ? x >= 1 || (y > top + 1 && y < bottom - 1) :
            part === 'R' ? x <= 29 || (y > top + 1 && y < bottom - 1) : true;
        if (!inside) {
            return [0, 0, 0, 0];
        }
        const border = y === top || y === bottom || (part === 'L' && x === 0) || (part === 'R' && x === 30);
        if (border) {
            return edge;
        }
        if (lamp) {
            const dx = x - 18;
            const dy = y - (top + bottom) / 2;
            if (dx * dx + dy * dy <= 36) {
                return lamp;
            }
        }
        return bar(base, h)(x, y);
    };
}

const images = {
    'web__bg_container.png': [8, 8, () => panel],
    'web__bg_containerHeader.png': [8, 19, (x, y) => mix(gold, mix(gold, night, 0.3), y / 19)],
    'web__bg_small.png': [8, 8, () => small],
    'web__sliderback.png': [8, 16, (x, y) => (y === 0 || y === 15 ? edge : field)],
    'web__sliderback-disabled.png': [8, 16, (x, y) => (y === 0 || y === 15 ? grey : dim(field))],
    'web__sliderbar.png': [8, 16, bar(blue, 16)],
    'web__sliderbar-disabled.png': [8, 16, bar(grey, 16)],
    'web__widget_panel2.png': [8, 80, (x, y) => mix(panel, night, y / 80)],
    'web__subselection_headerselected.png': [8, 21, (x, y) => (y === 20 ? night : mix(gold, mix(gold, night, 0.2),
        y / 21))],
    'web__subselection_headernotselected.png': [8, 21, (x, y) => (y === 20 ? grey : night)],
};

// Switches on and off (with a lit or dark lamp), usable and disabled, whole and in parts.
for (const state of ['on', 'off']) {
    for (const usable of [true, false]) {
        const base = state === 'on' ? blue : grey;
        const colour = usable ? base : dim(base);
        const lamp = state === 'on' ? (usable ? gold : dim(gold)) : (usable ? field : dim(field));
        const name = 'web__widget_' + state + (usable ? '' : '-disabled');
        images[name + '.png'] = [40, 40, (x, y) => {
            const dx = x - 19.5;
            const dy = y - 19.5;
            const r = Math.sqrt(dx * dx + dy * dy);
            return r > 15 ? [0, 0, 0, 0] : r > 14 ? edge : r < 6 ? lamp : colour;
        }];
        images[name + '_L.png'] = [4, 40, rounded(colour, 'L', null)];
        images[name + '_M.png'] = [8, 40, rounded(colour, 'M', null)];
        images[name + '_R.png'] = [31, 40, rounded(colour, 'R', lamp)];
    }
}

// Buttons, usable and disabled.
for (const usable of [true, false]) {
    const colour = usable ? mix(grey, pale, 0.15) : dim(grey);
    const name = 'web__button' + (usable ? '' : '-disabled');
    images[name + '_L.png'] = [4, 40, rounded(colour, 'L', null)];
    images[name + '_M.png'] = [8, 40, rounded(colour, 'M', null)];
    images[name + '_R.png'] = [31, 40, rounded(colour, 'R', null)];
}

// The program's mark and name, shown in the classic pages' first right frame:
// the mark as the modern page's icon draws it (a rounded square with a
// zigzag), the name in block letters, on a transparent ground.
const glyphs = {
    L: ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
    U: ['10001', '10001', '10001', '10001', '10001', '10001', '01110'],
    M: ['10001', '11011', '10101', '10101', '10001', '10001', '10001'],
    I: ['01110', '00100', '00100', '00100', '00100', '00100', '01110'],
    V: ['10001', '10001', '10001', '10001', '10001', '01010', '00100'],
    O: ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
    X: ['10001', '10001', '01010', '00100', '01010', '10001', '10001'],
};
const markBlue = [0x10, 0x30, 0x60];
const white = [0xff, 0xff, 0xff];

/// The distance of (x, y) from the segment (ax, ay)-(bx, by).
function segmentDistance(x, y, ax, ay, bx, by) {
    const dx = bx - ax;
    const dy = by - ay;
    const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
    return Math.hypot(x - (ax + t * dx), y - (ay + t * dy));
}

function logo(x, y) {
    const size = 80;
    const unit = size / 32;
    if (x < size) {
        // The mark: the icon's 32-unit square, corners of 6 units.
        const u = (x + 0.5) / unit;
        const v = (y + 0.5) / unit;
        const cx = Math.max(6 - u, 0, u - 26);
        const cy = Math.max(6 - v, 0, v - 26);
        if (cx * cx + cy * cy > 36) {
            return [0, 0, 0, 0];
        }
        const line = [[6, 22], [12, 10], [16, 18], [20, 8], [26, 22]];
        for (let k = 0; k + 1 < line.length; k += 1) {
            if (segmentDistance(u, v, line[k][0], line[k][1], line[k + 1][0], line[k + 1][1]) <= 1.5) {
                return gold;
            }
        }
        return markBlue;
    }
    // The name: 5 x 7 letters of 6-pixel dots, a dot apart, centred in height.
    const dot = 6;
    const left = size + 16;
    const top = (size - 7 * dot) / 2;
    const column = Math.floor((x - left) / dot);
    const row = Math.floor((y - top) / dot);
    const letter = Math.floor(column / 6);
    const word = 'LUMIVOX';
    if (x < left || row < 0 || row > 6 || letter >= word.length || column % 6 === 5) {
        return [0, 0, 0, 0];
    }
    return glyphs[word[letter]][row][column % 6] === '1' ? white : [0, 0, 0, 0];
}
images['lumivox.png'] = [96 + 6 * 6 * 7, 80, logo];

const out = process.argv[2];
if (!out) {
    process.stderr.write('usage: node images.js OUTPUT_FOLDER\n');
    process.exit(2);
}
fs.mkdirSync(out, { recursive: true });
for (const [name, [w, h, colour]] of Object.entries(images)) {
    fs.writeFileSync(path.join(out, name), png(w, h, colour));
}
