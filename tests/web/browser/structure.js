// Drives Debian's Chromium through playwright-core against a running
// processor: the noise gate's on, difference and hear switches share a
// line, and its band meters stand over their scale; the AM page's low-pass
// check box shares one with its frequency; the Quick Adjust page's
// "Processing overview" opens as a page over it and
// Escape closes it; the overview shows its meter bars, each group as wide
// as its header's columns and reserved width ask, and a menu title
// opens its block's page; the equaliser moved between the multibands takes
// its page out of the navigator, moved back before them brings it back,
// and the navigator opens it; the scheduler's entries are a list group
// showing its one entry, "Add item" shows a second, and deleting the first
// moves the second up into its row; at its maximum of twelve entries
// "Add item" is unusable until one is deleted.
//
// Usage: node structure.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end;
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const path = require('path');
const { step, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);

/// The ids of the controls of the first line of `group` on the page.
async function lineIds(page, group) {
    const line = '#page tr.line[data-group="' + group + '"]';
    await page.waitForSelector(line, { timeout: 10000 });
    return page.$eval(line, (row) => Array.from(row.querySelectorAll('[data-id]')).map((c) => c.dataset.id).join(' '));
}

/// Waits until page `id` is drawn after a link to it was followed: the
/// page is drawn on the address's change event, which comes after the
/// address itself, and the navigator marks it once it is drawn.
function drawn(page, id) {
    return page.waitForSelector('#navigator a.current[data-page="' + id + '"]', { timeout: 10000 });
}

async function title(page) {
    return (await page.textContent('#page h2.page-title')).trim();
}

run(async (browser) => {
    const page = await (await browser.newContext()).newPage();

    await page.goto(base + '/#/page/10206');
    step('simple', await lineIds(page, 'simple'));
    // A band meter with its scale's labels in the row below it (both hidden
    // while the gate is off, as the window hides them).
    await page.waitForSelector('#page tr.scale[data-scale-of="10333"] canvas', { state: 'attached', timeout: 10000 });
    step('scaled', await page.$eval('#page tr.scale[data-scale-of="10333"]', (row) =>
        row.previousElementSibling.dataset.id + ' ' + row.dataset.id));
    await page.screenshot({ path: path.join(artifacts, 'structure-line.png'), fullPage: true });

    await page.goto(base + '/#/page/10525');
    const box = await lineIds(page, 'checkbox');
    // The label shown beside the box (none while its partner names it).
    const boxLabel = await page.$eval('#page tr.line[data-group="checkbox"] [data-id]', (c) => {
        const label = c.querySelector('.label');
        return label !== null && getComputedStyle(label).display !== 'none' ? label.textContent : '';
    });
    step('checkbox', box + ' "' + boxLabel + '"');

    // The Quick Adjust page's toggle page, over the page and closed again.
    await page.goto(base + '/#/page/13044');
    await page.click('button[data-toggle-page="14436"]');
    await page.waitForSelector('#toggle-page [data-id="828"]', { timeout: 10000 });
    const switches = await page.$$eval('#toggle-page [data-id]', (all) => all.length);
    step('toggle', String(switches) + ' ' + (await title(page)));
    await page.screenshot({ path: path.join(artifacts, 'structure-toggle-page.png'), fullPage: true });
    await page.keyboard.press('Escape');
    step('closed', String(await page.$$eval('#toggle-page', (all) => all.length)));

    // The overview: its meter bars, and a menu title that opens its block's page.
    await page.goto(base + '/#/page/14499');
    await page.waitForSelector('#page div.meter-bar canvas', { timeout: 10000 });
    const bars = await page.$$eval('#page div.meter-bar', (all) => all.length);
    const meters = await page.$$eval('#page div.meter-bar canvas', (all) => all.length);
    step('overview', bars + ' ' + meters + ' ' + (await title(page)));
    // Each group as its header lays it out: "header:columns:grow:basis:width" of
    // every group shown, once the headers' reads have come back.
    const groups = '#page div.meter-bar section[data-header]';
    await page.waitForFunction((g) => Array.from(document.querySelectorAll(g))
        .every((b) => b.dataset.columns !== undefined), groups, { timeout: 10000 });
    step('groups', await page.$$eval(groups, (all) => all
        .filter((b) => !b.closest('[hidden]') && b.getClientRects().length > 0)
        .map((b) => b.dataset.header + ':' + b.dataset.columns + ':' + getComputedStyle(b).flexGrow + ':' + getComputedStyle(b).flexBasis + ':' +
            Math.round(b.getBoundingClientRect().width)).join(' ')));
    await page.screenshot({ path: path.join(artifacts, 'structure-overview.png'), fullPage: true });
    await page.click('#page section.menu[data-menu="10328"] h3 a');
    await drawn(page, 10206);
    step('linked', await title(page));

    // The scheduler's list group: one entry at the start, its delete button
    // unusable at the list's minimum; with the time schedule switched on,
    // "Add item" gives a second row, and the first row's delete button
    // moves the second entry up.
    await page.goto(base + '/#/page/10183');
    const group = '#page section.list-group[data-list-group="8140"]';
    await page.waitForSelector(group + ' [data-id="11500"] input', { timeout: 10000 });
    const shown = () => page.$$eval(group + ' tr.item', (all) => all.filter((r) => !r.hidden).length);
    const buttons = () => page.$$eval(group + ' button.delete, ' + group + ' button.add', (all) =>
        all.filter((b) => !b.hidden).map((b) => (b.disabled ? 'i' : 'A')).join(''));
    const settle = async (test) => {
        let got = { text: '' };
        for (const end = Date.now() + 15000; Date.now() < end && !got.ok; await sleep(200)) {
            got = await test();
        }
        return got.text;
    };
    const rowsAndButtons = (rows, states) => settle(async () => {
        const n = await shown(), b = await buttons();
        return { ok: n === rows && b === states, text: n + ' ' + b };
    });
    step('items', await rowsAndButtons(1, 'ii'));
    step('headers', await page.$$eval(group + ' th', (all) => all.map((h) => h.textContent).join('|')));
    await page.evaluate(() => fetch('/json' + GUI_INDEX + '/' +
        encodeURIComponent(JSON.stringify({ 6681: { new_value: '1' } }))));
    step('usable', await rowsAndButtons(1, 'iA'));
    await page.click(group + ' button.add');
    step('added', await rowsAndButtons(2, 'AAA'));
    await page.fill(group + ' [data-id="11501"] input', 'mon 10:30');
    await page.press(group + ' [data-id="11501"] input', 'Enter');
    await page.screenshot({ path: path.join(artifacts, 'structure-list.png'), fullPage: true });
    await page.click(group + ' button.delete[data-item="0"]');
    step('deleted', await settle(async () => {
        const n = await shown(), b = await buttons();
        const first = await page.$eval(group + ' [data-id="11500"] input', (i) => i.value);
        return { ok: n === 1 && b === 'iA' && first === 'mon 10:30', text: n + ' ' + b + ' ' + first };
    }));

    // At the list's maximum of twelve entries "Add item" is unusable; one
    // delete makes it usable again.
    await page.evaluate(() => fetch('/json' + GUI_INDEX + '/' +
        encodeURIComponent(JSON.stringify({ 8140: { new_value: '11' } }))));
    step('eleven', await rowsAndButtons(11, 'A'.repeat(11) + 'A'));
    await page.click(group + ' button.add');
    step('full', await rowsAndButtons(12, 'A'.repeat(12) + 'i'));
    await page.click(group + ' button.delete[data-item="11"]');
    step('below', await rowsAndButtons(11, 'A'.repeat(11) + 'A'));

    // The listing: the equaliser's page leaves the navigator when the
    // equaliser moves between the multibands, and comes back.
    const listed = () => page.$$eval('#navigator a[data-page="10480"]', (all) => all.length);
    const place = (where) => page.evaluate((w) => fetch('/json' + GUI_INDEX + '/' +
        encodeURIComponent(JSON.stringify({ 5059: { new_value: w } }))), where);
    const until = async (count) => {
        let n = -1;
        for (const end = Date.now() + 15000; Date.now() < end && n !== count; await sleep(200)) {
            n = await listed();
        }
        return String(n);
    };
    step('listed', String(await listed()));
    await place('Between Multibands new');
    step('unlisted', await until(0));
    await place('Before Multibands');
    step('relisted', await until(1));
    await page.click('#navigator a[data-page="10480"]');
    await drawn(page, 10480);
    step('opened', await title(page));
    await page.screenshot({ path: path.join(artifacts, 'structure-listed.png'), fullPage: true });
});
