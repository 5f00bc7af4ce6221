// What the browser scripts share: the step lines the tests read, the
// failure line, a pause, and Debian's Chromium launched through
// playwright-core (never a downloaded browser).
'use strict';

const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

/// One "STEP <name> <detail>" line.
function step(name, detail) {
    process.stdout.write('STEP ' + name + (detail !== undefined ? ' ' + detail : '') + '\n');
}

/// "FAIL <why>" and a non-zero exit.
function fail(why) {
    process.stdout.write('FAIL ' + why + '\n');
    process.exit(1);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/// The chromium on PATH, headless.
function launch() {
    const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
    const args = ['--no-proxy-server'];
    if (process.getuid && process.getuid() === 0) {
        args.push('--no-sandbox');
    }
    return chromium.launch({ executablePath, args, headless: true });
}

/// Runs `body(browser)`, prints "DONE" when it ends, and closes the browser.
function run(body) {
    (async () => {
        const browser = await launch();
        try {
            await body(browser);
            process.stdout.write('DONE\n');
        } finally {
            await browser.close();
        }
    })().catch((e) => fail(e.message.split('\n')[0]));
}

module.exports = { step, fail, sleep, launch, run };
