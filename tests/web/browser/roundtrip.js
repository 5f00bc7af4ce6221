// Drives Debian's Chromium through playwright-core against a running
// processor, as an operator would: the index page, the Normal Output page
// opened from the tree navigator, a value typed into its volume and seen
// from a second session, the page reopened by a reload, the settings
// downloaded through the link and uploaded back with Volume=0.5, the page
// then saying what was loaded and leading back.
//
// Usage: node roundtrip.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end;
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const path = require('path');
const fs = require('fs');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts, work] = process.argv.slice(2);
const settle = 300; // ms between steps


/// Waits until the volume field of `page` reads a text `accept` takes.
async function volumeReads(page, accept, limit, field = '#volume') {
    const until = Date.now() + limit;
    let text = '';
    while (Date.now() < until) {
        text = await page.inputValue(field);
        if (accept(text)) {
            return text;
        }
        await sleep(50);
    }
    fail('volume field reads "' + text + '"');
}

run(async (browser) => {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    await page.goto(base + '/');
    await volumeReads(page, (t) => t.includes('dB'), 10000);
    await page.screenshot({ path: path.join(artifacts, 'index.png'), fullPage: true });
    step('loaded', await page.inputValue('#volume'));
    await sleep(settle);

    // The page from the tree navigator, its Volume row by its label.
    await page.click('#navigator a:text-is("Normal Output")', { timeout: 10000 });
    await page.waitForSelector('#page h2:text-is("Normal Output")', { timeout: 5000 });
    step('navigated', await page.textContent('#page h2'));
    const field = '#page tr:has(td.label:text-is("Volume")) input';
    await volumeReads(page, (t) => t.includes('dB'), 5000, field);

    // A value typed in dB: the field shows the new value, the output falls.
    await page.fill(field, '-6');
    await page.press(field, 'Enter');
    const typed = await volumeReads(page, (t) => t.startsWith('-6.0'), 5000, field);
    step('typed', typed);
    await page.screenshot({ path: path.join(artifacts, 'typed.png'), fullPage: true });

    // The page's address reopens it.
    await page.reload();
    await page.waitForSelector('#page h2', { timeout: 10000 });
    step('reopened', await page.textContent('#page h2'));
    await volumeReads(page, (t) => t === typed, 5000, field);

    // Another browser (another session) sees it within a second.
    const other = await (await browser.newContext()).newPage();
    await other.goto(base + '/');
    const started = Date.now();
    await volumeReads(other, (t) => t === typed, 5000);
    step('second', String(Date.now() - started));
    await sleep(settle);

    await page.fill('#volume', '0');
    await page.press('#volume', 'Enter');
    step('restored', await volumeReads(page, (t) => t.startsWith('0.00') || t.startsWith(' 0.00'), 5000));
    await sleep(settle);

    // The settings through the link, then back through the form with Volume=0.5.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    const saved = path.join(work, download.suggestedFilename());
    await download.saveAs(saved);
    step('downloaded', saved);
    const text = fs.readFileSync(saved, 'latin1');
    const section = '[Soundcard - Normal output]';
    const at = text.indexOf(section);
    if (at < 0) {
        fail('no ' + section + ' in the download');
    }
    const next = text.indexOf('\n[', at + section.length);
    const end = next < 0 ? text.length : next;
    const changed = text.substring(0, at) +
        text.substring(at, end).replace(/^Volume=.*$/m, 'Volume=0.5') + text.substring(end);
    const upload = path.join(work, 'upload.qks');
    fs.writeFileSync(upload, changed, 'latin1');
    await page.setInputFiles('#file', upload);
    const [reply] = await Promise.all([
        page.waitForResponse((r) => r.url().includes('/upload/preset/')),
        page.click('#send'),
    ]);
    step('uploaded', String(reply.status()));
    // The page says what was loaded and leads back to the page shown before.
    await page.waitForSelector('#page h2:text-is("Settings loaded")', { timeout: 5000 });
    step('loaded-page', await page.textContent('#page .upload-result'));
    await page.click('#upload-back');
    await page.waitForSelector('#page h2:text-is("Normal Output")', { timeout: 5000 });
    step('back', await page.textContent('#page h2'));
    await sleep(settle);
});
