// The preset bar and the presets browser as an operator meets them: the bar
// names the settings on air ("Current settings" at first); two presets saved
// as new ones from the browser, each named by the bar once saved; one loaded
// back from the browser's list into the processing settings; the settings
// downloaded; another preset loaded; the download uploaded again. After each
// step the bar's Reset, Load and Save read the preset on air, and a second
// session's bar reads the same; on a 390 px screen the bar and the
// browser's controls stay within it.
//
// Usage: node presetbar.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts, work] = process.argv.slice(2);

/// The texts the bar's drop-downs show, joined by " | ".
function barOf(page) {
    return page.$$eval('#preset-bar select', (all) => all.map((s) =>
        s.selectedOptions.length > 0 ? s.selectedOptions[0].textContent : '').join(' | '));
}

/// Waits until every drop-down of the bar names `name`; the bar's texts.
async function barNames(page, name) {
    const until = Date.now() + 8000;
    let said = '';
    while (Date.now() < until) {
        said = await barOf(page);
        if (said !== '' && said.split(' | ').every((t) => t === name)) {
            return said;
        }
        await sleep(100);
    }
    fail('the bar reads "' + said + '", not "' + name + '"');
}

/// Waits for the browser's result line to read `text`.
async function result(page, text) {
    await page.waitForFunction((t) => {
        const said = document.getElementById('presets-result');
        return said !== null && said.textContent === t;
    }, text, { timeout: 8000 }).catch(async () => {
        fail('the browser says "' + (await page.textContent('#presets-result')) + '", not "' + text + '"');
    });
    return text;
}

async function saveAs(page, name) {
    await page.fill('#preset-name', name);
    await page.fill('#preset-author', 'Night shift');
    await page.click('#presets-panel button:text-is("Save as a new preset")');
    await result(page, 'Saved "' + name + '".');
}

async function load(page, name, what) {
    const row = '#presets-list tr[data-preset="' + name + '"]';
    await page.waitForSelector(row, { timeout: 8000 });
    await page.click(row + ' button:text-is("' + what + '")');
    return result(page, 'Loaded "' + name + '".');
}

run(async (browser) => {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    await page.goto(base + '/');
    step('start', await barNames(page, 'Current settings'));

    await page.click('#presets-open');
    await page.waitForSelector('#presets-panel', { timeout: 5000 });
    await saveAs(page, 'Evening talk');
    step('saved', await barNames(page, 'Evening talk'));
    await saveAs(page, 'Newcomer loud');
    step('saved-whole', await barNames(page, 'Newcomer loud'));
    step('listed', await page.$$eval('#presets-list tr[data-preset]', (rows) =>
        rows.map((r) => r.dataset.preset).join(', ')));

    await load(page, 'Evening talk', 'Load processing settings');
    step('loaded', await barNames(page, 'Evening talk'));
    await page.screenshot({ path: path.join(artifacts, 'presetbar-loaded.png') });
    await page.click('#presets-panel button:text-is("Close")');

    // The settings downloaded: nothing changes on air.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    const saved = path.join(work, 'exported.qks');
    await download.saveAs(saved);
    step('exported', await barNames(page, 'Evening talk'));
    step('export-file', saved);

    // Another preset from the browser, then the download uploaded again.
    await page.click('#presets-open');
    await load(page, 'Default processing', 'Load processing settings');
    step('other', await barNames(page, 'Default processing'));
    await page.click('#presets-panel button:text-is("Close")');
    await page.setInputFiles('#file', saved);
    const [reply] = await Promise.all([
        page.waitForResponse((r) => r.url().includes('/upload/preset/')),
        page.click('#send'),
    ]);
    await page.waitForSelector('#page h2:text-is("Settings loaded")', { timeout: 5000 });
    step('uploaded', String(reply.status()) + ' ' + (await barNames(page, 'Evening talk')));

    // A second session's bar names it too.
    const other = await (await browser.newContext()).newPage();
    await other.goto(base + '/');
    step('second', await barNames(other, 'Evening talk'));
    await page.screenshot({ path: path.join(artifacts, 'presetbar-uploaded.png') });

    // A 390 px screen: the bar and the browser's buttons within it.
    const phone = await (await browser.newContext({ viewport: { width: 390, height: 800 } })).newPage();
    await phone.goto(base + '/');
    await barNames(phone, 'Evening talk');
    await phone.click('#presets-open');
    await phone.waitForSelector('#presets-list tr[data-preset="Evening talk"]', { timeout: 8000 });
    step('phone', await phone.evaluate(() => {
        const all = Array.from(document.querySelectorAll('#preset-bar > *, #presets-panel button, #presets-panel input'));
        const outside = all.filter((e) => {
            const r = e.getBoundingClientRect();
            return r.left < 0 || r.right > window.innerWidth;
        });
        return document.documentElement.scrollWidth + ' ' + all.length + ' ' + outside.length;
    }));
    await phone.screenshot({ path: path.join(artifacts, 'presetbar-390.png'), fullPage: true });
});
