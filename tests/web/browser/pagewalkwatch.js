// The page walk's display watch (pagewalk.js, watchDisplays) on a page of
// scripted reads, without a browser: each read of the page returns the
// displays a case gives for it, the page draws an update every 100 ms, and
// the watch's pauses move a clock of the script's own. A case checks what
// the watch counts, the faults it finds and the read it stops after.
//
// Usage: node pagewalkwatch.js
// Prints "PASS <cases>", or "FAIL <case>: <why>" and exits with 1.
'use strict';

const path = require('path');
const Module = require('module');

let clock = 0;
Date.now = () => clock;

// The walk's shared helpers, without the browser they launch.
const stepsFile = Module._resolveFilename('./steps', module);
require.cache[stepsFile] = {
    id: stepsFile, filename: stepsFile, loaded: true,
    exports: {
        step: () => {},
        sleep: (ms) => { clock += ms; return Promise.resolve(); },
        run: () => {},
    },
};
const { watchDisplays } = require(path.join(__dirname, 'pagewalk.js'));

/// A page whose read `k` shows `shows(k)`: [{id, type, on, state}, ...],
/// drawing an update every `updateMs`.
function scriptedPage(shows, updateMs) {
    const page = { reads: 0 };
    page.evaluate = async (fn) => {
        if (fn.name === 'displayStates') {
            return shows(page.reads++);
        }
        return Math.floor(clock / updateMs); // the updates drawn so far
    };
    return page;
}

const on = (id, state) => ({ id: id, type: 'meter', on: true, state: String(state) });
const off = (id) => ({ id: id, type: 'meter', on: false, state: '0' });

// seen: the watched displays (+ changed, - still); off: those never seen
// on; reads: how many reads the watch took.
const cases = [
    { what: 'a display that changes on its fifth read after the first', shows: (k) => [on('A', k < 5 ? 0 : 1)],
      seen: 'A+', reads: 6 },
    { what: 'one that changes on its 15th read after the first', shows: (k) => [on('A', k < 15 ? 0 : 1)],
      seen: 'A+', reads: 16 },
    { what: 'one that changes only on its 16th', shows: (k) => [on('A', k < 16 ? 0 : 1)],
      seen: 'A-', faults: 1, reads: 16 },
    { what: 'one that comes on late and then changes', shows: (k) => [k < 2 ? off('A') : on('A', k < 4 ? 0 : 1)],
      seen: 'A+', reads: 5 },
    { what: 'one that comes on after the page held still 0.3 s over two updates',
      shows: (k) => [k < 10 ? off('A') : on('A', k)], seen: '', off: 'A', reads: 4 },
    { what: 'one that goes off again unchanged', shows: (k) => [k < 3 ? on('A', 0) : off('A')],
      seen: '', off: '', reads: 16 },
    { what: 'an off display beside one that changes: the page holds 0.3 s and two updates',
      shows: (k) => [on('A', k < 1 ? 0 : 1), off('B')], seen: 'A+', off: 'B', reads: 4 },
    { what: 'the same on a page that draws an update every 250 ms', updateMs: 250,
      shows: (k) => [on('A', k < 1 ? 0 : 1), off('B')], seen: 'A+', off: 'B', reads: 6 },
    { what: 'one that comes on too late for its 15 reads on a page that never holds still: 10 s at most',
      shows: (k) => [k < 95 ? off('A') : on('A', 0), k % 2 ? on('B', k) : off('B')], seen: 'B+', reads: 101 },
    { what: 'two displays of one id, told apart by their place',
      shows: (k) => [on('X', k < 2 ? 0 : 1), on('X', 0)], seen: 'X+ X-', faults: 1, reads: 16 },
    { what: 'a display that draws its settings, not the sound', shows: () => [
        { id: 'Q', type: 'peq', on: true, state: '0' }, on('A', 1)],
      seen: 'A-', faults: 1, reads: 16 },
];

(async () => {
    for (const c of cases) {
        clock = 0;
        const page = scriptedPage(c.shows, c.updateMs || 100);
        const result = { pages: 0, faulty: 0, watched: 0, changed: 0, seen: [], off: new Set() };
        const faults = [];
        await watchDisplays(page, result, faults);
        const want = { seen: c.seen, off: c.off === undefined ? '' : c.off, faults: c.faults || 0, reads: c.reads };
        const got = { seen: result.seen.join(' '), off: Array.from(result.off).join(' '), faults: faults.length,
                      reads: page.reads };
        const changed = result.seen.filter((s) => s.endsWith('+')).length;
        if (JSON.stringify(got) !== JSON.stringify(want) || result.watched !== result.seen.length ||
            result.changed !== changed) {
            process.stdout.write('FAIL ' + c.what + ': got ' + JSON.stringify(got) + ', want ' + JSON.stringify(want) +
                                 ' (' + result.watched + ' watched, ' + result.changed + ' changed)\n');
            process.exit(1);
        }
    }
    process.stdout.write('PASS ' + cases.length + '\n');
})();
