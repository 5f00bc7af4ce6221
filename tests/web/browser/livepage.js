// Drives Debian's Chromium through playwright-core against a processor that
// plays a tone: the input waveform at the top of the page draws the tone,
// -6 is typed into the Normal Output page's Volume and 0 again, then the
// settings are downloaded through the link and uploaded back through the
// form with Volume=0.5.
//
// Usage: node livepage.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end;
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const path = require('path');
const fs = require('fs');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts, work] = process.argv.slice(2);


run(async (browser) => {
    const page = await (await browser.newContext({ acceptDownloads: true })).newPage();
    await page.goto(base + '/#/page/10190');
    // The input waveform: a tone fills the columns and spans rows.
    const until = Date.now() + 15000;
    let columns = 0;
    let rows = 0;
    while (Date.now() < until) {
        columns = Number(await page.getAttribute('#input-wave', 'data-columns')) || 0;
        rows = Number(await page.getAttribute('#input-wave', 'data-rows')) || 0;
        if (columns >= 300 && rows >= 4) {
            break;
        }
        await sleep(100);
    }
    step('wave', columns + ' ' + rows);
    await page.screenshot({ path: path.join(artifacts, 'input-wave.png') });

    const field = '#page tr:has(td.label:text-is("Volume")) input';
    await page.waitForSelector(field, { timeout: 10000 });
    // The output buffer's fill meter on the same page moves while the card plays.
    const meter = '#page tr:has(td.label:text-is("Buffer usage")) canvas';
    let level = 0;
    for (const end = Date.now() + 5000; Date.now() < end && level <= 0; await sleep(100)) {
        level = Number(await page.getAttribute(meter, 'data-level')) || 0;
    }
    step('meter', String(level));
    // The test marks its recording at each of the lines below.
    await page.fill(field, '-6');
    await page.press(field, 'Enter');
    step('typed');
    await sleep(2500);
    step('shown', await page.inputValue(field));
    await page.fill(field, '0');
    await page.press(field, 'Enter');
    await sleep(2500);

    // The settings through the link, then back through the form with Volume=0.5.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    const saved = path.join(work, download.suggestedFilename());
    await download.saveAs(saved);
    const text = fs.readFileSync(saved, 'latin1');
    const section = '[Soundcard - Normal output]';
    const at = text.indexOf(section);
    if (at < 0) {
        fail('no ' + section + ' in the download');
    }
    const next = text.indexOf('\n[', at + section.length);
    const end = next < 0 ? text.length : next;
    step('downloaded', /^Volume=(.*)$/m.exec(text.substring(at, end))[1]);
    const upload = path.join(work, 'upload.qks');
    fs.writeFileSync(upload, text.substring(0, at) +
        text.substring(at, end).replace(/^Volume=.*$/m, 'Volume=0.5') + text.substring(end), 'latin1');
    await page.setInputFiles('#file', upload);
    const [reply] = await Promise.all([
        page.waitForResponse((r) => r.url().includes('/upload/preset/')),
        page.click('#send'),
    ]);
    step('uploaded', String(reply.status()));
    await sleep(2500);
});
