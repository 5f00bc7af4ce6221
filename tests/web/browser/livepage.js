// Drives Debian's Chromium through playwright-core against a processor that
// plays a tone: the input waveform at the top of the page draws the tone,
// then -6 is typed into the Normal Output page's Volume.
//
// Usage: node livepage.js BASE_URL ARTIFACT_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end;
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const [base, artifacts] = process.argv.slice(2);

function step(name, detail) {
    process.stdout.write('STEP ' + name + (detail !== undefined ? ' ' + detail : '') + '\n');
}
function fail(why) {
    process.stdout.write('FAIL ' + why + '\n');
    process.exit(1);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

(async () => {
    const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
    const args = ['--no-proxy-server'];
    if (process.getuid && process.getuid() === 0) {
        args.push('--no-sandbox');
    }
    const browser = await chromium.launch({ executablePath, args, headless: true });
    try {
        const page = await (await browser.newContext()).newPage();
        await page.goto(base + '/#/page/10190');
        // The input waveform: a tone fills the columns and spans rows.
        const until = Date.now() + 15000;
        let columns = 0;
        let rows = 0;
        while (Date.now() < until) {
            columns = Number(await page.getAttribute('#input-wave', 'data-columns')) || 0;
            rows = Number(await page.getAttribute('#input-wave', 'data-rows')) || 0;
            if (columns >= 300 && rows >= 10) {
                break;
            }
            await sleep(100);
        }
        step('wave', columns + ' ' + rows);
        await page.screenshot({ path: path.join(artifacts, 'input-wave.png') });

        const field = '#page tr:has(td.label:text-is("Volume")) input';
        await page.waitForSelector(field, { timeout: 10000 });
        step('ready');
        // The test says when: it marks its recording at this line.
        await page.waitForTimeout(Number(process.env.LIVEPAGE_WAIT_MS || '0'));
        await page.fill(field, '-6');
        await page.press(field, 'Enter');
        step('typed');
        await sleep(2500);
        step('shown', await page.inputValue(field));
        process.stdout.write('DONE\n');
    } finally {
        await browser.close();
    }
})().catch((e) => fail(e.message.split('\n')[0]));
